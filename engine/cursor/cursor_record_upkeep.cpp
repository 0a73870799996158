// TDataCursor: the BLOBs of a record being written (its full-text words: cursor_text_index.cpp).
//
// BLOBs: a post gives the record's modified BLOBs new revisions, writes their chains and puts
// their block numbers into the stored record. Only the BLOBs the record itself refers to are
// written. The chain writes are noted in a journal until the record write ends: kept when it
// succeeds, undone in the caches when it fails, so that the BLOBs are as they were and the
// open buffers can be stored again by a retry.
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

void TDataCursor::AssignBlobRevisions(std::span<uint8_t> record, bool table_field) {
  ForEachBlobField(table_field, [&](const TFieldDefinition& field) {
    TBlobBuffer* buffer = RecordBlob(field, record);
    TCopiedBlob* copy = buffer ? nullptr : CopiedBlob(field.Offset());
    if (copy) {
      copy->Revision = AllocateBlobRevision();
      SetBlobRevision(record, field.Offset(), copy->Revision);
      return;
    }
    if (!buffer || !buffer->Modified || buffer->OpenMode == kBlobTriggerRead) return;
    if (blob_undo_) blob_undo_->BufferSaved(*buffer);
    buffer->Revision = AllocateBlobRevision();
    SetBlobRevision(record, field.Offset(), buffer->Revision);
  });
}

bool TDataCursor::SaveModifiedBlobs(std::span<const uint8_t> record, bool table_field) {
  bool any = false;
  int32_t slot = 0;
  ForEachBlobField(table_field, [&](const TFieldDefinition& field) {
    TBlobBuffer* buffer = RecordBlob(field, record);
    TCopiedBlob* copy = buffer ? nullptr : CopiedBlob(field.Offset());
    if (copy) {
      WriteNewBlobChain(copy->Stored, copy->Revision, copy->FirstBlock);
      any = true;
      return;
    }
    if (!buffer || !buffer->Modified || buffer->OpenMode == kBlobTriggerRead) return;
    // All BLOBs stored together belong to one record.
    if (slot != 0 && buffer->Slot != slot) RaiseError(TAVRIX_MEMOCORRUPT);
    slot = buffer->Slot;
    if (blob_undo_) blob_undo_->BufferSaved(*buffer);
    if (buffer->Size() <= 0)
      FreeBlobBlocks(*buffer);
    else
      WriteBlobBlocks(*buffer);
    buffer->Modified = false;
    any = true;
  });
  return any;
}

void TDataCursor::StoreBlobHandles(std::span<uint8_t> record, bool table_field) {
  ForEachBlobField(table_field, [&](const TFieldDefinition& field) {
    const TBlobBuffer* buffer = RecordBlob(field, record);
    const TCopiedBlob* copy = buffer ? nullptr : CopiedBlob(field.Offset());
    if ((!buffer || buffer->OpenMode == kBlobTriggerRead) && !copy) return;
    const int32_t first = copy ? copy->FirstBlock : buffer->FirstBlock;
    uint8_t* at = record.data() + field.Offset();
    at[0] = first != 0 ? 1 : 0;
    StoreLE32(at + 1, uint32_t(first));
    SetBlobRevision(record, field.Offset(), copy ? copy->Revision : buffer->Revision);
  });
}

bool TDataCursor::SaveRecordBlobs(std::span<uint8_t> record, bool) {
  // A record refers to its modified BLOBs through handles of open ones: with none open or
  // copied the write changes no block, and EndBlobWrites has no block undo to keep or run.
  if (open_blobs_.empty() && copied_blobs_.empty()) return false;
  if (spare_blob_undo_) {
    blob_undo_ = std::move(spare_blob_undo_);
    blob_undo_->Restart(Blob());
  } else {
    blob_undo_ = std::make_unique<TBlobWriteUndo>(Blob());
  }
  AssignBlobRevisions(record, true);
  const bool written = SaveModifiedBlobs(record, true);
  StoreBlobHandles(record, true);
  return written;
}

void TDataCursor::EndBlobWrites(bool keep) {
  std::unique_ptr<TBlobWriteUndo> undo = std::move(blob_undo_);
  // Internal BLOBs (those a delete emptied) belong to the write and end with it.
  try {
    if (undo && !keep) undo->Undo();
    if (undo && keep) RefreshTextOriginals();
  } catch (...) {
    FreeAllBlobs(false);
    throw;
  }
  FreeAllBlobs(false);
  if (undo) {
    undo->Clear();
    spare_blob_undo_ = std::move(undo);
  }
}

void TDataCursor::FreeEditedBlobs() {
  for (auto i = int32_t(open_blobs_.size()) - 1; i >= 0; --i) {
    const TBlobBuffer& buffer = *open_blobs_[size_t(i)].Buffer;
    if (buffer.Modified && buffer.ModeFlag == 0) FreeOpenBlobAt(i);
  }
}

}  // namespace tavrix
