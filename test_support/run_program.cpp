/*
 * Spawns a program with its standard streams redirected, gathers what it writes and returns that
 * with its exit code. The order is fixed: spawn, close the parent's writing ends, read until the
 * pipes close, and only then wait. Descriptors use -1 for "not open", which lets the same reading
 * and closing code serve runs with and without a separate error pipe.
 */
#include "test_support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace tavrix::testing {

namespace {

// Both ends close on exec, so that programs started by other threads do not keep them open.
bool OpenPipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

// The current environment with `extra` added; an extra entry replaces a variable of its name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string current = *entry;
    const std::string name = current.substr(0, current.find('='));
    bool replaced = false;
    // Compares whole names up to "=", so an extra "PATH=/x" drops the current "PATH=/bin" but
    // leaves "PATHEXT=a" in place.
    for (const std::string& e : extra) replaced = replaced || e.substr(0, e.find('=')) == name;
    if (!replaced) merged.push_back(current);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// The result points into `strings`, which must outlive it unchanged. The closing null is the end
// mark that argv and envp need.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes until each is closed, so that a program filling one of them never blocks.
void ReadUntilClosed(int out_fd, std::string& out, int err_fd, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* targets[2] = {&out, &err};
  char buffer[4096];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, including a hang-up without data, as the read then returns 0
      // and ends this pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        targets[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips negative descriptors
      }
    }
  }
}

// A program ended by a signal has no exit status and gives -1.
int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
  ProgramResult result;
  if (arguments.empty()) return result;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (!OpenPipe(out)) return result;
  if (options.errors == ErrorOutput::Capture && !OpenPipe(err)) {
    ClosePipe(out);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.input.c_str(), O_RDONLY, 0);
  // dup2 leaves the copy open across exec, while the pipe's own descriptors close there.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  switch (options.errors) {
    case ErrorOutput::Discard:
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      break;
    case ErrorOutput::Capture:
      posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
      break;
    case ErrorOutput::Merge:
      // Both streams share one pipe here, which keeps their output in the order written.
      posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
      break;
  }
  const std::vector<char*> argv = Pointers(arguments);
  // Needs a name of its own because envp points into its strings during the spawn.
  const std::vector<std::string> environment = MergedEnvironment(options.environment);
  const std::vector<char*> envp = Pointers(environment);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);

  // Only the child keeps the writing ends, so the pipes close when it exits.
  close(out[1]);
  out[1] = -1;
  if (err[1] >= 0) {
    close(err[1]);
    err[1] = -1;
  }
  // Reading comes before waiting: a program blocked on a full pipe would never exit.
  if (started == 0) ReadUntilClosed(out[0], result.output, err[0], result.errors);
  ClosePipe(out);
  ClosePipe(err);
  if (started == 0) result.exitCode = WaitForExit(pid);
  return result;
}

bool ProgramAvailable(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  const std::string dirs = path;
  size_t start = 0;
  // For "/usr/bin:/bin", the first colon is at 8, so the next entry starts at 9. A trailing colon
  // makes start equal the size and gives one last empty entry, which is skipped like other empty
  // ones.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace tavrix::testing
