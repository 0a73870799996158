// TBaseFile: one shared file object per file name, used by every table object, cursor and
// session of the process that works on the file. Users never share a position: each takes a
// handle number from CreateFile or OpenFile and passes it to Read, Write and Seek.
//
// The base class carries the bookkeeping (handles, sorted byte-range locks, flags, the
// logical size) and the in-memory semantics of reading, writing and seeking; TMemoryFile
// stores the bytes, TPhysicalFile maps the operations onto the OS layer.
//
// Every operation but GetSize runs inside the object's reentrant critical section. A caller
// that needs a seek and the following read or write as one step brackets them with
// BeginAccess / EndAccess. Results that are engine error codes come back negated (-11010).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/os/sync.h"

namespace tavrix {

class TDataEngine;

// Origins of Seek.
inline constexpr uint16_t kSeekFromStart = 0;
inline constexpr uint16_t kSeekFromCurrent = 1;
inline constexpr uint16_t kSeekFromEnd = 2;

// One locked byte range; End = Start + Length - 1.
struct TLockRangeEntry {
  uint64_t Start = 0;
  uint64_t End = 0;
  uint64_t Length = 0;
};

// One open handle. The position is signed: a seek may put it before the start, where reads
// and writes do nothing.
struct TFileHandleEntry {
  uint32_t Number = 0;
  int64_t Position = 0;
};

class TBaseFile {
 public:
  // `engine` must outlive the object.
  explicit TBaseFile(TDataEngine* engine);
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // ---- flags and name, set by the registry before CreateFile / OpenFile ----
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool Temporary = false;
  bool Hidden = false;
  // A name the engine made (a temporary table's file): created as spelled.
  bool Made = false;
  std::string FileName;

  TDataEngine* Engine() const { return engine_; }
  uint16_t OpenCount() const { return open_count_; }
  bool IsOpen() const { return open_count_ > 0; }

  // ---- virtual operations ----
  // The size in bytes.
  virtual uint64_t GetSize();
  // A new handle at position 0 with the size set to 0: the handle number, or a negated error.
  virtual int32_t CreateFile();
  // A new handle at position 0: the handle number, or a negated error.
  virtual int32_t OpenFile();
  // Removes the handle; a number that is not open is ignored.
  virtual void CloseFile(uint32_t handle);
  // 0 or a negated error. `over_empty`: an empty file of the new name (one the caller claimed)
  // is replaced; any other file there still refuses the move.
  virtual int32_t RenameFile(const std::string& new_name, bool over_empty = false);
  virtual int32_t DeleteFile();
  // Bytes read at the handle's position (0 for a handle that is not open), -1 on failure.
  virtual int32_t Read(uint32_t handle, void* buffer, uint32_t count);
  // Bytes written at the handle's position, -1 on failure. A count of 0 sets the end of the
  // file at the handle's position.
  virtual int32_t Write(uint32_t handle, const void* buffer, uint32_t count);
  virtual bool Flush();
  // Starts writing the file's changed data to the disk without waiting (see OsStartFileWrite).
  virtual void StartFlush() {}
  // Moves the handle (origin kSeekFromStart / Current / End) and returns the new position;
  // 0 for a handle that is not open.
  virtual int64_t Seek(uint32_t handle, uint16_t origin, int64_t offset);
  // Seek to `offset` from the start, then Read: the handle is left where they leave it.
  virtual int32_t ReadAt(uint32_t handle, int64_t offset, void* buffer, uint32_t count);
  // Locks [offset, offset + length); false when it overlaps a range already locked.
  virtual bool LockRange(uint64_t offset, uint64_t length);
  // Releases the range that starts at `offset` (the length is not compared).
  virtual bool UnlockRange(uint64_t offset, uint64_t length);
  // Releases every part of this file's locks inside [offset, offset + length); parts of locks
  // reaching outside it stay held, as ranges of their own. False for an empty or wrapping range.
  virtual bool UnlockSpan(uint64_t offset, uint64_t length);
  // True when any part of [offset, offset + length) is locked; nothing is taken.
  virtual bool RangeLocked(uint64_t offset, uint64_t length);
  // The file's first kStartViewLength bytes as the system holds them, where another process's
  // write of them shows at once (a shared mapping, made on the first ask and kept while the
  // file is open); null where there is none (a file in memory, or one that cannot be mapped).
  static constexpr size_t kStartViewLength = 8;
  virtual const uint8_t* StartView() { return nullptr; }
  // The first 8 bytes through the start view, in one load; false where there is no view or
  // the file no longer reaches them (cut short by someone: the view is not used again).
  virtual bool LoadStartView(uint64_t& /*value*/) { return false; }

  // ---- access bracket and lookups ----
  void BeginAccess() { section_.lock(); }
  void EndAccess() { section_.unlock(); }
  TCriticalSection& Section() { return section_; }
  // Index of the handle in the handle list, -1 when it is not open.
  int FindHandle(uint32_t handle) const;
  // Search by halving: true when a range starts exactly at `offset`; `index` is where it is
  // or would be inserted.
  bool FindLockRange(uint64_t offset, size_t& index) const;
  const std::vector<TLockRangeEntry>& LockRanges() const { return lock_ranges_; }

 protected:
  // Adds a handle at position 0 and raises the open count; returns the new handle number, or
  // the negated error for too many open files when 65,535 handles are open. Numbers grow from
  // 1 up to 2^31 - 1, then start again at 1, passing over numbers still open.
  int32_t AddHandle();
  // Lets a test start the numbers near their top.
  void SetLastHandleNumber(uint32_t number) { last_handle_ = number; }
  // The handle's entry, or nullptr when it is not open.
  TFileHandleEntry* HandleEntry(uint32_t handle);
  // Records the failing OS call's error in the engine and returns it negated.
  int32_t NegatedLastOsError();

  uint64_t size_ = 0;

 private:
  TDataEngine* engine_;
  TCriticalSection section_;
  std::vector<TLockRangeEntry> lock_ranges_;
  // Read by the registry under its own lock while a copy may close a handle.
  std::atomic<uint16_t> open_count_{0};
  std::vector<TFileHandleEntry> handles_;
  uint32_t last_handle_ = 0;
  bool numbers_wrapped_ = false;  // numbers in use may lie above last_handle_
};

}  // namespace tavrix
