#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {

testing::ProgramResult Tvx(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{std::string(TAVRIX_BIN_DIR) + "/tvx"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  testing::RunOptions options;
  options.errors = testing::ErrorOutput::Capture;
  return testing::RunProgram(command, options);
}

}  // namespace tavrix
