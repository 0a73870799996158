// TBlock and TBlobFile: block headers, block data and the BLOB file's header checks.
#include "engine/core/blob_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// ---- TBlock ----

TBlock::TBlock(TBlobFile& owner) : TBuffer(owner), file_(owner) {}

// A block size under 18 bytes gives a negative item size; it counts as 0 here, since the cast
// alone would make it huge.
uint32_t TBlock::DataArea() const { return uint32_t(std::max(file_.GetItemSize(), 0)); }

// The base class copies the number, the dirty state and as many bytes as the smaller buffer holds;
// the chain fields follow only when the source is a block too.
void TBlock::Assign(const TBuffer& other) {
  TBuffer::Assign(other);
  if (const auto* block = dynamic_cast<const TBlock*>(&other)) {
    prev_ = block->prev_;
    next_ = block->next_;
    data_length_ = block->data_length_;
    revision_ = block->revision_;
    blob_size_ = block->blob_size_;
  }
}

void TBlock::Clear(uint8_t kind) {
  // Sized first: the base Clear zeroes only the bytes the buffer has, and SetDataLength may have
  // shrunk it.
  SetSize(int32_t(DataArea()));
  TBuffer::Clear(kind);
  prev_ = next_ = 0;
  data_length_ = 0;
  revision_ = 0;
  blob_size_ = 0;
}

void TBlock::ClearForLoad(uint8_t) {
  SetSizeUnfilled(int32_t(DataArea()));
  SetDirty(false);
}

void TBlock::LoadFromDiskImage(const uint8_t* image) {
  const int32_t disk_size = file_.GetItemDiskSize();
  if (disk_size < int32_t(kBlockHeaderSize)) file_.RaiseBuffersCorrupt();
  // The cache may go on using the image as the bytes on disk, so it must stay enciphered.
  std::vector<uint8_t> copy(image, image + disk_size);
  file_.DecipherImage(copy);
  const uint16_t length = LoadLE16(copy.data() + 8);
  if (length > DataArea()) file_.RaiseBuffersCorrupt();
  prev_ = LoadLE32(copy.data());
  next_ = LoadLE32(copy.data() + 4);
  data_length_ = length;
  revision_ = LoadLE32(copy.data() + 10);
  blob_size_ = LoadLE32(copy.data() + 14);
  SetSize(int32_t(DataArea()));
  std::memcpy(Data().data(), copy.data() + kBlockHeaderSize, DataArea());
  SetDirty(false);
}

void TBlock::SaveToDiskImage(uint8_t* image) {
  const int32_t disk_size = file_.GetItemDiskSize();
  std::span<uint8_t> whole(image, size_t(std::max(disk_size, 0)));
  // Callers pass areas they have not cleared, and a buffer shrunk by SetDataLength fills only part
  // of its data area: the rest must go out as zeros.
  std::fill(whole.begin(), whole.end(), uint8_t{0});
  StoreLE32(image, prev_);
  StoreLE32(image + 4, next_);
  StoreLE16(image + 8, data_length_);
  StoreLE32(image + 10, revision_);
  StoreLE32(image + 14, blob_size_);
  std::memcpy(image + kBlockHeaderSize, Data().data(), std::min<size_t>(Data().size(), DataArea()));
  file_.EncipherImage(whole);
  SetDirty(false);
}

void TBlock::SetDataLength(uint16_t length) {
  if (length == data_length_) return;
  data_length_ = length;
  SetDirty();
  SetSize(length);
}

void TBlock::SetBlobSize(uint32_t size) {
  if (size == blob_size_) return;
  blob_size_ = size;
  SetDirty();
}

void TBlock::SetBlobRevision(uint32_t revision) {
  if (revision == revision_) return;
  revision_ = revision;
  SetDirty();
}

void TBlock::SetPrevBlock(uint32_t block) {
  if (block == prev_) return;
  prev_ = block;
  SetDirty();
}

void TBlock::SetNextBlock(uint32_t block) {
  if (block == next_) return;
  next_ = block;
  SetDirty();
}

uint32_t TBlock::ReadData(uint32_t offset, uint32_t count, uint8_t* destination) const {
  if (count > DataArea()) file_.RaiseFileError(TAVRIX_INVALIDBLOBLEN);
  // With 100 bytes in use, 20 asked for at offset 90 give 10. The offset is tested before the
  // subtraction below, which would otherwise wrap.
  const uint32_t length = std::min<uint32_t>(data_length_, uint32_t(Size()));
  if (offset >= length) return 0;
  count = std::min(count, length - offset);
  std::memcpy(destination, Data().data() + offset, count);
  return count;
}

uint32_t TBlock::WriteData(uint32_t offset, uint32_t count, const uint8_t* source) {
  // Compared by subtraction because offset + count could wrap. With the largest block size, 65536,
  // the end is at most 65518 and fits the 16-bit length.
  if (count > DataArea() || offset > DataArea() - count) file_.RaiseFileError(TAVRIX_INVALIDBLOBLEN);
  const auto length = uint16_t(offset + count);
  // The length becomes the end of this write even when that is shorter: 50 bytes written at 100
  // into a block holding 300 leave 150, so a block has to be filled front to back.
  data_length_ = length;
  SetSize(std::max<int32_t>(length, Size()));
  std::memcpy(Data().data() + offset, source, count);
  SetDirty();
  return count;
}

// ---- TBlobFile ----

TBlobFile::TBlobFile(TDataEngine& engine, TTableFileOwner& table, TDataFile& data) : TChainedFile(engine, table, data) {}

TBlobFile::~TBlobFile() {
  // An exception leaving a destructor would end the program, so a failed close is swallowed.
  try {
    Close();
  } catch (...) {
  }
}

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlock>(*this); }

void TBlobFile::RaiseBuffersCorrupt() const { RaiseFileError(TAVRIX_MEMOCORRUPT); }

int32_t TBlobFile::GetMaxBufferCount() const {
  const TDataEngine& engine = Engine();
  return MaxBufferCountFor(engine.MaxTableBlobBufferSize, engine.MaxTableBlobBufferCount, sizeof(TBlock));
}

int32_t TBlobFile::GetItemDiskSize() const { return int32_t(std::min<uint32_t>(DataFile().GetBlobBlockSize(), INT32_MAX)); }

bool TBlobFile::ItemSizeAllowed(uint32_t disk_size) const {
  return disk_size >= uint32_t(kMinBlobBlockSize) && disk_size <= uint32_t(kMaxBlobBlockSize);
}

bool TBlobFile::CheckFreeBlock() const { return IsValidItemNumber(U32(chained_header::kFirstFree)); }

void TBlobFile::VerifyStructure() {
  if (!CheckFreeBlock()) RaiseFileError(TAVRIX_HEADERCORRUPT);
}

bool TBlobFile::RepairStructure(const TStructureLog& log, bool verify_only) {
  bool clean = true;
  auto report = [&](std::string_view line) {
    clean = false;
    log(std::string(line) + (verify_only ? "" : ", error fixed"));
  };
  const int64_t block_size = GetItemDiskSize();
  int64_t file_size = int64_t(GetFileSize());
  // A file of 1812 bytes with 512-byte blocks has 1300 past the header: the remainder is 276, the
  // file is cut to 1536, and its 2 blocks make the next block 3.
  const int64_t remainder = (file_size - int64_t(kTableHeaderSize)) % block_size;
  if (file_size > int64_t(kTableHeaderSize) && remainder != 0) {
    report("BLOB blocks not aligned on even block size boundaries");
    if (!verify_only) {
      {
        TFileAccess access(*this);
        Seek(kSeekFromEnd, -remainder);
        // A write of no bytes cuts the file at the current position.
        Write(nullptr, 0);
      }
      Table().SetWritten();
      if (Table().ForceBufferFlush()) Flush();
      file_size -= remainder;
    }
  }
  // The division drops a partial block, so the count comes out the same when verify_only has left
  // the stray bytes in place.
  const int64_t blocks = (file_size - int64_t(kTableHeaderSize)) / block_size;
  if (blocks + 1 != int64_t(GetNextItem())) {
    report("Physical BLOB block count not correct");
    // A file shorter than its header can give a negative count; the next block is then still 1.
    if (!verify_only) SetU32(chained_header::kNextItem, uint32_t(std::max<int64_t>(blocks + 1, 1)));
  }
  if (!CheckFreeBlock()) {
    report("Invalid free BLOB block pointer in header");
    if (!verify_only) SetU32(chained_header::kFirstFree, 0);
  }
  if (!verify_only) {
    // Done even when no problem was found. This changes the header in memory only; it reaches the
    // file with the next header write.
    header_[chained_header::kVersion] = kTableFormatVersion;
    MarkHeaderChanged();
  }
  return clean;
}

}  // namespace tavrix
