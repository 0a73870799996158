// The real ZORVEL program, offscreen, in a program folder with its DATA: it starts, opens the
// general database, and quits cleanly (exit 0) when told to end (SIGTERM), as when its window
// is closed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "repair/core/tests/general_tables_helpers.h"

namespace zorvel {
namespace {

namespace fs = std::filesystem;

struct ZorvelProgramTest : testing::ProgramFolderTest {};

// Whether process `pid` holds `file` open.
bool HoldsOpen(pid_t pid, const fs::path& file) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec) == file) return true;
  }
  return false;
}

TEST_F(ZorvelProgramTest, StartsBesideItsDataAndQuitsCleanly) {
  MakeData();
  // The program finds DATA beside its own executable: a link to it in the program folder.
  const fs::path program_file = fs::path(program) / "ZORVEL";
  std::error_code ec;
  fs::create_hard_link(fs::path(TAVRIX_BIN_DIR) / "ZORVEL", program_file, ec);
  if (ec) fs::copy_file(fs::path(TAVRIX_BIN_DIR) / "ZORVEL", program_file);
  const fs::path lock_file = fs::canonical(data) / "tavrix.lck";

  // Everything the child needs is made before the fork; after it the child only runs the program.
  const std::string path = program_file.string();
  std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen"};
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::string(*variable).rfind("QT_QPA_PLATFORM=", 0) != 0) environment.emplace_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execle(path.c_str(), path.c_str(), static_cast<char*>(nullptr), envp.data());
    ::_exit(127);
  }
  // Started and past its first showing once it holds the database's lock file.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  while (!(started = HoldsOpen(pid, lock_file)) && std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "ZORVEL ended early, status " << status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(started);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zorvel
