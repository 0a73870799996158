/*
 * Keeps the handle positions, the logical size and the sorted list of locked byte ranges that all
 * users of one file object share. No bytes are moved here: Read and Write advance a position and
 * the size and return the count, leaving storage to derived classes. A handle number from
 * CreateFile or OpenFile selects the position that the later calls work on. Lookup helpers such as
 * FindHandle, HandleEntry and FindLockRange take no lock themselves, so the methods here enter the
 * section before they call them.
 */
#include "engine/core/base_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>

#include "engine/core/data_engine.h"
#include "engine/os/os_errors.h"

namespace tavrix {

namespace {

// Record locks are one byte each and can number in the thousands.
constexpr size_t kInitialLockRangeCapacity = 8192;
constexpr size_t kInitialHandleCapacity = 64;

}  // namespace

TBaseFile::TBaseFile(TDataEngine* engine) : engine_(engine) { handles_.reserve(kInitialHandleCapacity); }

TBaseFile::~TBaseFile() = default;

uint64_t TBaseFile::GetSize() {
  std::lock_guard lock(section_);
  return size_;
}

int32_t TBaseFile::AddHandle() {
  // The open count must never wrap to 0 while handles are open.
  if (open_count_ == UINT16_MAX) {
    // Set as the last OS error so that NegatedLastOsError translates it just as it does a failed
    // OS call.
    SetOsLastError(EMFILE);
    return NegatedLastOsError();
  }
  // A number must never read as a negated error: past the top they start again at 1.
  do {
    if (last_handle_ >= static_cast<uint32_t>(INT32_MAX)) {
      last_handle_ = 0;
      // Until the first wrap every number is new, so the search in the loop condition is skipped.
      // Afterwards a number may still be open and is passed over; the loop ends because at most
      // 65,535 are open.
      numbers_wrapped_ = true;
    }
    ++last_handle_;
  } while (numbers_wrapped_ && FindHandle(last_handle_) >= 0);
  ++open_count_;
  handles_.push_back(TFileHandleEntry{last_handle_, 0});
  return static_cast<int32_t>(last_handle_);
}

// The pointer leads into handles_, so adding or closing a handle can invalidate it. Use it only
// within the section in which it was obtained.
TFileHandleEntry* TBaseFile::HandleEntry(uint32_t handle) {
  const int index = FindHandle(handle);
  return index < 0 ? nullptr : &handles_[static_cast<size_t>(index)];
}

int TBaseFile::FindHandle(uint32_t handle) const {
  if (open_count_ == 0) return -1;
  for (size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i].Number == handle) return static_cast<int>(i);
  return -1;
}

int32_t TBaseFile::NegatedLastOsError() { return -static_cast<int32_t>(engine_->TranslateOsError(OsLastError())); }

int32_t TBaseFile::CreateFile() {
  std::lock_guard lock(section_);
  size_ = 0;
  return AddHandle();
}

int32_t TBaseFile::OpenFile() {
  std::lock_guard lock(section_);
  return AddHandle();
}

void TBaseFile::CloseFile(uint32_t handle) {
  std::lock_guard lock(section_);
  const int index = FindHandle(handle);
  if (index < 0) return;
  handles_.erase(handles_.begin() + index);
  --open_count_;
}

int32_t TBaseFile::RenameFile(const std::string& new_name, bool /*over_empty*/) {
  std::lock_guard lock(section_);
  FileName = new_name;
  return 0;
}

int32_t TBaseFile::DeleteFile() { return 0; }

int32_t TBaseFile::Read(uint32_t handle, void* /*buffer*/, uint32_t count) {
  std::lock_guard lock(section_);
  TFileHandleEntry* entry = HandleEntry(handle);
  if (entry == nullptr) return 0;
  const int64_t size = static_cast<int64_t>(size_);
  // A position equal to the size passes this check and yields 0 bytes further down.
  if (entry->Position < 0 || entry->Position > size) return 0;
  // The result is signed: a larger count reads what fits in it.
  int64_t n = std::min<int64_t>(count, INT32_MAX);
  // With a size of 100, a position of 90 and a count of 20, n becomes 10 and the position stops at
  // 100.
  if (entry->Position + n > size) {
    n = size - entry->Position;
    entry->Position = size;
  } else {
    entry->Position += n;
  }
  return static_cast<int32_t>(n);
}

int32_t TBaseFile::Write(uint32_t handle, const void* /*buffer*/, uint32_t count) {
  std::lock_guard lock(section_);
  TFileHandleEntry* entry = HandleEntry(handle);
  if (entry == nullptr) return 0;
  // Nothing lies before the start of a file, no end beyond the largest offset, and no count
  // that the signed result cannot report.
  if (count > INT32_MAX || entry->Position < 0 || entry->Position > INT64_MAX - static_cast<int64_t>(count))
    return -1;
  // This cuts or extends: at position 40 a file of 100 bytes becomes 40 long, at position 150 it
  // becomes 150. Other handles keep their positions, and those left past the new end read 0 bytes.
  if (count == 0) {
    size_ = static_cast<uint64_t>(entry->Position);
    return 0;
  }
  entry->Position += count;
  // Overwriting inside the file leaves the size alone; only a write that ends past it grows it.
  // With a size of 100, 10 bytes at 95 give 105.
  if (static_cast<uint64_t>(entry->Position) > size_) size_ = static_cast<uint64_t>(entry->Position);
  return static_cast<int32_t>(count);
}

bool TBaseFile::Flush() { return true; }

int64_t TBaseFile::Seek(uint32_t handle, uint16_t origin, int64_t offset) {
  std::lock_guard lock(section_);
  TFileHandleEntry* entry = HandleEntry(handle);
  if (entry == nullptr) return 0;
  // A move past the range of positions is refused: the position stays where it was.
  int64_t moved = entry->Position;
  switch (origin) {
    case kSeekFromStart:
      moved = offset;
      break;
    case kSeekFromCurrent:
      // The builtin stores the wrapped sum even when it reports overflow, so the old position has
      // to be put back.
      if (__builtin_add_overflow(entry->Position, offset, &moved)) moved = entry->Position;
      break;
    case kSeekFromEnd: {
      // The virtual GetSize is asked instead of size_, so a derived class can supply its own size.
      // It enters the section again, which works because the section is reentrant.
      const uint64_t size = GetSize();
      if (size > static_cast<uint64_t>(INT64_MAX) ||
          __builtin_add_overflow(static_cast<int64_t>(size), offset, &moved))
        moved = entry->Position;
      break;
    }
    default:
      break;
  }
  entry->Position = moved;
  return entry->Position;
}

int32_t TBaseFile::ReadAt(uint32_t handle, int64_t offset, void* buffer, uint32_t count) {
  Seek(handle, kSeekFromStart, offset);
  return Read(handle, buffer, count);
}

// Relies on lock_ranges_ being sorted by Start. With ranges starting at 10, 30 and 50, offset 40
// returns false with index 2, the place that keeps the order.
bool TBaseFile::FindLockRange(uint64_t offset, size_t& index) const {
  size_t low = 0;
  size_t high = lock_ranges_.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const uint64_t start = lock_ranges_[middle].Start;
    if (start == offset) {
      index = middle;
      return true;
    }
    if (start < offset)
      low = middle + 1;
    else
      high = middle;
  }
  index = low;
  return false;
}

bool TBaseFile::LockRange(uint64_t offset, uint64_t length) {
  std::lock_guard lock(section_);
  // An empty range, or one that wraps past the top of the offsets, locks nothing.
  if (length == 0 || offset + length - 1 < offset) return false;
  const uint64_t end = offset + length - 1;
  size_t i = 0;
  if (FindLockRange(offset, i)) return false;
  // The ranges are sorted and never overlap, so checking the two neighbours is enough. Between
  // locks 10-19 and 30-39, offset 20 with length 10 ends at 29 and fits; length 11 ends at 30 and
  // is refused.
  if (i > 0 && lock_ranges_[i - 1].End >= offset) return false;
  if (i < lock_ranges_.size() && end >= lock_ranges_[i].Start) return false;
  if (lock_ranges_.capacity() == 0) lock_ranges_.reserve(kInitialLockRangeCapacity);
  lock_ranges_.insert(lock_ranges_.begin() + static_cast<std::ptrdiff_t>(i), TLockRangeEntry{offset, end, length});
  return true;
}

bool TBaseFile::RangeLocked(uint64_t offset, uint64_t length) {
  std::lock_guard lock(section_);
  // Reported as locked because LockRange would refuse the same range.
  if (length == 0 || offset + length - 1 < offset) return true;
  size_t i = 0;
  if (FindLockRange(offset, i)) return true;
  return (i > 0 && lock_ranges_[i - 1].End >= offset) ||
         (i < lock_ranges_.size() && offset + length - 1 >= lock_ranges_[i].Start);
}

bool TBaseFile::UnlockSpan(uint64_t offset, uint64_t length) {
  std::lock_guard lock(section_);
  if (length == 0 || offset + length - 1 < offset) return false;
  const uint64_t end = offset + length - 1;
  size_t first = 0;
  // The result is ignored: the index is the first candidate whether or not a range starts exactly
  // here. The range before it may still reach into the span.
  FindLockRange(offset, first);
  if (first > 0 && lock_ranges_[first - 1].End >= offset) --first;
  size_t last = first;
  while (last < lock_ranges_.size() && lock_ranges_[last].Start <= end) ++last;
  if (first == last) return true;
  // The remainders are copied out before the erase, which would invalidate references to the
  // entries. Releasing 15-19 from a lock on 10-29 keeps 10-14 with length 5 and 20-29 with length
  // 10; both then come from the same entry.
  std::vector<TLockRangeEntry> kept;
  if (const TLockRangeEntry& low = lock_ranges_[first]; low.Start < offset)
    kept.push_back({low.Start, offset - 1, offset - low.Start});
  if (const TLockRangeEntry& high = lock_ranges_[last - 1]; high.End > end)
    kept.push_back({end + 1, high.End, high.End - end});
  const auto at = lock_ranges_.erase(lock_ranges_.begin() + static_cast<std::ptrdiff_t>(first),
                                     lock_ranges_.begin() + static_cast<std::ptrdiff_t>(last));
  // Inserting where the erased ranges stood keeps the list sorted.
  lock_ranges_.insert(at, kept.begin(), kept.end());
  return true;
}

bool TBaseFile::UnlockRange(uint64_t offset, uint64_t /*length*/) {
  std::lock_guard lock(section_);
  size_t i = 0;
  // Only an exact start matches; an offset in the middle of a lock releases nothing.
  if (!FindLockRange(offset, i)) return false;
  lock_ranges_.erase(lock_ranges_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

}  // namespace tavrix
