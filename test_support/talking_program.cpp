/*
 * Keeps a program running with pipes on its standard input and output, for an exchange of lines.
 * Send writes a line, and ReadLine takes the next one from a buffer that lasts between calls. Kill
 * and the destructor end through Wait, which collects the process once and stores its exit code.
 */
#include "test_support/talking_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tavrix::testing {

TTalkingProgram::TTalkingProgram(const std::vector<std::string>& arguments) {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  if (arguments.empty() || pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the program's ends; holding output[1] would keep ReadLine from ever seeing
  // the end of output.
  close(input[0]);
  close(output[1]);
  to_program_ = input[1];
  from_program_ = output[0];
  // A program that died must not take the test with it through SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

TTalkingProgram::~TTalkingProgram() {
  if (pid_ > 0) Kill();
  if (to_program_ >= 0) close(to_program_);
  if (from_program_ >= 0) close(from_program_);
}

void TTalkingProgram::Send(const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  // A pipe may take only part of the text, so the rest is sent from `done` on.
  while (to_program_ >= 0 && done < text.size()) {
    const ssize_t n = write(to_program_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string TTalkingProgram::ReadLine() {
  for (;;) {
    // One read can bring several lines: from "a\nb\n" this call returns "a" and leaves "b\n" for
    // the next.
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t n = from_program_ >= 0 ? read(from_program_, buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR) continue;
    // Text without a final newline stays in pending_ and is not returned.
    if (n <= 0) return "<eof>";
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::string TTalkingProgram::Ask(const std::string& line) {
  Send(line);
  return ReadLine();
}

int TTalkingProgram::Kill(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
  return Wait();
}

int TTalkingProgram::Wait() {
  // Closing its input first lets a program that reads to the end finish, where waiting first could
  // hang.
  if (to_program_ >= 0) {
    close(to_program_);
    to_program_ = -1;
  }
  // Later calls return the stored code, since a process can be collected only once.
  if (pid_ <= 0) return exit_code_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  pid_ = -1;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exit_code_;
}

}  // namespace tavrix::testing
