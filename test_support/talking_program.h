// A program started by a test and talked to line by line through its standard input and
// output, for tests that step two processes against each other without timing: each side
// waits for the other's answer before it goes on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrix::testing {

class TTalkingProgram {
 public:
  // Starts arguments[0] (searched in PATH) with the arguments as its argv; its standard error
  // goes where the test's goes.
  explicit TTalkingProgram(const std::vector<std::string>& arguments);
  // Kills a program still running and waits for it.
  ~TTalkingProgram();
  TTalkingProgram(const TTalkingProgram&) = delete;
  TTalkingProgram& operator=(const TTalkingProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Writes `line` and a line feed.
  void Send(const std::string& line);
  // The next line of output without its line feed; "<eof>" when the program closed it.
  std::string ReadLine();
  // Send, then ReadLine.
  std::string Ask(const std::string& line);
  // Sends a signal (SIGKILL by default) and waits; returns the exit status as Wait does.
  int Kill(int signal_number = 9);
  // Closes the program's input and waits: its exit code, or -1 when a signal ended it.
  int Wait();

 private:
  pid_t pid_ = -1;
  int to_program_ = -1;
  int from_program_ = -1;
  std::string pending_;
  int exit_code_ = -1;
};

}  // namespace tavrix::testing
