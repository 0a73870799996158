// Work file names made from a thread id, picked by processes whose thread ids are the same (as
// on two machines sharing a folder): each process must still get a name of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

constexpr int kNoPidNamespace = 2;

// Forks a child that enters a pid namespace of its own and there forks `body`'s process,
// whose thread id is 1. The body waits until `start` reads end of file (every holder of
// `start_end` closed it), then writes one line (under the pipe's atomic size) to `out`.
pid_t StartWithThreadIdOne(int start, int start_end, int out, const std::function<std::string()>& body) {
  const pid_t child = fork();
  if (child != 0) return child;
  close(start_end);
  if (unshare(CLONE_NEWPID) != 0) _exit(kNoPidNamespace);
  const pid_t inner = fork();
  if (inner == 0) {
    char c;
    while (read(start, &c, 1) > 0) {
    }
    const std::string line = body() + "\n";
    _exit(write(out, line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1);
  }
  int status = 0;
  if (inner < 0 || waitpid(inner, &status, 0) != inner) _exit(1);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Runs `body` in `count` processes with thread id 1, released at once; their lines, or an
// empty list when pid namespaces are not to be had.
std::vector<std::string> RunWithThreadIdOne(int count, const std::function<std::string()>& body) {
  int start[2];
  int out[2];
  if (pipe(start) != 0 || pipe(out) != 0) ADD_FAILURE() << "pipe";
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) children.push_back(StartWithThreadIdOne(start[0], start[1], out[1], body));
  close(start[1]);
  close(start[0]);
  close(out[1]);
  bool skipped = false;
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoPidNamespace) skipped = true;
    else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(got));
  close(out[0]);
  std::vector<std::string> lines;
  if (skipped) return lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

TEST(WorkFileNameProcessesTest, UpgradeWorkNamesOfOneThreadIdAreDistinct) {
  testing::TempFolder folder;
  constexpr int kProcesses = 4;
  const std::vector<std::string> names = RunWithThreadIdOne(kProcesses, [&] {
    TDataEngine engine;
    return engine.MakeUpgradeFileName(folder.Path(), ".tmp", false);
  });
  if (names.empty()) GTEST_SKIP() << "no pid namespace for the child processes";
  ASSERT_EQ(names.size(), size_t(kProcesses));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), size_t(kProcesses));
  for (const std::string& name : names) {
    EXPECT_EQ(name.substr(0, folder.Path().size() + 2), folder.Path() + "/1");
    // The claim is an empty file the caller then creates anew.
    EXPECT_EQ(access(name.c_str(), F_OK), 0) << name;
    EXPECT_EQ(testing::ReadWholeFile(name), "");
  }
}

}  // namespace
}  // namespace tavrix
