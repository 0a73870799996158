// TChainedFile: the header, limits and cipher that the index and BLOB files share.
#include "engine/core/chained_file.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// Keeps the header fields in `header_` and answers the cache's questions from them. The next item
// field drives slot count, last slot and item validity, while the data file supplies the
// encryption flag. Setters change only the image in memory and then mark the header changed.
TChainedFile::TChainedFile(TDataEngine& engine, TTableFileOwner& table, TDataFile& data)
    : TBufferedFile(engine, table), data_(data) {}

void TChainedFile::Open() {
  TBufferedFile::Open();
  header_.fill(0);
  ClearKindState();
  ReadHeader();
  // Rejects a wrong version or signature before any other header field is relied on.
  CheckVersionAndSignature();
  // Item offsets and buffer sizes follow from the data header's page or block size.
  if (!ItemSizeAllowed(uint32_t(GetItemDiskSize()))) RaiseFileError(TAVRIX_HEADERCORRUPT);
  AfterHeaderRead();
  ResetBufferState();
}

void TChainedFile::CreateNew() {
  TBufferedFile::CreateNew();
  header_.fill(0);
  ClearKindState();
  header_[chained_header::kVersion] = kTableFormatVersion;
  std::memcpy(header_.data() + chained_header::kSignature, Engine().SignatureDigest().data(), 16);
  SetU32(chained_header::kNextItem, 1);
  MarkHeaderChanged();
  ResetBufferState();
}

void TChainedFile::ResetToEmpty() {
  TBufferedFile::ResetToEmpty();
  header_[chained_header::kVersion] = kTableFormatVersion;
  // The change counter restarts at 0; the signature bytes stay as they are.
  SetU32(0, 0);
  SetU32(chained_header::kFirstFree, 0);
  SetU32(chained_header::kNextItem, 1);
  MarkHeaderChanged();
}

void TChainedFile::CheckCanGrow() {
  // A negative limit counts as 0; left negative, the unsigned cast below would turn it into a huge
  // one.
  const int64_t limit = std::max<int64_t>(Engine().MaxTableFileSize, 0);
  if (CalcFileSize() + uint64_t(GetItemDiskSize()) > uint64_t(limit)) RaiseFileError(TAVRIX_TABLEFULL);
}

void TChainedFile::IncSlotCount() {
  SetU32(chained_header::kNextItem, GetNextItem() + 1);
  MarkHeaderChanged();
}

int32_t TChainedFile::GetLastSlot() const {
  // Clamped before the cast so that a large count can't turn negative. Next item 8 gives 7, and 0
  // gives -1.
  return int32_t(std::min<uint32_t>(GetNextItem(), uint32_t(INT32_MAX))) - 1;
}

bool TChainedFile::HeaderEnciphered() const { return data_.IsEncrypted(); }

uint32_t TChainedFile::GetNextItem() const { return U32(chained_header::kNextItem); }

uint32_t TChainedFile::GetFirstFreeItem() const {
  const uint32_t first = U32(chained_header::kFirstFree);
  return first != 0 ? first : GetNextItem();
}

void TChainedFile::SetFirstFreeItem(uint32_t item) {
  // Compares the raw field, since GetFirstFreeItem replaces an empty chain's 0 with the next item.
  if (item == U32(chained_header::kFirstFree)) return;
  SetU32(chained_header::kFirstFree, item);
  MarkHeaderChanged();
}

bool TChainedFile::IsValidItemNumber(uint32_t item) const {
  // The `> 1` test keeps a next item of 0 from wrapping to 4294967295 and admitting every number.
  return item == 0 || (GetNextItem() > 1 && item <= GetNextItem() - 1);
}

void TChainedFile::EncipherImage(std::span<uint8_t> image) {
  if (data_.IsEncrypted()) Table().EncryptBuffer(image);
}

void TChainedFile::DecipherImage(std::span<uint8_t> image) {
  if (data_.IsEncrypted()) Table().DecryptBuffer(image);
}

int32_t TChainedFile::MaxBufferCountFor(int64_t size_limit, int64_t count_limit, size_t buffer_object_size) const {
  // With 4000-byte items, 96-byte objects and a size limit of 40960, 10 buffers fit; a count limit
  // of 8 lowers that to 8.
  const int64_t per_buffer = std::max<int64_t>(GetItemSize(), 0) + int64_t(buffer_object_size);
  const int64_t by_size = std::max<int64_t>(size_limit, 0) / per_buffer;
  return int32_t(std::max<int64_t>(std::min<int64_t>(by_size, count_limit), 1));
}

// Leaves the header unmarked, so callers follow it with MarkHeaderChanged.
void TChainedFile::SetU32(uint32_t at, uint32_t value) { StoreLE32(header_.data() + at, value); }

uint32_t TChainedFile::U32(uint32_t at) const { return LoadLE32(header_.data() + at); }

}  // namespace tavrix
