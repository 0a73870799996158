// TCursorStorage: how a cursor reaches the stored data of its table: index pages, record slots
// and BLOB blocks through the shared caches of the table's three files, the three free lists,
// the RecordID and BLOB-revision counters, the index header's root and parameter pages, and
// the B-tree search path. The cursor (TDataCursor) is one; the files are attached while the
// cursor holds its table.
//
// Buffers obtained by a Read... or Allocate... operation are pinned in their file's cache and
// must be released exactly once with the matching Release... operation. A Read... that answers
// false saw the table changed by someone else: the caller resynchronises and tries again.
// The caller holds the table's read or write lock while it reads or changes pages, slots,
// blocks and header counters. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "engine/core/blob_file.h"
#include "engine/core/data_file.h"
#include "engine/core/index_file.h"
#include "engine/core/index_page.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/cursor/table_errors.h"

namespace tavrix {

class TDataCursor;

inline constexpr int32_t kMaxPathDepth = 64;

class TCursorStorage {
 public:
  // `cursor` is handed to the caches for change detection and read-ahead (nullptr: none).
  explicit TCursorStorage(TDataCursor* cursor) : cursor_(cursor) {}
  virtual ~TCursorStorage() = default;
  TCursorStorage(const TCursorStorage&) = delete;
  TCursorStorage& operator=(const TCursorStorage&) = delete;

  // The table's files; they must stay open until DetachFiles. `blob` may be nullptr for a
  // table without BLOB fields.
  void AttachFiles(TDataFile& data, TIndexFile& index, TBlobFile* blob);
  void DetachFiles();
  bool FilesAttached() const { return data_ != nullptr; }

  // The current index: 0 primary, 1..30 secondary, 31 full text, 255 natural order.
  uint8_t GetCurrentIndex() const { return current_index_; }
  void SetCurrentIndex(uint8_t index) { current_index_ = index; }
  // Set only on the auxiliary copy cursor: freeing a slot then only marks it free.
  bool CopyCursor = false;

  // ---- index pages and their free list ----
  // The first free page; the next new page (page count + 1) when the list is empty.
  uint32_t GetFirstFreePage() const;
  void SetFirstFreePage(uint32_t page);
  // Takes the first free page (a new page when the list is empty), cleared for the current
  // index and marked dirty. False when the table changed before the page could be read.
  bool AllocateIndexPage(TPage*& page);
  // The same for a page of the full-text index.
  bool AllocateTextIndexPage(TPage*& page);
  // Pushes the page on the free list (the page is marked dirty; the caller releases it).
  void FreeIndexPage(TPage& page);
  uint32_t GetIndexRootPage() const;
  void SetIndexRootPage(uint32_t page);
  // The full-text index's parameter page (0: none).
  uint32_t GetTextParamsPage() const;
  void SetTextParamsPage(uint32_t page);
  // The current index's root: false with `retry` false for an empty index, false with `retry`
  // true when the table changed. A page that is no root or has no entries raises 8965.
  bool ReadRootPage(TPage*& page, bool& retry);
  // The full-text parameter page, read again until the cache delivers it; false when there
  // is none. A page of another kind raises 8965.
  bool ReadTextParamsPage(TPage*& page);
  bool ReadIndexPage(uint32_t number, TPage*& page);
  // One step of a descent: the inner `page` is let go for its child at `position` (the child
  // of level `depth`); false when another writer's change refused the read.
  bool DescendToChild(TPage*& page, int32_t position, int32_t depth);
  bool ReadTextIndexPage(uint32_t number, TPage*& page);
  static void ReleaseIndexPage(TPage* page) { UnpinBuffer(page); }
  // A page outside the cache, cleared for the current index.
  std::unique_ptr<TPage> CreatePageBuffer() const;
  // Page size and its data area (page size - 13); also on a closed cursor.
  uint32_t GetIndexPageSize() const;
  uint32_t GetIndexPageDataSize() const { return GetIndexPageSize() - kPageHeaderSize; }
  // Pages of the index file (the most a chain of pages can have).
  uint32_t GetIndexPageCount() const;

  // ---- B-tree search path (depth 1..64) ----
  int32_t GetPathDepth() const { return depth_; }
  uint32_t GetPathPage() const { return path_pages_[size_t(depth_ - 1)]; }
  void SetPathPage(uint32_t page) { path_pages_[size_t(depth_ - 1)] = page; }
  uint32_t GetPathEntry() const { return path_entries_[size_t(depth_ - 1)]; }
  void SetPathEntry(uint32_t entry) { path_entries_[size_t(depth_ - 1)] = entry; }
  void ClearPathPages() { path_pages_.fill(0); }
  void ClearPathEntries() { path_entries_.fill(0); }
  // Callers never go past 64 levels.
  void PushPathLevel() {
    if (depth_ < kMaxPathDepth) ++depth_;
  }
  void PopPathLevel() {
    if (depth_ > 1) --depth_;
  }

  // ---- record slots, identifiers and counters ----
  // A record buffer outside the cache, cleared.
  std::unique_ptr<TRecord> CreateRecordBuffer() const;
  uint32_t GetNextRecordID() const;
  void SetNextRecordID(uint32_t id);
  // The counter + 1; after 2147483647 comes 1.
  uint32_t AllocateRecordID();
  // Also on a closed cursor.
  uint32_t GetLastAutoInc() const;
  void SetLastAutoInc(uint32_t value);
  // Which counters wrapped with values above them possibly in use (data_header::kCountersWrapped).
  uint8_t GetCountersWrapped() const;
  void SetCountersWrapped(uint8_t bits);
  // The BLOB revision counter + 1, wrapping as the RecordID does.
  uint32_t AllocateBlobRevision();
  // The first free slot; the next new slot (slot count + 1) when the chain is empty.
  uint32_t GetFirstFreeSlot() const;
  void SetFirstFreeSlot(uint32_t slot);
  // Takes the first free slot (a new slot at the end when the chain is empty) with its
  // number stamped into the buffer. False when the table changed before it could be read.
  bool AllocateRecordSlot(TRecord*& record);
  // Marks the slot free and, unless this is the copy cursor, pushes it on the free chain.
  void FreeRecordSlot(TRecord& record);
  // The slot through the cache; `stamp` writes the slot number into a slot in use (not on
  // the copy cursor). False when the table changed.
  bool ReadRecordBuffer(uint32_t slot, uint8_t direction, bool read_ahead, TRecord*& record, bool stamp);
  // The same for a slot the cache holds; null, with nothing read or locked, when it does not.
  TRecord* CachedRecordBuffer(uint32_t slot, bool stamp);
  // For a slot the cache does not hold: its record, stamped as CachedRecordBuffer stamps it,
  // copied into `record` from the data file's kept read-ahead block; false, with nothing read
  // or locked, when that block does not hold it.
  bool ReadAheadRecord(uint32_t slot, std::vector<uint8_t>& record);
  // On a table not enciphered: the same record as the block holds it, counted as read, when the
  // block holds it whole (at least `size` bytes); empty otherwise, with nothing counted. A copy
  // of it is the record ReadAheadRecord gives once StampReadAheadCopy has stamped it.
  std::span<const uint8_t> PlainReadAheadImage(uint32_t slot, size_t size);
  void StampReadAheadCopy(std::span<uint8_t> record, uint32_t slot) const;
  // Record slots read through ReadRecordBuffer since the cursor was made.
  uint64_t GetRecordsRead() const { return records_read_; }
  // Pages of the current index read through ReadIndexPage since the cursor was made.
  uint64_t GetIndexPagesRead() const { return index_pages_read_; }
  static void ReleaseRecordBuffer(TRecord* record) { UnpinBuffer(record); }

  // Record header fields of a record image (status, link, RecordID, RecordHash).
  static uint8_t GetRecordStatus(std::span<const uint8_t> record) { return record[0]; }
  static void SetRecordStatus(std::span<uint8_t> record, uint8_t status) { record[0] = status; }
  static uint32_t GetRecordHeaderNumber(std::span<const uint8_t> record);
  static void SetRecordHeaderNumber(std::span<uint8_t> record, uint32_t number);
  static uint32_t GetRecordID(std::span<const uint8_t> record);
  static void SetRecordID(std::span<uint8_t> record, uint32_t id);
  static TMD5Digest GetRecordHash(std::span<const uint8_t> record);
  static void SetRecordHash(std::span<uint8_t> record, const TMD5Digest& hash);
  // The revision of the BLOB field at `offset` (the u32 at offset + 5).
  static uint32_t GetBlobRevision(std::span<const uint8_t> record, uint16_t offset);
  static void SetBlobRevision(std::span<uint8_t> record, uint16_t offset, uint32_t revision);

  // ---- BLOB blocks and their free list ----
  uint32_t GetFirstFreeBlock() const;
  void SetFirstFreeBlock(uint32_t block);
  // Takes the first free block (a new one when the list is empty), cleared and dirty.
  bool AllocateBlobBlock(TBlock*& block);
  // Pushes the block on the free list (the caller releases it).
  void FreeBlobBlock(TBlock& block);
  // Remembers `expected` as the read-ahead hint, then reads the block through the cache.
  bool ReadBlobBlockBuffer(uint32_t number, bool read_ahead, TBlock*& block, uint32_t expected);
  static void ReleaseBlobBlockBuffer(TBlock* block) { UnpinBuffer(block); }
  // Blocks of the BLOB being read that are still expected: the most a read-ahead may take.
  uint32_t GetBlobReadAheadHint() const { return blob_read_ahead_; }
  uint32_t GetBlobBlockSize() const;
  uint32_t GetBlobBlockDataSize() const { return GetBlobBlockSize() - kBlockHeaderSize; }
  // The table's locale, and the user version numbers of its data header.
  uint32_t GetTableLocaleID() const;
  uint16_t GetUserMajorVersion() const;
  uint16_t GetUserMinorVersion() const;

  // Raises the index corruption error (8965) naming the table (with the context of
  // `errors` when set, else the index file's name).
  [[noreturn]] void RaiseIndexCorrupt() const;
  void SetErrorContext(const TTableErrors* errors) { errors_ = errors; }

 protected:
  // The data header of the closed table, for the header getters above that also work
  // while no files are attached; the cursor reads it from the table's data file.
  virtual std::array<uint8_t, kTableHeaderSize> ReadClosedDataHeader() const;
  TDataFile& Data() const;
  TIndexFile& Index() const;
  TBlobFile& Blob() const;

 private:
  // The slot's record in the data file's kept read-ahead block; empty when it does not hold it.
  std::span<const uint8_t> KeptImage(uint32_t slot) const;
  uint32_t ClosedHeaderU32(uint32_t at) const;
  uint16_t ClosedHeaderU16(uint32_t at) const;
  bool ReadPage(uint8_t index_number, uint32_t number, TPage*& page);
  bool TakeIndexPage(uint8_t index_number, TPage*& page);

  TDataCursor* cursor_;
  const TTableErrors* errors_ = nullptr;
  TDataFile* data_ = nullptr;
  TIndexFile* index_ = nullptr;
  TBlobFile* blob_ = nullptr;
  uint8_t current_index_ = 0;
  uint64_t records_read_ = 0;
  uint64_t index_pages_read_ = 0;
  int32_t depth_ = 1;
  std::array<uint32_t, kMaxPathDepth> path_pages_{};
  std::array<uint32_t, kMaxPathDepth> path_entries_{};
  uint32_t blob_read_ahead_ = 0;
};

// A cache buffer pinned by a Read... or Allocate... operation (a record slot, a BLOB block),
// released on every exit.
template <class TItem>
class TPinned {
 public:
  TPinned() = default;
  ~TPinned() { Release(); }
  TPinned(const TPinned&) = delete;
  TPinned& operator=(const TPinned&) = delete;
  // For the calls that fill a buffer pointer; releases the buffer held first.
  TItem*& Out() {
    Release();
    return item_;
  }
  TItem* operator->() const { return item_; }
  TItem& operator*() const { return *item_; }
  TItem* Get() const { return item_; }
  void Swap(TPinned& other) { std::swap(item_, other.item_); }
  void Release() {
    if (item_) UnpinBuffer(std::exchange(item_, nullptr));
  }

 private:
  TItem* item_ = nullptr;
};

using TPinnedRecord = TPinned<TRecord>;
using TPinnedBlock = TPinned<TBlock>;

// Releases the index page a walk holds when the walk ends (the walk may swap or drop it).
struct TPageHold {
  explicit TPageHold(TPage*& held) : page(held) {}
  TPage*& page;
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  ~TPageHold() {
    if (page) TCursorStorage::ReleaseIndexPage(page);
  }
};

}  // namespace tavrix
