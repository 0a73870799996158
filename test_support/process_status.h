// A process's memory figures from /proc, for tests that check a process does not keep or take
// memory it should not.
#pragma once

#include <string>

namespace tavrix::testing {

// The field `name` of /proc/PID/status in KiB ("VmRSS" resident, "VmSize" address space);
// `pid` 0 is this process. -1 when it cannot be read.
long ProcessStatusKiB(const std::string& name, int pid = 0);

}  // namespace tavrix::testing
