#include "engine/os/os_file_handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>

namespace tavrix::os_detail {

namespace {

// Never destroyed: files may still be closed by objects that outlive static destruction order.
std::unordered_map<int, TOsHandleState>& Handles() {
  static auto* handles = new std::unordered_map<int, TOsHandleState>();
  return *handles;
}

struct flock MakeLock(short type, uint64_t offset, uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required by OFD locks
  return lock;
}

}  // namespace

std::mutex& HandleTableMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

void RegisterHandle(int fd, TOsHandleState state) { Handles()[fd] = std::move(state); }

TOsHandleState* FindHandle(int fd) {
  auto found = Handles().find(fd);
  return found == Handles().end() ? nullptr : &found->second;
}

bool UnregisterHandle(int fd, TOsHandleState& state) {
  auto found = Handles().find(fd);
  if (found == Handles().end()) return false;
  state = std::move(found->second);
  Handles().erase(found);
  return true;
}

int SetOfdLock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock lock = MakeLock(type, offset, length);
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool OfdLockConflicts(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock lock = MakeLock(type, offset, length);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;  // cannot tell: assume the worst
  return lock.l_type != F_UNLCK;
}

int OpenCompanionForWriting(int fd, const char* path) {
  // Reopening through /proc reaches the very file behind `fd`, even after a rename.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int companion = open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (companion < 0 && errno == ENOENT) companion = open(path, O_RDWR | O_CLOEXEC);
  return companion;
}

}  // namespace tavrix::os_detail
