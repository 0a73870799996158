// TBlobFile: writing, reading and freeing the block chain of one BLOB.
#include <algorithm>
#include <vector>

#include "engine/core/blob_file.h"

namespace tavrix {

TBlock* TBlobFile::PinBlock(uint32_t block) {
  // Block numbers start at 1, since 0 ends a chain. Raising a negative last slot to 0 keeps the
  // cast from turning it into a huge limit that would let any number pass.
  if (block < 1 || block > uint32_t(std::max(GetLastSlot(), 0))) RaiseBuffersCorrupt();
  TBuffer* buffer = nullptr;
  if (!GetBuffer(nullptr, 0, int32_t(block), false, kReadNoDirection, buffer) || !buffer) RaiseBuffersCorrupt();
  return static_cast<TBlock*>(buffer);
}

uint32_t TBlobFile::TakeBlock() {
  const uint32_t free = U32(chained_header::kFirstFree);
  if (free == 0) return GetNextItem();
  TBlock* block = PinBlock(free);
  TBufferPin pin(block);
  // Takes the head off the free list. The block's own link still names the next free block until
  // WriteBlob overwrites it.
  SetFirstFreeItem(block->GetNextBlock());
  return free;
}

// Fills blocks in order and returns the first number, which stays the same when an old chain is
// reused. With an area of 100, 250 bytes take blocks of 100, 100 and 50; the first records the
// size 250, the others 0.
uint32_t TBlobFile::WriteBlob(uint32_t first_block, uint32_t revision, std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    FreeBlobChain(first_block);
    return 0;
  }
  const auto area = uint32_t(GetItemSize());
  const auto total = uint32_t(bytes.size());
  // Blocks of the old chain are reused while it lasts; each is visited once.
  bool reusing = first_block != 0;
  uint32_t visited = 0;
  const uint32_t first = reusing ? first_block : TakeBlock();
  uint32_t number = first;
  uint32_t previous = 0;
  uint32_t offset = 0;
  for (;;) {
    TBuffer* raw = nullptr;
    // A block numbered by GetNextItem is fetched directly, without PinBlock's check against the
    // last slot.
    if (number == GetNextItem()) {
      GetBuffer(nullptr, 0, int32_t(number), false, kReadNoDirection, raw);
    } else {
      raw = PinBlock(number);
    }
    TBufferPin pin(raw);
    auto* block = static_cast<TBlock*>(raw);
    if (reusing && ++visited > uint32_t(GetLastSlot())) RaiseBuffersCorrupt();
    // Only a block of the old chain has a link worth following; in one taken from the free list it
    // would lead to other free blocks.
    const uint32_t old_next = reusing ? block->GetNextBlock() : 0;
    const uint32_t count = std::min(area, total - offset);
    block->WriteData(0, count, bytes.data() + offset);
    block->SetDataLength(uint16_t(count));
    block->SetBlobRevision(revision);
    block->SetBlobSize(previous == 0 ? total : 0);
    block->SetPrevBlock(previous);
    offset += count;
    if (offset == total) {
      // The chain is ended before the rest of the old one is freed, so it no longer leads into
      // freed blocks.
      block->SetNextBlock(0);
      if (reusing) FreeBlobChain(old_next);
      return first;
    }
    if (reusing && old_next == 0) reusing = false;
    const uint32_t next = reusing ? old_next : TakeBlock();
    block->SetNextBlock(next);
    previous = number;
    number = next;
  }
}

std::vector<uint8_t> TBlobFile::ReadBlob(uint32_t first_block) {
  std::vector<uint8_t> bytes;
  if (first_block == 0) return bytes;
  const auto last = uint32_t(std::max(GetLastSlot(), 0));
  const auto area = uint64_t(GetItemSize());
  uint64_t size = 0;
  uint32_t visited = 0;
  for (uint32_t number = first_block; number != 0;) {
    // A chain cannot have more blocks than the file, so a higher count means that the links run in
    // a circle.
    if (++visited > last) RaiseBuffersCorrupt();
    TBlock* block = PinBlock(number);
    TBufferPin pin(block);
    if (visited == 1) {
      size = block->GetBlobSize();
      // More bytes than the whole file holds cannot be one chain's.
      if (size > uint64_t(last) * area) RaiseBuffersCorrupt();
      bytes.reserve(size_t(size));
    }
    const uint32_t length = block->GetDataLength();
    if (bytes.size() + length > size) RaiseBuffersCorrupt();
    const size_t at = bytes.size();
    bytes.resize(at + length);
    block->ReadData(0, length, bytes.data() + at);
    number = block->GetNextBlock();
  }
  // Longer chains were refused inside the loop; this catches one that ended too early.
  if (bytes.size() != size) RaiseBuffersCorrupt();
  return bytes;
}

void TBlobFile::FreeBlobChain(uint32_t first_block) {
  uint32_t visited = 0;
  for (uint32_t number = first_block; number != 0;) {
    if (++visited > uint32_t(std::max(GetLastSlot(), 0))) RaiseBuffersCorrupt();
    TBlock* block = PinBlock(number);
    TBufferPin pin(block);
    // The link must be read first, because the next line reuses it for the free list. Freeing the
    // chain 4, 7 with 9 as the free head leaves 7, 4, 9, so 7 is taken first.
    const uint32_t next = block->GetNextBlock();
    block->SetNextBlock(U32(chained_header::kFirstFree));
    SetFirstFreeItem(number);
    number = next;
  }
}

}  // namespace tavrix
