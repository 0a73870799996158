// Test helper: the byte-range locks the kernel lists in /proc/locks for one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::testing {

struct TProcLock {
  std::string kind;    // OFDLCK, POSIX, FLOCK
  std::string access;  // READ, WRITE
  uint64_t start = 0;
  uint64_t end = 0;  // UINT64_MAX for EOF
  bool operator==(const TProcLock&) const = default;
};

// One reading of /proc/locks: the locks held (not waited for) on the file at `path`, matched
// by device and inode. Empty when the file is not there.
std::vector<TProcLock> ReadProcLocks(const std::string& path);

// Read while other processes lock and unlock, a listing can show an entry twice or skip one
// where one of its pieces ends. For locks that do not change meanwhile: what `readings`
// listings show together, in the order of their ranges, each once.
std::vector<TProcLock> ProcLocksSeen(const std::string& path, int readings = 8);

}  // namespace tavrix::testing
