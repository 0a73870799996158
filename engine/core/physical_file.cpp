/*
 * Backs the engine's file object with one OS handle: the first opener opens it, later openers use
 * it, and the close that brings the count to zero gives it up. Reads and writes take the lock from
 * Section(), find the caller's entry and hand its position to the OS layer. Beside that path, a
 * mapping of the file's first bytes is made on demand and published through an atomic pointer, so
 * that LoadStartView needs no lock once it exists.
 */
#include "engine/core/physical_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>

#include "engine/os/os_errors.h"
#include "engine/os/os_file_names.h"
#include "engine/os/os_file_views.h"
#include "engine/os/os_locks.h"

namespace tavrix {

TPhysicalFile::~TPhysicalFile() {
  DropStartView();
  if (os_handle_ != kInvalidFileHandle) OsCloseFile(os_handle_);
}

const uint8_t* TPhysicalFile::StartView() {
  if (const uint8_t* view = start_view_.load(std::memory_order_acquire)) return view;
  std::lock_guard lock(Section());
  // Another thread may have mapped the file between the first look and the lock. Without this
  // second look, its mapping would be overwritten and lost. Relaxed order is enough because the
  // mutex already orders the two threads.
  if (const uint8_t* view = start_view_.load(std::memory_order_relaxed)) return view;
  // Asked once per open: a file that cannot be mapped is not asked again until reopened.
  if (os_handle_ == kInvalidFileHandle || start_view_failed_) return nullptr;
  const uint8_t* view = OsMapFileStart(os_handle_, kStartViewLength);
  start_view_failed_ = view == nullptr;
  start_view_.store(view, std::memory_order_release);
  return view;
}

bool TPhysicalFile::LoadStartView(uint64_t& value) {
  const uint8_t* view = start_view_.load(std::memory_order_acquire);
  if (view == nullptr) view = StartView();
  if (view == nullptr || start_view_cut_.load(std::memory_order_relaxed)) return false;
  if (OsLoadFileStart(view, value)) return true;
  // From here on every call returns false without touching the view, until DropStartView clears
  // the mark.
  start_view_cut_.store(true, std::memory_order_relaxed);
  return false;
}

void TPhysicalFile::DropStartView() {
  // The exchange leaves null behind, so a second call, as from the destructor after a close, does
  // not unmap the same view twice. Pointers from StartView end here: whoever reads through one
  // must keep the file open.
  OsUnmapFileStart(start_view_.exchange(nullptr), kStartViewLength);
  start_view_failed_ = false;
  start_view_cut_.store(false, std::memory_order_relaxed);
}

uint64_t TPhysicalFile::GetSize() {
  std::lock_guard lock(Section());
  if (os_handle_ == kInvalidFileHandle) return 0;
  const int64_t size = OsFileSize(os_handle_);
  // A result of 0 can mean an empty file, a closed one or a failed query.
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

int32_t TPhysicalFile::CreateFile() {
  std::lock_guard lock(Section());
  if (os_handle_ != kInvalidFileHandle) {
    // The registry never creates over an open entry; refuse rather than lose the handle.
    SetOsLastError(EBUSY);
    return NegatedLastOsError();
  }
  os_handle_ = Made ? OsCreateFileAsSpelled(FileName) : OsCreateFile(FileName, Temporary, Hidden);
  if (os_handle_ == kInvalidFileHandle) return NegatedLastOsError();
  // Clears what an earlier read-only open of this object may have left.
  os_read_only_ = false;
  return TBaseFile::CreateFile();
}

int32_t TPhysicalFile::OpenFile() {
  std::lock_guard lock(Section());
  if (OpenCount() == 0) {
    ReadOnlyAttribute = false;
    const uint8_t state = GetFileReadOnlyState(FileName);
    // 255 is the failure value and ends the open; 1 forces read-only; other values leave ReadOnly
    // as it was set.
    if (state == 255) return NegatedLastOsError();
    if (state == 1) {
      ReadOnly = true;
      ReadOnlyAttribute = true;
    }
    os_handle_ = OsOpenFile(FileName, ReadOnly, Exclusive, Temporary, Hidden);
    if (os_handle_ == kInvalidFileHandle) {
      if (ReadOnly) return NegatedLastOsError();
      // Tried only after a read-write attempt, since repeating a failed read-only open would
      // change nothing. If this fails too, its error is the one returned.
      os_handle_ = OsOpenFile(FileName, true, Exclusive, Temporary, Hidden);
      if (os_handle_ == kInvalidFileHandle) return NegatedLastOsError();
      ReadOnly = true;
    }
    // Recorded after the fallback, so that it tells how the handle was really opened.
    os_read_only_ = ReadOnly;
  } else if (os_read_only_) {
    // A later opener shares a handle that cannot write: it must not be told otherwise.
    ReadOnly = true;
  }
  return TBaseFile::OpenFile();
}

void TPhysicalFile::CloseFile(uint32_t handle) {
  std::lock_guard lock(Section());
  // Must come before the test of OpenCount(), which would otherwise still include this user.
  TBaseFile::CloseFile(handle);
  if (OpenCount() == 0 && os_handle_ != kInvalidFileHandle) {
    DropStartView();
    OsCloseFile(os_handle_);
    os_handle_ = kInvalidFileHandle;
  }
}

int32_t TPhysicalFile::RenameFile(const std::string& new_name, bool over_empty) {
  std::lock_guard lock(Section());
  // The disk goes first: when it refuses, the base class has not yet been told the new name.
  if (!OsRenameFile(FileName, new_name, over_empty)) return NegatedLastOsError();
  return TBaseFile::RenameFile(new_name);
}

int32_t TPhysicalFile::DeleteFile() {
  std::lock_guard lock(Section());
  if (!OsDeleteFile(FileName)) return NegatedLastOsError();
  return 0;
}

int32_t TPhysicalFile::Read(uint32_t handle, void* buffer, uint32_t count) {
  std::lock_guard lock(Section());
  return ReadFromPosition(HandleEntry(handle), buffer, count);
}

int32_t TPhysicalFile::ReadAt(uint32_t handle, int64_t offset, void* buffer, uint32_t count) {
  std::lock_guard lock(Section());
  TFileHandleEntry* entry = HandleEntry(handle);
  // The move lasts: after ReadAt at offset 100 returns 20 bytes, the next Read starts at 120.
  if (entry != nullptr) entry->Position = offset;
  return ReadFromPosition(entry, buffer, count);
}

int32_t TPhysicalFile::ReadFromPosition(TFileHandleEntry* entry, void* buffer, uint32_t count) {
  if (entry == nullptr || entry->Position < 0) return 0;
  // The result is signed: a larger count reads what fits in it.
  const uint32_t wanted = std::min<uint32_t>(count, INT32_MAX);
  const int64_t n = OsReadFile(os_handle_, static_cast<uint64_t>(entry->Position), buffer, wanted);
  if (n < 0) return -1;
  entry->Position += n;
  return static_cast<int32_t>(n);
}

int32_t TPhysicalFile::Write(uint32_t handle, const void* buffer, uint32_t count) {
  std::lock_guard lock(Section());
  TFileHandleEntry* entry = HandleEntry(handle);
  if (entry == nullptr) return 0;
  // Unlike a read, an oversized write is refused rather than shortened. The position is checked
  // before the casts below, which would turn a negative one into a huge offset.
  if (entry->Position < 0 || count > INT32_MAX) return -1;
  // Writing nothing cuts the file at the position: at 512, a count of 0 leaves 512 bytes.
  if (count == 0) return OsTruncateFile(os_handle_, static_cast<uint64_t>(entry->Position)) ? 0 : -1;
  const int64_t n = OsWriteFile(os_handle_, static_cast<uint64_t>(entry->Position), buffer, count);
  if (n < 0) return -1;
  entry->Position += n;
  return static_cast<int32_t>(n);
}

bool TPhysicalFile::Flush() {
  std::lock_guard lock(Section());
  if (os_handle_ == kInvalidFileHandle) return false;
  if (OsFlushFile(os_handle_)) return true;
  NegatedLastOsError();  // the engine keeps the system's reason
  return false;
}

void TPhysicalFile::StartFlush() {
  std::lock_guard lock(Section());
  if (os_handle_ != kInvalidFileHandle) OsStartFileWrite(os_handle_);
}

bool TPhysicalFile::LockRange(uint64_t offset, uint64_t length) {
  std::lock_guard lock(Section());
  // The OS layer takes the length before the offset. Both have the same type, so the compiler
  // would not notice a swap.
  return os_handle_ != kInvalidFileHandle && OsLockFile(os_handle_, length, offset);
}

bool TPhysicalFile::UnlockRange(uint64_t offset, uint64_t length) {
  std::lock_guard lock(Section());
  return os_handle_ != kInvalidFileHandle && OsUnlockFile(os_handle_, length, offset);
}

bool TPhysicalFile::UnlockSpan(uint64_t offset, uint64_t length) {
  std::lock_guard lock(Section());
  return os_handle_ != kInvalidFileHandle && OsUnlockFileSpan(os_handle_, length, offset);
}

bool TPhysicalFile::RangeLocked(uint64_t offset, uint64_t length) {
  std::lock_guard lock(Section());
  // A closed file answers true, so a caller does not take the range for free.
  return os_handle_ == kInvalidFileHandle || OsFileRangeLocked(os_handle_, length, offset);
}

}  // namespace tavrix
