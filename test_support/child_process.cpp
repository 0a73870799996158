/*
 * Forks children that run a test's function and pass its result back as an exit status or a byte
 * in a pipe. Pipes also serve as gates: a blocked child goes on once the last writing end is
 * closed, so each process must close the copies it does not use.
 */
#include "test_support/child_process.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace tavrix::testing {

namespace {

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  // _exit skips the exit handlers and stream buffers copied from the parent. A body returning -1
  // arrives as 255, distinct from the -1 for a child that died.
  if (pid == 0) _exit(body() & 0xFF);
  return WaitForChild(pid);
}

std::optional<std::vector<int>> RunAsFirstProcesses(int racers, const std::function<int(int)>& body) {
  constexpr int kNoNamespace = 77;
  // Each racer forks the first process of a new pid namespace, which waits until the start
  // pipe closes.
  int start[2];
  if (pipe(start) != 0) return std::vector<int>(size_t(racers), -1);
  std::vector<pid_t> pids;
  for (int r = 0; r < racers; ++r) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      // unshare moves only later children into the new namespace, so a second fork is needed to
      // get its first process.
      if (unshare(CLONE_NEWPID) != 0) _exit(kNoNamespace);
      const pid_t first = fork();
      if (first == 0) {
        char go = 0;
        if (read(start[0], &go, 1) != 0) _exit(2);
        _exit(body(r) & 0xFF);
      }
      if (first < 0) _exit(kNoNamespace);
      _exit(WaitForChild(first) & 0xFF);
    }
    pids.push_back(pid);
  }
  close(start[0]);
  // Closing the last writing end lets all waiting bodies start together.
  close(start[1]);
  std::vector<int> results;
  for (const pid_t pid : pids) results.push_back(pid > 0 ? WaitForChild(pid) : -1);
  if (results == std::vector<int>(size_t(racers), kNoNamespace)) return std::nullopt;
  return results;
}

TChildHolder::TChildHolder(const std::function<int()>& setup) {
  int report[2];
  int release[2];
  if (pipe(report) != 0) return;
  if (pipe(release) != 0) {
    close(report[0]);
    close(report[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(report[0]);
    close(release[1]);
    const uint8_t result = static_cast<uint8_t>(setup() & 0xFF);
    (void)!write(report[1], &result, 1);
    uint8_t ignored;
    (void)!read(release[0], &ignored, 1);  // returns when the parent writes or closes
    _exit(0);
  }
  // Without this close, the read below would never end if the child died before reporting.
  close(report[1]);
  close(release[0]);
  release_fd_ = release[1];
  uint8_t result = 0xFF;
  if (pid_ > 0 && read(report[0], &result, 1) == 1) setup_result_ = result;
  close(report[0]);
}

TChildHolder::~TChildHolder() { Release(); }

// The pipe must be closed before the wait, as the child exits only then. Repeated calls do
// nothing.
void TChildHolder::Release() {
  if (release_fd_ >= 0) {
    close(release_fd_);
    release_fd_ = -1;
  }
  if (pid_ > 0) {
    WaitForChild(pid_);
    pid_ = -1;
  }
}

}  // namespace tavrix::testing
