// Runs a program as a child process (argument list, no shell) for tests that check
// our output with outside tools.
#pragma once

#include <string>
#include <vector>

namespace morvanix::testing {

struct ProcessResult {
  int exitCode = -1;   // -1 when the program could not be started or did not exit normally
  std::string output;  // what it wrote to stdout
};

// Starts argv[0] (searched in PATH), waits for it and returns its stdout; stderr goes
// to /dev/null.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// A fresh directory under the system's temporary folder, removed with its files when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace morvanix::testing
