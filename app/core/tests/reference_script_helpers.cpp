/*
 * Starts a python3 script as a child process, checks its exit code and turns its captured output
 * into rows of text fields, one row per line.
 */
#include "app/core/tests/reference_script_helpers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support/run_program.h"

namespace pirlev::testing {

std::vector<std::vector<std::string>> RunReferenceScript(const std::string& script,
                                                         const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"python3", std::string(TAVRIX_SOURCE_DIR) + "/app/core/tests/" + script};
  command.insert(command.end(), arguments.begin(), arguments.end());
  tavrix::testing::RunOptions options;
  options.errors = tavrix::testing::ErrorOutput::Capture;
  const auto result = tavrix::testing::RunProgram(command, options);
  EXPECT_EQ(result.exitCode, 0) << script << ": " << result.errors;
  // EXPECT_EQ records the failure but does not leave the function, so this return keeps partial
  // output from being parsed.
  if (result.exitCode != 0) return {};
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(result.output);
  for (std::string line; std::getline(text, line);) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    // The text after the last tab has no tab to end it. A line without tabs gives one field, and
    // an empty line one empty field.
    fields.push_back(line.substr(start));
    lines.push_back(std::move(fields));
  }
  return lines;
}

}  // namespace pirlev::testing
