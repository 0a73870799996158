// Byte-range locks on OS file handles, exclusive and never waiting. A lock excludes every
// other handle, in this process or another, from overlapping it, and a handle cannot lock
// a range that overlaps one it already holds. A lock lives until it is unlocked or its
// handle is closed; closing some other descriptor of the same file does not release it.
// Offsets and lengths are 64-bit; a range must be non-empty and end below 2^63, and may not
// cover the byte 2^62 that carries the handles' share modes.
#pragma once

#include <cstdint>

#include "engine/os/os_files.h"

namespace tavrix {

// Locks `length` bytes from `offset`. False when any part is held by another handle
// (last OS error EAGAIN), overlaps a lock of this handle, or the range is invalid (EINVAL);
// false (EACCES) on a handle of a file this process may not write, which cannot hold a lock
// that keeps other handles out.
bool OsLockFile(TOsFileHandle handle, uint64_t length, uint64_t offset);

// True when any part of the range is locked, by this handle or another, without taking it;
// also for an invalid range or handle. Cheaper than a lock and its release, and never in the
// way of a handle that locks the range meanwhile.
bool OsFileRangeLocked(TOsFileHandle handle, uint64_t length, uint64_t offset);

// Releases the lock this handle took with exactly this offset and length; false (EINVAL)
// when there is none.
bool OsUnlockFile(TOsFileHandle handle, uint64_t length, uint64_t offset);

// Releases, with one system call, every part of this handle's locks inside the range: locks
// within it go, locks reaching across its ends keep their parts outside it. Other handles'
// locks are untouched. True also when the handle held nothing there; false (EINVAL) for an
// invalid range, (EBADF) for an unknown handle.
bool OsUnlockFileSpan(TOsFileHandle handle, uint64_t length, uint64_t offset);

}  // namespace tavrix
