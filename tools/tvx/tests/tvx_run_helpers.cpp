/*
 * Starts the tvx program from the build's bin folder and cuts its output into lines, so tests can
 * compare exit code, output and errors separately.
 */
#include "tools/tvx/tests/tvx_run_helpers.h"

#include <sstream>

namespace tavrix {

testing::ProgramResult Tvx(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{std::string(TAVRIX_BIN_DIR) + "/tvx"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  testing::RunOptions options;
  options.errors = testing::ErrorOutput::Capture;
  return testing::RunProgram(command, options);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line end adds no empty line, and a carriage return before it stays.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tavrix
