// TDataCursor: opening, reading, writing and freeing BLOB fields of record buffers.
//
// While a field is open its record buffer holds the negated handle of the field's
// TBlobBuffer (the has-value byte is set only when the BLOB has bytes); the open list holds
// at most 128 buffers. Handles are numbered from 1 and never reused while a buffer with the
// same number is open, so a stale handle in a copied record buffer is refused, never taken
// for another BLOB.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

constexpr size_t kMaxOpenBlobs = 128;

int32_t FieldValue(const TFieldDefinition& field, std::span<const uint8_t> record) {
  return int32_t(LoadLE32(record.data() + field.Offset() + 1));
}

bool IsInternal(const TBlobBuffer& buffer) { return buffer.ModeFlag != 0; }

}  // namespace

const TFieldDefinition& TDataCursor::BlobFieldDef(int32_t field, bool table_field) const {
  const TFieldDefinition* def = table_field ? GetTableFieldDef(field) : &GetFieldDef(field);
  if (!def) Errors().Raise(TAVRIX_OUTOFRANGE, std::to_string(field));
  if (def->Type() != FLD_BLOB) Errors().Raise(TAVRIX_NOTABLOB, def->Name());
  return *def;
}

std::vector<const TFieldDefinition*> TDataCursor::BlobFields(bool table_field) const {
  std::vector<const TFieldDefinition*> fields;
  ForEachBlobField(table_field, [&](const TFieldDefinition& field) { fields.push_back(&field); });
  return fields;
}

bool TDataCursor::FindOpenBlob(const TBlobBuffer* buffer, int32_t& position) const {
  for (size_t i = 0; i < open_blobs_.size(); ++i) {
    if (open_blobs_[i].Buffer.get() == buffer) {
      position = int32_t(i);
      return true;
    }
  }
  position = -1;
  return false;
}

TBlobBuffer& TDataCursor::CheckBlobHandle(int32_t value, int32_t& position) {
  if (value < 0 && value != INT32_MIN) {
    for (size_t i = 0; i < open_blobs_.size(); ++i) {
      if (open_blobs_[i].Handle == -value) {
        position = int32_t(i);
        return *open_blobs_[i].Buffer;
      }
    }
  }
  position = -1;
  RaiseError(TAVRIX_INVALIDBLOBHANDLE);
}

TBlobBuffer* TDataCursor::RecordBlob(const TFieldDefinition& field, std::span<const uint8_t> record,
                                     int32_t* position) {
  const int32_t value = FieldValue(field, record);
  if (value >= 0 || value == INT32_MIN) return nullptr;
  for (size_t i = 0; i < open_blobs_.size(); ++i) {
    if (open_blobs_[i].Handle != -value) continue;
    if (position) *position = int32_t(i);
    return open_blobs_[i].Buffer.get();
  }
  return nullptr;
}

void TDataCursor::WriteBlobReference(const TFieldDefinition& field, std::span<uint8_t> record,
                                     const TBlobBuffer& buffer) {
  int32_t position = -1;
  FindOpenBlob(&buffer, position);
  uint8_t* at = record.data() + field.Offset();
  at[0] = buffer.Size() > 0 ? 1 : 0;
  StoreLE32(at + 1, uint32_t(-open_blobs_[size_t(position)].Handle));
}

void TDataCursor::FreeOpenBlobAt(int32_t position) { open_blobs_.erase(open_blobs_.begin() + position); }

void TDataCursor::DropBlobReference(const TFieldDefinition& field, std::span<uint8_t> record, int32_t position) {
  TBlobBuffer& buffer = *open_blobs_[size_t(position)].Buffer;
  buffer.Release();
  if (buffer.RefCount() > 0) return;
  uint8_t* at = record.data() + field.Offset();
  at[0] = buffer.FirstBlock != 0 ? 1 : 0;
  StoreLE32(at + 1, uint32_t(buffer.FirstBlock));
  // The revision goes back with the block number, so the record names the chain it holds.
  SetBlobRevision(record, field.Offset(), buffer.Revision);
  FreeOpenBlobAt(position);
}

// ---- open and free ----

int32_t TDataCursor::OpenBlob(int32_t field, std::span<uint8_t> record, bool, bool internal, bool table_field,
                              uint8_t mode) {
  return OpenBlobField(BlobFieldDef(field, table_field), record, internal, mode);
}

int32_t TDataCursor::OpenBlobField(const TFieldDefinition& def, std::span<uint8_t> record, bool internal,
                                   uint8_t mode, bool prepare) {
  // A read lock the caller holds stays held.
  const bool was_locked = read_locked_;
  int32_t size = 0;
  try {
    if (prepare) PrepareRead();
    size = OpenBlobLocked(def, record, internal, mode);
  } catch (...) {
    if (!was_locked) ReadUnlockTable();
    throw;
  }
  if (!was_locked) ReadUnlockTable();
  return size;
}

int32_t TDataCursor::OpenBlobLocked(const TFieldDefinition& field, std::span<uint8_t> record, bool internal,
                                    uint8_t mode) {
  const int32_t value = FieldValue(field, record);
  if (value < 0) {
    TBlobBuffer* open = RecordBlob(field, record);
    if (!open) RaiseError(TAVRIX_INVALIDBLOBOFFSET);
    if (mode == kBlobReadWrite && IsInternal(*open) && !internal)
      open->ModeFlag = 0;
    else
      open->AddRef();
    return open->Size();
  }
  if (open_blobs_.size() >= kMaxOpenBlobs) RaiseError(TAVRIX_OPENBLOBLIMIT);

  auto buffer = std::make_unique<TBlobBuffer>(this, Engine());
  buffer->Field = field;
  buffer->FirstBlock = value;
  buffer->Slot = int32_t(GetRecordHeaderNumber(record));
  buffer->OpenMode = mode;
  buffer->ModeFlag = internal ? 1 : 0;
  buffer->Revision = GetBlobRevision(record, field.Offset());
  bool mismatch = false;
  ReadBlobBlocks(*buffer, mismatch);
  if (mismatch) {
    // Someone rewrote the BLOB since the record was read: follow the record as it is now.
    const uint32_t slot = GetRecordHeaderNumber(record);
    bool same_record = false;
    if (slot >= 1 && slot <= GetRecordSlotCount()) {
      TRecord* stored = nullptr;
      if (!ReadRecordBuffer(slot, kReadNoDirection, false, stored, false) &&
          !ReadRecordBuffer(slot, kReadNoDirection, false, stored, false))
        RaiseError(TAVRIX_MEMOCORRUPT);
      const std::span<const uint8_t> bytes = stored->Data();
      same_record = GetRecordStatus(bytes) != kSlotFree && GetRecordID(bytes) == GetRecordID(record);
      if (same_record) {
        std::memcpy(record.data() + field.Offset() + 1, bytes.data() + field.Offset() + 1, 8);
        buffer->FirstBlock = FieldValue(field, bytes);
        buffer->Revision = GetBlobRevision(bytes, field.Offset());
      }
      ReleaseRecordBuffer(stored);
    }
    if (!same_record) RaiseError(TAVRIX_KEYORRECDELETED);
    ReadBlobBlocks(*buffer, mismatch);
    if (mismatch) RaiseError(TAVRIX_MEMOCORRUPT);
  }
  buffer->AddRef();
  // The full-text upkeep replaces the words of the content as opened by those of the new one.
  if (IsTextIndexedField(field.Number())) buffer->KeepOriginal();
  last_blob_handle_ = last_blob_handle_ == INT32_MAX ? 1 : last_blob_handle_ + 1;
  const int32_t size = buffer->Size();
  open_blobs_.push_back({last_blob_handle_, std::move(buffer)});
  WriteBlobReference(field, record, *open_blobs_.back().Buffer);
  return size;
}

void TDataCursor::TakeStoredBlobReference(int32_t field, std::span<uint8_t> record, bool table_field) {
  const TFieldDefinition& def = BlobFieldDef(field, table_field);
  const int32_t value = FieldValue(def, record);
  if (value < 0 && value != INT32_MIN) return;
  // The has-value byte, the first block and the revision.
  std::array<uint8_t, 9> reference{};
  if (def.Offset() + reference.size() > record.size()) RaiseError(TAVRIX_INVALIDBLOBHANDLE);
  const uint32_t slot = GetRecordHeaderNumber(record);
  // A record that names no BLOB (a new one among them) keeps naming none.
  const bool names_blocks = record[def.Offset()] != 0 && value != 0;
  UnderReadPreparation([&] {
    if (!names_blocks || slot < 1 || slot > GetRecordSlotCount()) return;
    TRecord* stored = nullptr;
    if (!ReadRecordBuffer(slot, kReadNoDirection, false, stored, false) &&
        !ReadRecordBuffer(slot, kReadNoDirection, false, stored, false))
      RaiseError(TAVRIX_MEMOCORRUPT);
    const std::span<const uint8_t> bytes = stored->Data();
    if (GetRecordStatus(bytes) != kSlotFree && GetRecordID(bytes) == GetRecordID(record))
      std::memcpy(reference.data(), bytes.data() + def.Offset(), reference.size());
    ReleaseRecordBuffer(stored);
  });
  std::memcpy(record.data() + def.Offset(), reference.data(), reference.size());
}

void TDataCursor::FreeBlob(int32_t field, std::span<uint8_t> record, bool, bool table_field) {
  const TFieldDefinition& def = BlobFieldDef(field, table_field);
  int32_t position = -1;
  CheckBlobHandle(FieldValue(def, record), position);
  DropBlobReference(def, record, position);
}

// ---- reads and writes in memory ----

TBlobBuffer& TDataCursor::OpenFieldBlob(int32_t field, std::span<const uint8_t> record, bool table_field) {
  const TFieldDefinition& def = BlobFieldDef(field, table_field);
  int32_t position = -1;
  return CheckBlobHandle(FieldValue(def, record), position);
}

uint32_t TDataCursor::GetBlob(int32_t field, std::span<const uint8_t> record, bool table_field, uint32_t count,
                              uint8_t* destination, uint32_t offset) {
  const TBlobBuffer& buffer = OpenFieldBlob(field, record, table_field);
  const auto size = uint64_t(buffer.Size());
  uint32_t read = 0;
  if (uint64_t(offset) + count <= size)
    read = count;
  else if (offset < size)
    read = uint32_t(size - offset);
  if (read > 0) std::memcpy(destination, buffer.Data().data() + offset, read);
  return read;
}

void TDataCursor::PutBlob(int32_t field, std::span<uint8_t> record, bool table_field, uint32_t count,
                          const uint8_t* source, uint32_t offset) {
  TBlobBuffer& buffer = OpenFieldBlob(field, record, table_field);
  if (buffer.OpenMode != kBlobReadWrite) return;
  const uint64_t end = uint64_t(offset) + count;
  if (end > uint64_t(INT32_MAX)) RaiseError(TAVRIX_INVALIDBLOBLEN);
  buffer.Modified = true;
  if (end > uint64_t(buffer.Size())) buffer.SetSize(int32_t(end));
  if (count > 0) std::memcpy(buffer.Data().data() + offset, source, count);
  WriteBlobReference(BlobFieldDef(field, table_field), record, buffer);
}

TDataCursor::TCopiedBlob* TDataCursor::CopiedBlob(uint16_t offset) {
  for (TCopiedBlob& copy : copied_blobs_)
    if (copy.Offset == offset) return &copy;
  return nullptr;
}

bool TDataCursor::CopyStoredBlob(TDataCursor& source, int32_t source_field, std::span<const uint8_t> from,
                                 int32_t field, std::span<uint8_t> to) {
  const TFieldDefinition& stored = source.BlobFieldDef(source_field, false);
  const TFieldDefinition& def = BlobFieldDef(field, false);
  if (stored.Compression() != def.Compression() || CopiedBlob(def.Offset())) return false;
  const int32_t first = FieldValue(stored, from);
  if (from[stored.Offset()] == 0 || first <= 0) return false;
  TCopiedBlob copy;
  copy.Offset = def.Offset();
  const bool was_locked = source.read_locked_;
  TChainRead read = TChainRead::Changed;
  try {
    source.PrepareRead();
    read = source.ReadChainBytes(uint32_t(first), GetBlobRevision(from, stored.Offset()), copy.Stored, true);
  } catch (...) {
    if (!was_locked) source.ReadUnlockTable();
    throw;
  }
  if (!was_locked) source.ReadUnlockTable();
  if (read != TChainRead::Read || copy.Stored.empty()) return false;
  // Expanded as an open expands it: a damaged stream stops the copy with the open's error,
  // and a full-text index takes the copy's words from the expanded bytes.
  if (def.Compression() > 0) copy.Plain = Engine().Decompress(copy.Stored);
  // The field has a value and names no block until the append stores the chain.
  to[def.Offset()] = 1;
  StoreLE32(to.data() + def.Offset() + 1, 0);
  copied_blobs_.push_back(std::move(copy));
  return true;
}

std::vector<uint8_t> TDataCursor::ReadBlobContent(int32_t field, std::span<uint8_t> record, bool table_field) {
  const int32_t size = OpenBlob(field, record, false, true, table_field, kBlobRead);
  std::vector<uint8_t> content(size_t(std::max(size, 0)));
  try {
    if (!content.empty()) GetBlob(field, record, table_field, uint32_t(content.size()), content.data(), 0);
  } catch (...) {
    FreeBlob(field, record, true, table_field);
    throw;
  }
  FreeBlob(field, record, true, table_field);
  return content;
}

void TDataCursor::WriteBlobContent(int32_t field, std::span<uint8_t> record, bool table_field,
                                   std::span<const uint8_t> content) {
  OpenBlob(field, record, false, false, table_field, kBlobReadWrite);
  TruncateBlob(field, record, table_field, 0);
  if (!content.empty()) PutBlob(field, record, table_field, uint32_t(content.size()), content.data(), 0);
}

void TDataCursor::TruncateBlob(int32_t field, std::span<uint8_t> record, bool table_field, uint32_t size) {
  TBlobBuffer& buffer = OpenFieldBlob(field, record, table_field);
  if (buffer.OpenMode != kBlobReadWrite) return;
  if (size > uint32_t(INT32_MAX)) RaiseError(TAVRIX_INVALIDBLOBLEN);
  buffer.Modified = true;
  buffer.SetSize(int32_t(size));
  WriteBlobReference(BlobFieldDef(field, table_field), record, buffer);
}

int32_t TDataCursor::GetBlobSize(int32_t field, std::span<const uint8_t> record, bool table_field) {
  return OpenFieldBlob(field, record, table_field).Size();
}

// ---- whole records ----

void TDataCursor::FreeAllBlobs(bool all, bool) {
  for (auto i = int32_t(open_blobs_.size()) - 1; i >= 0; --i)
    if (all || IsInternal(*open_blobs_[size_t(i)].Buffer)) FreeOpenBlobAt(i);
}

void TDataCursor::FreeRecordBlobs(std::span<uint8_t> record) {
  // An open BLOB of size 0 has no has-value byte set; its handle alone says it is open.
  if (open_blobs_.empty()) return;
  ForEachBlobField(false, [&](const TFieldDefinition& field) {
    int32_t position = -1;
    const TBlobBuffer* buffer = RecordBlob(field, record, &position);
    if (buffer && (!buffer->Modified || IsInternal(*buffer))) DropBlobReference(field, record, position);
  });
}

void TDataCursor::CloseRecordBlobs(std::span<uint8_t> record, bool table_field) {
  if (open_blobs_.empty()) return;
  ForEachBlobField(table_field, [&](const TFieldDefinition& field) {
    int32_t position = -1;
    if (RecordBlob(field, record, &position)) DropBlobReference(field, record, position);
  });
}

void TDataCursor::OpenAllBlobs(std::span<uint8_t> record, bool table_field) {
  for (const TFieldDefinition* field : BlobFields(table_field))
    OpenBlobField(*field, record, false, kBlobTriggerRead);
}

void TDataCursor::EmptyRecordBlobs(std::span<uint8_t> record, bool keep_unreadable) {
  // Under the record write's lock: a read lock taken on the way is not kept.
  for (const TFieldDefinition* field : BlobFields(true)) {
    try {
      OpenBlobField(*field, record, true, kBlobReadWrite, false);
    } catch (const ETavrixEngineError& failure) {
      // A damaged chain is not followed to free it: its links may lead into other BLOBs.
      if (!keep_unreadable || (failure.ErrorCode() != TAVRIX_MEMOCORRUPT && failure.ErrorCode() != TAVRIX_READERR))
        throw;
      // The record no longer names the chain, so that its freed slot refers to no block.
      record[field->Offset()] = 0;
      StoreLE32(record.data() + field->Offset() + 1, 0);
      continue;
    }
    TBlobBuffer* buffer = RecordBlob(*field, record);
    buffer->Modified = true;
    buffer->SetSize(0);
    WriteBlobReference(*field, record, *buffer);
  }
}

}  // namespace tavrix
