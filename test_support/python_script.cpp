/*
 * Hands an input text to a python3 script as a file in a temporary folder, whose path is the
 * script's only argument.
 */
#include "test_support/python_script.h"

#include "test_support/temp_folder.h"

namespace tavrix::testing {

ProgramResult RunPythonScript(const std::string& script, const std::string& input) {
  TempFolder temp;
  const std::string input_file = temp.File("input.txt");
  WriteWholeFile(input_file, input);
  RunOptions options;
  options.errors = ErrorOutput::Capture;
  return RunProgram({"python3", script, input_file}, options);
}

}  // namespace tavrix::testing
