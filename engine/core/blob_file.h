// The BLOB file of a table: the values of its BLOB fields as chains of fixed-size blocks.
// All integers are little-endian.
//
//   offset 0     header, 512 bytes
//   offset 512   blocks, block b (b >= 1) at 512 + (b - 1) x block size
//
// Header (the shared part is TChainedFile's):
//   0    u32   change counter
//   8    u8    version, 6
//   9    16    signature digest
//   25   u32   first free block (head of the free chain; 0 = none)
//   29   u32   next block (block count + 1)
//   33   u8    changed mark, written as it stands and ignored when read
//   34   478   reserved, 0
//
// Block: an 18-byte header, then block size - 18 data bytes.
//   0    u32   previous block of the chain (0 in the first)
//   4    u32   next block (0 in the last; on a free block the next free block)
//   8    u16   data length used in this block
//   10   u32   BLOB revision (every block of a chain carries the record's revision)
//   14   u32   BLOB size: the stored (maybe compressed) size in the first block, 0 in others
//
// A BLOB of stored size S fills its first block with min(S, D) bytes (D = block size - 18),
// and each further block with up to D bytes; the last holds the remainder. The block size and
// the encryption come from the data header; an encrypted table enciphers the header and every
// block whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/chained_file.h"
#include "engine/core/structure_log.h"

namespace tavrix {

inline constexpr uint32_t kBlockHeaderSize = 18;
inline constexpr int32_t kMinBlobBlockSize = 64;
inline constexpr int32_t kMaxBlobBlockSize = 65536;

namespace blob_header {
inline constexpr uint32_t kChangedMark = 33;
}  // namespace blob_header

class TBlobFile;

// One block of the BLOB file in the cache; its data is the block's data area.
class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile& owner);

  void Assign(const TBuffer& other) override;
  void Clear(uint8_t kind) override;
  // The load sets every byte and field: the data area is only sized.
  void ClearForLoad(uint8_t kind) override;
  // Deciphers a copy of the block image; a data length past the data area raises 8963.
  void LoadFromDiskImage(const uint8_t* image) override;
  void SaveToDiskImage(uint8_t* image) override;

  uint16_t GetDataLength() const { return data_length_; }
  // Marks the block dirty and sizes the buffer to the length when it changes.
  void SetDataLength(uint16_t length);
  uint32_t GetBlobSize() const { return blob_size_; }
  void SetBlobSize(uint32_t size);
  uint32_t GetBlobRevision() const { return revision_; }
  void SetBlobRevision(uint32_t revision);
  uint32_t GetPrevBlock() const { return prev_; }
  void SetPrevBlock(uint32_t block);
  uint32_t GetNextBlock() const { return next_; }
  void SetNextBlock(uint32_t block);
  // Copies up to `count` bytes (no further than the data length) from `offset`; returns the
  // count copied. More than the data area raises 10029.
  uint32_t ReadData(uint32_t offset, uint32_t count, uint8_t* destination) const;
  // Copies `count` bytes in at `offset`; the data length becomes offset + count. A count or an
  // end past the data area raises 10029.
  uint32_t WriteData(uint32_t offset, uint32_t count, const uint8_t* source);

 private:
  uint32_t DataArea() const;

  TBlobFile& file_;
  uint32_t prev_ = 0;
  uint32_t next_ = 0;
  uint16_t data_length_ = 0;
  uint32_t revision_ = 0;
  uint32_t blob_size_ = 0;
};

class TBlobFile : public TChainedFile {
 public:
  TBlobFile(TDataEngine& engine, TTableFileOwner& table, TDataFile& data);
  ~TBlobFile() override;

  // ---- answers to the cache ----
  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() const override;
  int32_t GetMaxBufferCount() const override;
  int32_t GetItemDiskSize() const override;
  int32_t GetItemSize() const override { return GetItemDiskSize() - int32_t(kBlockHeaderSize); }
  uint64_t GetDataStartOffset() const override { return kTableHeaderSize; }
  int32_t MruSearchDepth() const override { return 4; }
  int32_t BufferListGrowth() const override { return 32; }
  uint32_t HeaderChangedMarkOffset() const override { return blob_header::kChangedMark; }
  // The blocks of a chain still to come (the cursor's hint), at most half the cache.
  int32_t GetReadAheadCount() const override { return std::max(BufferRoom() / 2, 1); }
  int32_t PrefetchForCursor(TDataCursor* cursor, uint8_t direction) override {
    return LinkedReadAhead(cursor, direction);
  }

  uint32_t GetFirstFreeBlock() const { return GetFirstFreeItem(); }
  void SetFirstFreeBlock(uint32_t block) { SetFirstFreeItem(block); }
  // 0, or 1..last block when the file has blocks.
  bool CheckFreeBlock() const;

  // ---- block chains ----
  // Stores `bytes` as one BLOB's chain with `revision`, reusing the chain from `first_block`
  // (0: none), taking further blocks from the free chain or appending them, and freeing the
  // blocks left over. Returns the first block (0 for no bytes). A damaged old or free chain
  // raises 8963.
  uint32_t WriteBlob(uint32_t first_block, uint32_t revision, std::span<const uint8_t> bytes);
  // The stored bytes of the chain from `first_block`. A chain that leaves the file, loops, or
  // does not hold exactly the size its first block names raises 8963.
  std::vector<uint8_t> ReadBlob(uint32_t first_block);
  // Puts the chain from `first_block` onto the free chain.
  void FreeBlobChain(uint32_t first_block);

  // ---- header verification and repair ----
  // Raises 8961 when the first free block is not a block of the file.
  void VerifyStructure();
  // Logs one line per problem; unless `verify_only`, mends them (cutting stray bytes off the
  // file's end) and marks the header changed. True when nothing was wrong.
  bool RepairStructure(const TStructureLog& log, bool verify_only);

 protected:
  bool ItemSizeAllowed(uint32_t disk_size) const override;

 private:
  // The pinned block `block`, which must be one of the file's (1..last), else 8963.
  TBlock* PinBlock(uint32_t block);
  // A block for a chain: the head of the free chain, or a new one at the end.
  uint32_t TakeBlock();
};

}  // namespace tavrix
