// Runs an outside program from a test: an argument list searched in PATH (never a shell line),
// with its output captured.
#pragma once

#include <string>
#include <vector>

namespace tavrix::testing {

// What happens to the program's standard error.
enum class ErrorOutput {
  Discard,  // to /dev/null
  Capture,  // into ProgramResult::errors
  Merge,    // into ProgramResult::output, interleaved as written
};

struct RunOptions {
  // "NAME=value" entries added to this process's environment (replacing a variable of that name).
  std::vector<std::string> environment{};
  // The file read as standard input.
  std::string input = "/dev/null";
  ErrorOutput errors = ErrorOutput::Discard;
};

struct ProgramResult {
  int exitCode = -1;   // -1 when the program could not be started or did not exit normally
  std::string output;  // what it wrote to stdout
  std::string errors;  // what it wrote to stderr, with ErrorOutput::Capture
};

// Starts arguments[0] (searched in PATH) with the arguments as its argv and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});

// Whether an executable of that name is in PATH.
bool ProgramAvailable(const std::string& name);

}  // namespace tavrix::testing
