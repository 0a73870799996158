// Bookkeeping behind the OS file handles: which descriptors the OS layer opened, which
// byte ranges each holds locked, and the open-file-description locks that carry locks and
// share modes between processes. Used only by the OS layer's own files.
//
// Locks are open-file-description locks (F_OFD_SETLK): they belong to the descriptor's
// open file description, so closing another descriptor of the same file leaves them, and
// two handles of one process exclude each other as two processes do. A share mode is a
// lock on the byte at kShareModeByte, far above any data or lock range: a shared open
// holds a read lock on it, an exclusive open or a create a write lock.
//
// Write locks need a descriptor open for writing. A read-only handle therefore carries a
// companion descriptor opened for writing, which takes its write locks. Where the file
// cannot be opened for writing at all, the handle holds a read lock for its shared open and
// can neither be opened exclusively nor lock byte ranges (EACCES).
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/os/locked_ranges.h"

namespace tavrix::os_detail {

inline constexpr uint64_t kShareModeByte = uint64_t{1} << 62;

struct TOsHandleState {
  int lock_fd = -1;       // descriptor for write locks: the handle, its companion, or -1
  int companion_fd = -1;  // owned descriptor open for writing behind a read-only handle
  bool read_only = false;
  // Held byte-range locks (a transaction may hold one per record).
  TLockedRanges ranges;
};

// The table of open handles; every access holds HandleTableMutex().
std::mutex& HandleTableMutex();
void RegisterHandle(int fd, TOsHandleState state);
// The handle's state, or nullptr when the OS layer did not open `fd`.
TOsHandleState* FindHandle(int fd);
// Removes the handle; false when it was not registered.
bool UnregisterHandle(int fd, TOsHandleState& state);

// Takes (F_RDLCK / F_WRLCK) or releases (F_UNLCK) a lock without waiting; 0 or the errno.
int SetOfdLock(int fd, short type, uint64_t offset, uint64_t length);
// True when another open file description holds a lock that conflicts with `type`.
bool OfdLockConflicts(int fd, short type, uint64_t offset, uint64_t length);

// Opens a companion descriptor for writing on the file behind `fd`; -1 when not allowed.
int OpenCompanionForWriting(int fd, const char* path);

}  // namespace tavrix::os_detail
