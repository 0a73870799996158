#include "engine/os/os_locks.h"

#include <fcntl.h>

#include <cerrno>
#include <limits>

#include "engine/os/os_errors.h"
#include "engine/os/os_file_handles.h"

namespace tavrix {

using os_detail::kShareModeByte;

namespace {

constexpr uint64_t kLastLockableByte = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

bool IsValidRange(uint64_t offset, uint64_t length) {
  if (length == 0 || offset > kLastLockableByte || length - 1 > kLastLockableByte - offset) return false;
  const uint64_t last = offset + length - 1;
  return last < kShareModeByte || offset > kShareModeByte;
}

bool Fail(int error) {
  SetOsLastError(error);
  return false;
}

}  // namespace

bool OsLockFile(TOsFileHandle handle, uint64_t length, uint64_t offset) {
  if (!IsValidRange(offset, length)) return Fail(EINVAL);
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  os_detail::TOsHandleState* state = os_detail::FindHandle(handle);
  if (!state) return Fail(EBADF);

  auto& ranges = state->ranges;
  if (ranges.Overlaps(offset, offset + length - 1)) return Fail(EAGAIN);

  // A handle without a descriptor for writing could hold only a read lock, which other
  // such handles would share: the lock is refused rather than reported as held.
  if (state->lock_fd < 0) return Fail(EACCES);
  const int result = os_detail::SetOfdLock(state->lock_fd, F_WRLCK, offset, length);
  if (result != 0) return Fail(result == EACCES ? EAGAIN : result);
  ranges.Add(offset, offset + length - 1);
  return true;
}

bool OsFileRangeLocked(TOsFileHandle handle, uint64_t length, uint64_t offset) {
  if (!IsValidRange(offset, length)) return true;
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  const os_detail::TOsHandleState* state = os_detail::FindHandle(handle);
  if (!state || state->lock_fd < 0) return true;
  // The system reports only other descriptions' locks: this handle's own are in its list.
  return state->ranges.Overlaps(offset, offset + length - 1) ||
         os_detail::OfdLockConflicts(state->lock_fd, F_WRLCK, offset, length);
}

bool OsUnlockFile(TOsFileHandle handle, uint64_t length, uint64_t offset) {
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  os_detail::TOsHandleState* state = os_detail::FindHandle(handle);
  if (!state) return Fail(EBADF);
  auto& ranges = state->ranges;
  // An empty or wrapping range ends before it starts and matches no held one.
  const uint64_t last = offset + length - 1;
  if (!ranges.Holds(offset, last)) return Fail(EINVAL);
  if (const int result = os_detail::SetOfdLock(state->lock_fd, F_UNLCK, offset, length); result != 0) return Fail(result);
  ranges.Remove(offset, last);
  return true;
}

bool OsUnlockFileSpan(TOsFileHandle handle, uint64_t length, uint64_t offset) {
  if (!IsValidRange(offset, length)) return Fail(EINVAL);
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  os_detail::TOsHandleState* state = os_detail::FindHandle(handle);
  if (!state) return Fail(EBADF);
  auto& ranges = state->ranges;
  const uint64_t last = offset + length - 1;
  if (!ranges.Overlaps(offset, last)) return true;
  if (const int result = os_detail::SetOfdLock(state->lock_fd, F_UNLCK, offset, length); result != 0) return Fail(result);
  ranges.Cut(offset, last);
  return true;
}

}  // namespace tavrix
