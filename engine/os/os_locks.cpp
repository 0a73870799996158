#include "engine/os/os_locks.h"

#include <fcntl.h>

#include <cerrno>
#include <iterator>
#include <limits>
#include <map>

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

bool OverlapsHeld(const std::map<uint64_t, uint64_t>& ranges, uint64_t offset, uint64_t length) {
  const auto next = ranges.lower_bound(offset);
  if (next != ranges.end() && next->first <= offset + length - 1) return true;
  if (next == ranges.begin()) return false;
  const auto& [before_offset, before_length] = *std::prev(next);
  return before_offset + before_length - 1 >= offset;
}

}  // namespace

bool OsLockFile(TOsFileHandle handle, uint64_t length, uint64_t offset) {
  if (!IsValidRange(offset, length)) return Fail(EINVAL);
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  os_detail::TOsHandleState* state = os_detail::FindHandle(handle);
  if (!state) return Fail(EBADF);

  auto& ranges = state->ranges;
  if (OverlapsHeld(ranges, offset, length)) return Fail(EAGAIN);

  // A handle without a descriptor for writing could hold only a read lock, which other
  // such handles would share: the lock is refused rather than reported as held.
  if (state->lock_fd < 0) return Fail(EACCES);
  const int result = os_detail::SetOfdLock(state->lock_fd, F_WRLCK, offset, length);
  if (result != 0) return Fail(result == EACCES ? EAGAIN : result);
  ranges.emplace(offset, length);
  return true;
}

bool OsFileRangeLocked(TOsFileHandle handle, uint64_t length, uint64_t offset) {
  if (!IsValidRange(offset, length)) return true;
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  const os_detail::TOsHandleState* state = os_detail::FindHandle(handle);
  if (!state || state->lock_fd < 0) return true;
  // The system reports only other descriptions' locks: this handle's own are in its list.
  return OverlapsHeld(state->ranges, offset, length) ||
         os_detail::OfdLockConflicts(state->lock_fd, F_WRLCK, offset, length);
}

bool OsUnlockFile(TOsFileHandle handle, uint64_t length, uint64_t offset) {
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  os_detail::TOsHandleState* state = os_detail::FindHandle(handle);
  if (!state) return Fail(EBADF);
  auto& ranges = state->ranges;
  const auto found = ranges.find(offset);
  if (found == ranges.end() || found->second != length) return Fail(EINVAL);
  if (const int result = os_detail::SetOfdLock(state->lock_fd, F_UNLCK, offset, length); result != 0) return Fail(result);
  ranges.erase(found);
  return true;
}

bool OsUnlockFileSpan(TOsFileHandle handle, uint64_t length, uint64_t offset) {
  if (!IsValidRange(offset, length)) return Fail(EINVAL);
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  os_detail::TOsHandleState* state = os_detail::FindHandle(handle);
  if (!state) return Fail(EBADF);
  auto& ranges = state->ranges;
  const uint64_t last = offset + length - 1;
  auto first = ranges.lower_bound(offset);
  if (first != ranges.begin() && std::prev(first)->first + std::prev(first)->second - 1 >= offset) --first;
  auto end = ranges.upper_bound(last);
  if (first == end) return true;
  if (const int result = os_detail::SetOfdLock(state->lock_fd, F_UNLCK, offset, length); result != 0) return Fail(result);
  // The parts of the outermost locks that lie outside the range stay held.
  const auto [low_offset, low_length] = *first;
  const auto [high_offset, high_length] = *std::prev(end);
  ranges.erase(first, end);
  if (low_offset < offset) ranges.emplace(low_offset, offset - low_offset);
  if (high_offset + high_length - 1 > last) ranges.emplace(last + 1, high_offset + high_length - 1 - last);
  return true;
}

}  // namespace tavrix
