// TBlobWriteUndo: block images and buffer states taken before a record write changed them.
#include "engine/cursor/blob_write_undo.h"

namespace tavrix {

// Must run before the write changes anything: it records the head of the free chain and the number
// the next appended block would get. Blocks from that number on are new in this write.
TBlobWriteUndo::TBlobWriteUndo(TBlobFile& file)
    : file_(&file), first_free_(file.GetFirstFreeBlock()), next_block_(file.GetNextItem()) {}

void TBlobWriteUndo::Restart(TBlobFile& file) {
  Clear();
  file_ = &file;
  first_free_ = file.GetFirstFreeBlock();
  next_block_ = file.GetNextItem();
}

// The recorded free chain head and next block number stay as they were; a new write needs Restart
// to take them afresh.
void TBlobWriteUndo::Clear() {
  noted_.clear();
  images_.clear();
  buffers_.clear();
}

void TBlobWriteUndo::BlockTouched(const TBlock& block) {
  const auto number = uint32_t(block.Number());
  // A block the write appended has no earlier content: Undo frees it without an image.
  if (number >= next_block_ || !noted_.insert(number).second) return;
  std::unique_ptr<TBuffer> image = file_->NewBuffer();
  image->SetSize(block.Size());
  image->Assign(block);
  images_.push_back(std::move(image));
}

void TBlobWriteUndo::BufferSaved(TBlobBuffer& buffer) {
  // Only the first state counts; a second note would hold values the write may already have
  // changed.
  for (const TBufferState& state : buffers_)
    if (state.Buffer == &buffer) return;
  buffers_.push_back({&buffer, buffer.FirstBlock, buffer.Revision, buffer.Modified});
}

void TBlobWriteUndo::Undo() {
  for (const TBufferState& state : buffers_) {
    state.Buffer->FirstBlock = state.FirstBlock;
    state.Buffer->Revision = state.Revision;
    state.Buffer->Modified = state.Modified;
  }
  buffers_.clear();
  const auto pin = [&](uint32_t number) {
    TBuffer* buffer = nullptr;
    if (!file_->GetBuffer(nullptr, 0, int32_t(number), false, kReadNoDirection, buffer) || !buffer)
      file_->RaiseBuffersCorrupt();
    return static_cast<TBlock*>(buffer);
  };
  for (auto image = images_.rbegin(); image != images_.rend(); ++image) {
    const auto number = uint32_t((*image)->Number());
    if (number >= next_block_) continue;
    TBlock* block = pin(number);
    TBufferPin held(block);
    block->SetSize((*image)->Size());
    block->Assign(**image);
    block->SetDirty();
  }
  // A head equal to next_block_ means no block was free, which is stored as 0. This comes before
  // the loop below, which pushes the appended blocks onto the restored chain.
  file_->SetFirstFreeBlock(first_free_ == next_block_ ? 0 : first_free_);
  // Blocks appended by the write stay in the file as free blocks.
  for (uint32_t number = next_block_; number < file_->GetNextItem(); ++number) {
    TBlock* block = pin(number);
    TBufferPin held(block);
    block->Clear(0);
    const uint32_t first = file_->GetFirstFreeBlock();
    // With next_block_ 8, two blocks appended and nothing free before, 8 links to 0 and 9 links to
    // 8, so the chain runs 9, 8, end.
    block->SetNextBlock(first == file_->GetNextItem() ? 0 : first);
    block->SetDirty();
    file_->SetFirstFreeBlock(number);
  }
  images_.clear();
  noted_.clear();
}

}  // namespace tavrix
