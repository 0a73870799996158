// /proc/PID/status figures.
#include "test_support/process_status.h"

#include <fstream>

namespace tavrix::testing {

long ProcessStatusKiB(const std::string& name, int pid) {
  std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status");
  // The colon makes the whole field name match; stol then skips the blanks and stops before the
  // unit. An unopened file yields no lines.
  const std::string prefix = name + ":";
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

}  // namespace tavrix::testing
