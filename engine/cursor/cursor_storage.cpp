// TCursorStorage: pages, slots, blocks, free lists and counters of a cursor's table.
//
// The three free lists work alike: the file header names the first free item (0: none, and
// the file then answers its next new item number, count + 1); each free item links to the
// next (0 ends the list). Freeing pushes an item on the front; allocating pops the front, so
// that with an empty list a new item is appended through the cache's grow path.
#include "engine/cursor/cursor_storage.h"

#include <cstring>
#include <stdexcept>

#include "engine/core/data_engine.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// The files are kept as plain pointers that this class never deletes, so they must outlive the
// attachment or be detached first. The path goes back to depth 1 with no pages or entries, because
// a position saved in one index file means nothing in another. `blob` may be null; Blob() then
// throws on use.
void TCursorStorage::AttachFiles(TDataFile& data, TIndexFile& index, TBlobFile* blob) {
  data_ = &data;
  index_ = &index;
  blob_ = blob;
  depth_ = 1;
  ClearPathPages();
  ClearPathEntries();
}

// From here on Data(), Index() and Blob() throw, while the getters that test `data_` themselves
// turn to the closed table's header.
void TCursorStorage::DetachFiles() {
  data_ = nullptr;
  index_ = nullptr;
  blob_ = nullptr;
}

TDataFile& TCursorStorage::Data() const {
  if (!data_) throw std::logic_error("cursor storage used without a table");
  return *data_;
}

TIndexFile& TCursorStorage::Index() const {
  if (!index_) throw std::logic_error("cursor storage used without a table");
  return *index_;
}

TBlobFile& TCursorStorage::Blob() const {
  if (!blob_) throw std::logic_error("cursor storage used without a BLOB file");
  return *blob_;
}

// The error goes to `errors_` when one is set. Without one, or should that call return, the index
// file raises it.
void TCursorStorage::RaiseIndexCorrupt() const {
  if (errors_) errors_->Raise(TAVRIX_INDEXCORRUPT);
  Index().RaiseFileError(TAVRIX_INDEXCORRUPT);
}

// ---- index pages ----

uint32_t TCursorStorage::GetFirstFreePage() const { return Index().GetFirstFreePage(); }
void TCursorStorage::SetFirstFreePage(uint32_t page) { Index().SetFirstFreePage(page); }

// On failure `page` is null, so a caller can't go on with an older pointer. On success the caller
// holds the page and has to release it.
bool TCursorStorage::ReadPage(uint8_t index_number, uint32_t number, TPage*& page) {
  page = nullptr;
  TBuffer* buffer = nullptr;
  if (!Index().GetBuffer(cursor_, index_number, int32_t(number), false, kReadNoDirection, buffer)) return false;
  page = static_cast<TPage*>(buffer);
  return true;
}

// Counts the attempt before its outcome is known, so failed reads are included. Full-text pages go
// through ReadTextIndexPage and are not counted.
bool TCursorStorage::ReadIndexPage(uint32_t number, TPage*& page) {
  ++index_pages_read_;
  return ReadPage(current_index_, number, page);
}

// The child number has to be taken out before the parent is released. As the parent is gone by the
// time the child is read, a false result leaves the caller without either page. The depth limit
// ends a descent whose damaged links run in a circle.
bool TCursorStorage::DescendToChild(TPage*& page, int32_t position, int32_t depth) {
  const uint32_t child = page->GetEntryRef(position);
  ReleaseIndexPage(page);
  page = nullptr;
  if (depth >= kMaxPathDepth) RaiseIndexCorrupt();
  return ReadIndexPage(child, page);
}

bool TCursorStorage::ReadTextIndexPage(uint32_t number, TPage*& page) {
  return ReadPage(uint8_t(kFullTextIndexNumber), number, page);
}

// The list head moves only after the read has succeeded, so a failed call leaves the free list as
// it was. The free link must be read before Clear resets the page.
bool TCursorStorage::TakeIndexPage(uint8_t index_number, TPage*& page) {
  if (!ReadPage(index_number, GetFirstFreePage(), page)) return false;
  SetFirstFreePage(page->GetNextPage());
  page->Clear(index_number);
  // The page's old bytes on disk still carry the free link: it must be written.
  page->SetDirty();
  return true;
}

bool TCursorStorage::AllocateIndexPage(TPage*& page) { return TakeIndexPage(current_index_, page); }

bool TCursorStorage::AllocateTextIndexPage(TPage*& page) { return TakeIndexPage(uint8_t(kFullTextIndexNumber), page); }

void TCursorStorage::FreeIndexPage(TPage& page) {
  const uint32_t first = GetFirstFreePage();
  // With 12 pages and an empty list the head reads as 13, which is no existing page, so the link
  // is stored as 0. If page 7 heads the list and page 5 is freed, 5 links to 7 and becomes the
  // head.
  page.SetNextPage(first == Index().GetNextItem() ? 0 : first);
  page.SetKeyCount(0);
  SetFirstFreePage(uint32_t(page.Number()));
}

uint32_t TCursorStorage::GetIndexRootPage() const { return Index().GetRootPage(current_index_); }
void TCursorStorage::SetIndexRootPage(uint32_t page) { Index().SetRootPage(current_index_, page); }
uint32_t TCursorStorage::GetTextParamsPage() const { return Index().GetParamsPage(kFullTextIndexNumber); }
void TCursorStorage::SetTextParamsPage(uint32_t page) { Index().SetParamsPage(kFullTextIndexNumber, page); }

// False has two meanings: with `retry` unset the index has no root and is empty; with `retry` set
// the root could not be read, and the caller should start over by asking for the root again.
bool TCursorStorage::ReadRootPage(TPage*& page, bool& retry) {
  page = nullptr;
  retry = false;
  const uint32_t root = GetIndexRootPage();
  if (root == 0) return false;
  if (!ReadIndexPage(root, page)) {
    retry = true;
    return false;
  }
  const uint8_t kind = page->GetPageType();
  // An empty index is recorded as root 0, so a root page without keys counts as corrupt, just like
  // a page of another kind.
  if ((kind != pkRootNode && kind != pkRootLeaf) || page->GetKeyCount() == 0) {
    ReleaseIndexPage(page);
    page = nullptr;
    RaiseIndexCorrupt();
  }
  return true;
}

bool TCursorStorage::ReadTextParamsPage(TPage*& page) {
  page = nullptr;
  for (;;) {
    // The number is fetched again on each round, as it may have changed or become 0 since the read
    // that failed.
    const uint32_t number = GetTextParamsPage();
    if (number == 0) return false;
    if (ReadTextIndexPage(number, page)) break;
  }
  if (page->GetPageType() != pkTextParams) {
    ReleaseIndexPage(page);
    page = nullptr;
    RaiseIndexCorrupt();
  }
  return true;
}

std::unique_ptr<TPage> TCursorStorage::CreatePageBuffer() const {
  auto page = std::make_unique<TPage>(Index());
  page->Clear(current_index_);
  return page;
}

std::array<uint8_t, kTableHeaderSize> TCursorStorage::ReadClosedDataHeader() const {
  throw std::logic_error("cursor storage used without a table");
}

// `at` is a byte offset that must leave four bytes within the header. Each call reads the header
// anew, and the temporary array lives just until the value is loaded.
uint32_t TCursorStorage::ClosedHeaderU32(uint32_t at) const { return LoadLE32(ReadClosedDataHeader().data() + at); }
uint16_t TCursorStorage::ClosedHeaderU16(uint32_t at) const { return LoadLE16(ReadClosedDataHeader().data() + at); }

uint32_t TCursorStorage::GetIndexPageSize() const {
  return data_ ? data_->GetIndexPageSize() : ClosedHeaderU32(data_header::kIndexPageSize);
}
uint32_t TCursorStorage::GetTableLocaleID() const {
  return data_ ? data_->GetLocale() : ClosedHeaderU32(data_header::kLocale);
}
uint16_t TCursorStorage::GetUserMajorVersion() const {
  return data_ ? data_->GetUserMajorVersion() : ClosedHeaderU16(data_header::kUserMajor);
}
uint16_t TCursorStorage::GetUserMinorVersion() const {
  return data_ ? data_->GetUserMinorVersion() : ClosedHeaderU16(data_header::kUserMinor);
}
uint32_t TCursorStorage::GetIndexPageCount() const { return uint32_t(Index().GetLastSlot()); }

// ---- record slots and counters ----

std::unique_ptr<TRecord> TCursorStorage::CreateRecordBuffer() const {
  auto record = std::make_unique<TRecord>(Data());
  record->Clear(0);
  return record;
}

// The value is the last RecordID handed out, not a fresh one: AssignRecordID uses it as the
// counter to continue from. Reading it does not advance it.
uint32_t TCursorStorage::GetNextRecordID() const { return Data().GetLastRecordID(); }
void TCursorStorage::SetNextRecordID(uint32_t id) { Data().SetLastRecordID(id); }
uint32_t TCursorStorage::AllocateRecordID() { return Data().NewRecordID(); }
uint32_t TCursorStorage::GetLastAutoInc() const {
  return data_ ? data_->GetLastAutoIncValue() : ClosedHeaderU32(data_header::kLastAutoInc);
}
void TCursorStorage::SetLastAutoInc(uint32_t value) { Data().SetLastAutoIncValue(value); }
uint8_t TCursorStorage::GetCountersWrapped() const { return Data().GetCountersWrapped(); }
// Replaces all the marks at once. A caller changing one counter's bit has to merge it with
// GetCountersWrapped(), as NextUnusedSequenceValue does, or the other counter's mark is lost.
void TCursorStorage::SetCountersWrapped(uint8_t bits) { Data().SetCountersWrapped(bits); }
uint32_t TCursorStorage::AllocateBlobRevision() { return Data().NewBlobRevision(); }
uint32_t TCursorStorage::GetFirstFreeSlot() const { return Data().GetFirstFreeSlot(); }
void TCursorStorage::SetFirstFreeSlot(uint32_t slot) { Data().SetFirstFreeSlot(slot); }

bool TCursorStorage::AllocateRecordSlot(TRecord*& record) {
  const uint32_t slot = GetFirstFreeSlot();
  if (!ReadRecordBuffer(slot, kReadNoDirection, false, record, false)) return false;
  // Only a slot marked free carries a link to follow. One that was just appended does not, so the
  // list stays empty: with 20 slots and no free one, slot 21 is read and the head is set to 0. The
  // link is read before StoreSlotLink writes to the record.
  SetFirstFreeSlot(record->GetStatus() == kSlotFree ? record->GetNextFreeSlot() : 0);
  record->StoreSlotLink(slot);
  return true;
}

void TCursorStorage::FreeRecordSlot(TRecord& record) {
  record.SetStatus(kSlotFree);
  // A copy cursor marks the record free but leaves the table's free list alone.
  if (CopyCursor) return;
  const uint32_t first = GetFirstFreeSlot();
  // The same test as for index pages: a head equal to the next new slot means an empty list,
  // stored as 0.
  record.SetNextFreeSlot(first == Data().GetNextSlot() ? 0 : first);
  SetFirstFreeSlot(uint32_t(record.Number()));
}

// Failed reads count in `records_read_` too, and leave `record` null.
bool TCursorStorage::ReadRecordBuffer(uint32_t slot, uint8_t direction, bool read_ahead, TRecord*& record, bool stamp) {
  record = nullptr;
  TBuffer* buffer = nullptr;
  ++records_read_;
  if (!Data().GetBuffer(cursor_, 0, int32_t(slot), read_ahead, direction, buffer)) return false;
  record = static_cast<TRecord*>(buffer);
  // A free slot is not stamped, which leaves its free list link alone, and a copy cursor gets the
  // record as it was stored.
  if (stamp && !CopyCursor && record->GetStatus() != kSlotFree) record->StoreSlotLink(slot);
  return true;
}

// Gives the record only if the cache already holds it; null tells the caller to get it another
// way. Unlike ReadRecordBuffer, it counts only records it finds.
TRecord* TCursorStorage::CachedRecordBuffer(uint32_t slot, bool stamp) {
  if (slot == 0 || slot > uint32_t(Data().GetLastSlot())) return nullptr;
  auto* record = static_cast<TRecord*>(Data().PinCached(int32_t(slot)));
  if (record == nullptr) return nullptr;
  ++records_read_;
  if (stamp && !CopyCursor && record->GetStatus() != kSlotFree) record->StoreSlotLink(slot);
  return record;
}

// An empty span stands for a slot outside 1 to the last slot, or for no kept image. The span is a
// view, so ReadAheadRecord copies it before changing anything.
std::span<const uint8_t> TCursorStorage::KeptImage(uint32_t slot) const {
  if (slot == 0 || slot > uint32_t(Data().GetLastSlot())) return {};
  return Data().ReadAheadImage(int32_t(slot));
}

bool TCursorStorage::ReadAheadRecord(uint32_t slot, std::vector<uint8_t>& record) {
  const std::span<const uint8_t> image = KeptImage(slot);
  if (image.empty()) return false;
  record.assign(image.begin(), image.end());
  // Deciphering comes before the stamp, which tests the record's status and so needs plain bytes.
  Data().DecipherImage(record);
  ++records_read_;
  StampReadAheadCopy(record, slot);
  return true;
}

// Hands out the kept bytes without a copy, so they are neither deciphered nor stamped: an
// encrypted table gets an empty span, and the header number may differ from `slot`. An image
// shorter than `size` is refused as well.
std::span<const uint8_t> TCursorStorage::PlainReadAheadImage(uint32_t slot, size_t size) {
  if (Data().IsEncrypted()) return {};
  const std::span<const uint8_t> image = KeptImage(slot);
  if (image.empty() || image.size() < size) return {};
  ++records_read_;
  return image;
}

// Follows the same conditions as the stamp in ReadRecordBuffer, so a copied record matches one
// read through the cache.
void TCursorStorage::StampReadAheadCopy(std::span<uint8_t> record, uint32_t slot) const {
  if (!CopyCursor && GetRecordStatus(record) != kSlotFree) SetRecordHeaderNumber(record, slot);
}

uint32_t TCursorStorage::GetRecordHeaderNumber(std::span<const uint8_t> record) {
  return LoadLE32(record.data() + record_slot::kSlotLink);
}
void TCursorStorage::SetRecordHeaderNumber(std::span<uint8_t> record, uint32_t number) {
  StoreLE32(record.data() + record_slot::kSlotLink, number);
}
uint32_t TCursorStorage::GetRecordID(std::span<const uint8_t> record) {
  return LoadLE32(record.data() + record_slot::kRecordID);
}
void TCursorStorage::SetRecordID(std::span<uint8_t> record, uint32_t id) {
  StoreLE32(record.data() + record_slot::kRecordID, id);
}
TMD5Digest TCursorStorage::GetRecordHash(std::span<const uint8_t> record) {
  TMD5Digest hash{};
  std::memcpy(hash.data(), record.data() + record_slot::kRecordHash, hash.size());
  return hash;
}
void TCursorStorage::SetRecordHash(std::span<uint8_t> record, const TMD5Digest& hash) {
  std::memcpy(record.data() + record_slot::kRecordHash, hash.data(), hash.size());
}
// The revision lies five bytes into the field: for offset 100 it takes bytes 105 to 108. Neither
// the field's null flag nor the record's length is checked here.
uint32_t TCursorStorage::GetBlobRevision(std::span<const uint8_t> record, uint16_t offset) {
  return LoadLE32(record.data() + offset + 5);
}
void TCursorStorage::SetBlobRevision(std::span<uint8_t> record, uint16_t offset, uint32_t revision) {
  StoreLE32(record.data() + offset + 5, revision);
}

// ---- BLOB blocks ----

uint32_t TCursorStorage::GetFirstFreeBlock() const { return Blob().GetFirstFreeBlock(); }
void TCursorStorage::SetFirstFreeBlock(uint32_t block) { Blob().SetFirstFreeBlock(block); }

bool TCursorStorage::AllocateBlobBlock(TBlock*& block) {
  block = nullptr;
  TBuffer* buffer = nullptr;
  if (!Blob().GetBuffer(cursor_, 0, int32_t(GetFirstFreeBlock()), false, kReadNoDirection, buffer)) return false;
  block = static_cast<TBlock*>(buffer);
  // As with index pages, the link is saved before Clear, and a failed read leaves the list
  // untouched.
  SetFirstFreeBlock(block->GetNextBlock());
  block->Clear(0);
  block->SetDirty();
  return true;
}

void TCursorStorage::FreeBlobBlock(TBlock& block) {
  const uint32_t first = GetFirstFreeBlock();
  // A head equal to the next new block number means that no block is free, so this one ends the
  // list.
  block.SetNextBlock(first == Blob().GetNextItem() ? 0 : first);
  SetFirstFreeBlock(uint32_t(block.Number()));
}

bool TCursorStorage::ReadBlobBlockBuffer(uint32_t number, bool read_ahead, TBlock*& block, uint32_t expected) {
  // Set before the read because GetBuffer has no parameter for it. The value stays until the next
  // call, even if this read fails.
  blob_read_ahead_ = expected;
  block = nullptr;
  TBuffer* buffer = nullptr;
  if (!Blob().GetBuffer(cursor_, 0, int32_t(number), read_ahead, kReadForward, buffer)) return false;
  block = static_cast<TBlock*>(buffer);
  return true;
}

// Comes from the data file or its header, so it needs no BLOB file attached.
uint32_t TCursorStorage::GetBlobBlockSize() const {
  return data_ ? data_->GetBlobBlockSize() : ClosedHeaderU32(data_header::kBlobBlockSize);
}

}  // namespace tavrix
