// TDataCursor: BLOB contents as chains of blocks in the table's BLOB file.
//
// Every block of a chain carries the revision its record's field names; the first block also
// carries the stored size (after compression). A reader that meets another revision knows
// the BLOB was rewritten under it. Rewriting reuses the chain block by block, takes further
// blocks from the free list (or appends them) and frees the surplus; freed blocks are stamped
// with the new revision, so a reader still holding the old one sees the change. Changed
// blocks are noted in the record write's journal (blob_undo_) before their first change.
#include <algorithm>
#include <set>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

// Unpins the block it holds when it goes or takes another.
class THeldBlock {
 public:
  THeldBlock() = default;
  ~THeldBlock() { Reset(nullptr); }
  THeldBlock(const THeldBlock&) = delete;
  THeldBlock& operator=(const THeldBlock&) = delete;
  TBlock* get() const { return block_; }
  TBlock* operator->() const { return block_; }
  TBlock& operator*() const { return *block_; }
  void Reset(TBlock* block) {
    TCursorStorage::ReleaseBlobBlockBuffer(block_);
    block_ = block;
  }
  // Hands the pinned block over to another holder.
  TBlock* Take() { return std::exchange(block_, nullptr); }

 private:
  TBlock* block_ = nullptr;
};

uint32_t BlocksFor(uint64_t bytes, uint32_t data_size) {
  return data_size == 0 ? 0 : uint32_t((bytes + data_size - 1) / data_size);
}

}  // namespace

TBlock* TDataCursor::ChainBlock(uint32_t number, uint32_t expected, bool& changed) {
  changed = false;
  if (number < 1 || number > GetBlobBlockCount()) RaiseError(TAVRIX_MEMOCORRUPT);
  TBlock* block = nullptr;
  if (!ReadBlobBlockBuffer(number, expected > 1, block, expected)) {
    changed = true;
    return nullptr;
  }
  // Another holder has it: the chain runs back into a block still in use.
  if (block->PinCount() > 1) {
    ReleaseBlobBlockBuffer(block);
    RaiseError(TAVRIX_MEMOCORRUPT);
  }
  return block;
}

TBlock* TDataCursor::NewChainBlock() {
  const uint32_t number = GetFirstFreeBlock();
  TBlock* block = nullptr;
  if (number != GetBlobBlockCount() + 1 && number > GetBlobBlockCount()) RaiseError(TAVRIX_MEMOCORRUPT);
  if (!ReadBlobBlockBuffer(number, false, block, 0) && !ReadBlobBlockBuffer(number, false, block, 0))
    RaiseError(TAVRIX_MEMOCORRUPT);
  if (block->PinCount() > 1) {
    ReleaseBlobBlockBuffer(block);
    RaiseError(TAVRIX_MEMOCORRUPT);
  }
  if (blob_undo_) blob_undo_->BlockTouched(*block);
  SetFirstFreeBlock(block->GetNextBlock());
  block->Clear(0);
  block->SetDirty();
  return block;
}

TDataCursor::TChainRead TDataCursor::ReadChainBytes(uint32_t first, uint32_t revision, std::vector<uint8_t>& data,
                                                   bool linked_back) {
  const uint32_t data_size = GetBlobBlockDataSize();
  THeldBlock block;
  bool changed = false;
  // A BLOB that starts right after the one read last: the BLOBs are read in the order they lie
  // in the file (a walk of a table optimize wrote), and the blocks after its first come along.
  uint32_t at = first;
  const bool in_file_order = blob_chain_end_ != 0 && at == blob_chain_end_ + 1;
  block.Reset(ChainBlock(at, in_file_order ? UINT32_MAX : 0, changed));
  if (changed) return TChainRead::Changed;
  if (block->GetBlobRevision() != revision) return TChainRead::Rewritten;
  const uint64_t size = block->GetBlobSize();
  // A size no chain of this file can hold is damage, not a BLOB.
  if (size > uint64_t(GetBlobBlockCount()) * data_size || size > uint64_t(INT32_MAX))
    RaiseError(TAVRIX_MEMOCORRUPT);
  data.resize(size_t(size));
  uint64_t read = 0;
  // A chain met again is damage. Each block of a sound chain names the one before it, so
  // a walk that checks those links cannot meet a block twice; the set serves all others.
  std::set<uint32_t> visited;
  if (!linked_back) visited.insert(first);
  uint32_t previous = 0;
  for (;;) {
    if (block->GetBlobRevision() != revision) return TChainRead::Rewritten;
    if (linked_back && block->GetPrevBlock() != previous) return TChainRead::Unlinked;
    const auto want = uint32_t(std::min<uint64_t>(data_size, size - read));
    const uint32_t got = block->ReadData(0, want, data.data() + read);
    read += got;
    if (got < want || read == size || block->GetNextBlock() == 0) break;
    const uint32_t next = block->GetNextBlock();
    if (!linked_back && !visited.insert(next).second) RaiseError(TAVRIX_MEMOCORRUPT);
    block.Reset(nullptr);
    block.Reset(ChainBlock(next, BlocksFor(size - read, data_size), changed));
    if (changed) return TChainRead::Changed;
    previous = at;
    at = next;
  }
  block.Reset(nullptr);
  blob_chain_end_ = at;
  if (read < size) RaiseError(TAVRIX_ENDOFBLOB);
  return TChainRead::Read;
}

void TDataCursor::ReadBlobBlocks(TBlobBuffer& buffer, bool& mismatch) {
  mismatch = false;
  buffer.Data().clear();
  if (buffer.FirstBlock == 0) {
    buffer.Modified = false;
    return;
  }
  const TChainRead read = ReadChainBytes(uint32_t(buffer.FirstBlock), buffer.Revision, buffer.Data(), false);
  if (read == TChainRead::Rewritten) {
    // The next attempt reads under the read lock and sees the current state.
    ReadLockTable();
  }
  if (read != TChainRead::Read) {
    mismatch = true;
    return;
  }
  buffer.Modified = false;
  buffer.DecompressData();
}

void TDataCursor::WriteBlobBlocks(TBlobBuffer& buffer) {
  if (buffer.Size() <= 0) return;
  // The buffer keeps its plain content: it stays open after the record is posted.
  std::vector<uint8_t> compressed;
  std::span<const uint8_t> content = buffer.Data();
  if (buffer.Field.Compression() > 0) {
    compressed = Engine().Compress(content, buffer.Field.Compression());
    content = compressed;
  }
  const uint32_t data_size = GetBlobBlockDataSize();
  const auto total = uint32_t(content.size());
  if (buffer.FirstBlock == 0) {
    WriteNewBlobChain(content, buffer.Revision, buffer.FirstBlock);
    buffer.Modified = false;
    return;
  }
  THeldBlock block;
  bool changed = false;
  TBlock* first = ChainBlock(uint32_t(buffer.FirstBlock), 0, changed);
  if (changed) first = ChainBlock(uint32_t(buffer.FirstBlock), 0, changed);
  if (changed) RaiseError(TAVRIX_MEMOCORRUPT);
  block.Reset(first);
  if (blob_undo_) blob_undo_->BlockTouched(*block);
  const uint64_t old_size = block->GetBlobSize();
  bool reusing = true;
  block->SetBlobRevision(buffer.Revision);
  block->SetBlobSize(total);
  block->SetPrevBlock(0);
  const uint32_t old_blocks = BlocksFor(old_size, data_size);
  uint32_t used = 1;
  std::set<uint32_t> visited{uint32_t(buffer.FirstBlock)};
  uint32_t written = 0;
  for (;;) {
    const uint32_t count = std::min(data_size, total - written);
    written += block->WriteData(0, count, content.data() + written);
    block->SetDataLength(uint16_t(count));
    if (written == total || count == 0) break;
    const uint32_t next = reusing ? block->GetNextBlock() : 0;
    THeldBlock following;
    if (next != 0) {
      if (!visited.insert(next).second) RaiseError(TAVRIX_MEMOCORRUPT);
      following.Reset(ChainBlock(next, old_blocks > used ? old_blocks - used : 1, changed));
      if (changed) RaiseError(TAVRIX_MEMOCORRUPT);
      if (blob_undo_) blob_undo_->BlockTouched(*following);
      ++used;
    } else {
      reusing = false;
      following.Reset(NewChainBlock());
      visited.insert(uint32_t(following->Number()));
    }
    block->SetNextBlock(uint32_t(following->Number()));
    following->SetPrevBlock(uint32_t(block->Number()));
    following->SetBlobRevision(buffer.Revision);
    following->SetBlobSize(0);
    block.Reset(following.Take());
  }
  if (written < total) RaiseError(TAVRIX_ENDOFBLOB);
  const uint32_t rest = reusing ? block->GetNextBlock() : 0;
  if (rest != 0) {
    if (visited.count(rest) != 0) RaiseError(TAVRIX_MEMOCORRUPT);
    FreeBlobChain(buffer, rest, old_blocks > used ? old_blocks - used : 1);
  }
  block->SetNextBlock(0);
  buffer.Modified = false;
}

void TDataCursor::WriteNewBlobChain(std::span<const uint8_t> content, uint32_t revision, int32_t& first_block) {
  const uint32_t data_size = GetBlobBlockDataSize();
  const auto total = uint32_t(content.size());
  THeldBlock block;
  block.Reset(NewChainBlock());
  first_block = block->Number();
  block->SetBlobSize(total);
  uint32_t previous = 0;
  uint32_t written = 0;
  for (;;) {
    block->SetBlobRevision(revision);
    block->SetPrevBlock(previous);
    const uint32_t count = std::min(data_size, total - written);
    written += block->WriteData(0, count, content.data() + written);
    block->SetDataLength(uint16_t(count));
    if (written == total || count == 0) break;
    THeldBlock following;
    following.Reset(NewChainBlock());
    block->SetNextBlock(uint32_t(following->Number()));
    previous = uint32_t(block->Number());
    block.Reset(following.Take());
  }
  if (written < total) RaiseError(TAVRIX_ENDOFBLOB);
  block->SetNextBlock(0);
}

void TDataCursor::FreeBlobBlocks(TBlobBuffer& buffer) {
  if (buffer.FirstBlock == 0) return;
  THeldBlock first;
  bool changed = false;
  first.Reset(ChainBlock(uint32_t(buffer.FirstBlock), 0, changed));
  if (changed) RaiseError(TAVRIX_MEMOCORRUPT);
  const uint32_t blocks = BlocksFor(first->GetBlobSize(), GetBlobBlockDataSize());
  first.Reset(nullptr);
  FreeBlobChain(buffer, uint32_t(buffer.FirstBlock), blocks);
  buffer.FirstBlock = 0;
}

void TDataCursor::FreeBlobChain(TBlobBuffer& buffer, uint32_t first, uint32_t expected) {
  uint32_t hint = std::max<uint32_t>(expected > 0 ? expected - 1 : 0, 1);
  THeldBlock block;
  bool changed = false;
  block.Reset(ChainBlock(first, hint, changed));
  if (changed) RaiseError(TAVRIX_MEMOCORRUPT);
  if (blob_undo_) blob_undo_->BlockTouched(*block);
  block->SetBlobRevision(buffer.Revision);
  std::set<uint32_t> visited{first};
  while (block->GetNextBlock() != 0) {
    const uint32_t next = block->GetNextBlock();
    if (next > GetBlobBlockCount() || !visited.insert(next).second) RaiseError(TAVRIX_MEMOCORRUPT);
    THeldBlock following;
    following.Reset(ChainBlock(next, hint, changed));
    if (changed) RaiseError(TAVRIX_MEMOCORRUPT);
    if (blob_undo_) blob_undo_->BlockTouched(*following);
    following->SetBlobRevision(buffer.Revision);
    FreeBlobBlock(*block);
    hint = std::max<uint32_t>(hint - 1, 1);
    block.Reset(following.Take());
  }
  FreeBlobBlock(*block);
}

}  // namespace tavrix
