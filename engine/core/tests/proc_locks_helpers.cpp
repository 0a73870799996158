#include "engine/core/tests/proc_locks_helpers.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

namespace tavrix::testing {

std::vector<TProcLock> ReadProcLocks(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  // MAJOR:MINOR:INODE, the device numbers in hex: the same inode number on another file
  // system (other programs' locks are listed too) is another file.
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::vector<TProcLock> found;
  // Read to its end: one read call gets about a page of the listing, and other programs'
  // locks can fill more.
  std::ifstream in("/proc/locks");
  for (std::string line; std::getline(in, line);) {
    if (line.find("->") != std::string::npos) continue;  // a waiter, not a holder
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, device, start, end;
    if (!(fields >> id >> kind >> mode >> access >> pid >> device >> start >> end) || device != file) continue;
    found.push_back({kind, access, std::stoull(start), end == "EOF" ? UINT64_MAX : std::stoull(end)});
  }
  return found;
}

std::vector<TProcLock> ProcLocksSeen(const std::string& path, int readings) {
  std::vector<TProcLock> all;
  for (int reading = 0; reading < readings; ++reading) {
    const std::vector<TProcLock> listed = ReadProcLocks(path);
    all.insert(all.end(), listed.begin(), listed.end());
  }
  std::sort(all.begin(), all.end(), [](const TProcLock& a, const TProcLock& b) {
    return std::tie(a.start, a.end, a.access, a.kind) < std::tie(b.start, b.end, b.access, b.kind);
  });
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

}  // namespace tavrix::testing
