// TDataCursor: saving a table's records to a stream and loading a stream into a table (the
// layout is in table_stream.h).
//
// Loading never trusts a length in the block: the header, every field description, record
// header, has-value byte, value and BLOB length are checked against what is left of the
// block before they are read, and field sizes against the work buffer, so a cut or forged
// block is refused with an error and never read past its end.
#include "engine/cursor/maintenance/table_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/transfer_support.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

uint16_t TStreamReader::U16() {
  const uint16_t value = LoadLE16(block_.data() + position_);
  position_ += 2;
  return value;
}

uint32_t TStreamReader::U32() {
  const uint32_t value = LoadLE32(block_.data() + position_);
  position_ += 4;
  return value;
}

int64_t TStreamReader::I64() {
  const int64_t value = int64_t(LoadLE64(block_.data() + position_));
  position_ += 8;
  return value;
}

namespace {

// Room for any stored value and for the longest text a conversion writes.
constexpr size_t kValueBufferSize = 1024;

enum TStreamChange : uint8_t { scAppend = 0, scModify = 1, scDelete = 2 };

struct TStreamField {
  uint8_t Type = 0;
  uint16_t Size = 0;
  uint8_t Scale = 0;
  std::string Name;
  const TFieldDefinition* Target = nullptr;
  // The target's cursor field number (1-based).
  int32_t TargetNumber = 0;
};

// A BLOB value of a record in the block.
struct TStreamBlob {
  int32_t Field = 0;
  std::span<const uint8_t> Content;
  bool Null = false;
};

void PutU16(std::vector<uint8_t>& block, uint16_t value) {
  uint8_t bytes[2];
  StoreLE16(bytes, value);
  block.insert(block.end(), bytes, bytes + 2);
}

void PutU32(std::vector<uint8_t>& block, uint32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  block.insert(block.end(), bytes, bytes + 4);
}

// The cursor in natural order with its filters off for a whole-table pass, so that every slot
// is read and written; the index and the active filters come back on every exit, and the
// cursor is resynchronised (which rebuilds the filters' bitmaps).
class TNaturalOrderPass {
 public:
  TNaturalOrderPass(TDataCursor& cursor, bool active) : cursor_(cursor), index_(cursor.GetCurrentIndex()) {
    if (!active) return;
    for (int32_t i = 0; i < cursor_.GetFilterCount(); ++i)
      if (cursor_.GetFilter(i)->Active()) active_filters_.push_back(cursor_.GetFilter(i));
    cursor_.DeactivateAllFilters();
    cursor_.SelectIndex(kNaturalOrderIndex);
    cursor_.UpdateFilterState();
  }
  ~TNaturalOrderPass() {
    // Only filters the cursor still has (a callback may have dropped one).
    for (int32_t i = 0; i < cursor_.GetFilterCount(); ++i) {
      TFilter* filter = cursor_.GetFilter(i);
      if (std::find(active_filters_.begin(), active_filters_.end(), filter) != active_filters_.end())
        filter->Activate();
    }
    try {
      cursor_.SelectIndex(index_);
      cursor_.Resync();
    } catch (...) {
      // The pass's own error is the one to report.
    }
  }
  TNaturalOrderPass(const TNaturalOrderPass&) = delete;
  TNaturalOrderPass& operator=(const TNaturalOrderPass&) = delete;

 private:
  TDataCursor& cursor_;
  uint8_t index_;
  std::vector<TFilter*> active_filters_;
};

}  // namespace

// ---- saving ----

std::vector<uint8_t> TDataCursor::SaveToStream(uint8_t mode) {
  if (mode > 2) RaiseTransferError(*this, TAVRIX_SAVESTREAMERROR, "Invalid stream mode");
  std::vector<uint8_t> block;
  const TMD5Digest& digest = Engine().SignatureDigest();
  block.insert(block.end(), digest.begin(), digest.end());
  uint8_t version[8];
  StoreLE64(version, uint64_t(kStreamVersion));
  block.insert(block.end(), version, version + 8);
  PutU16(block, GetFieldCount());
  for (const TFieldDefinition& field : FieldDefinitions()) {
    block.push_back(field.Type());
    PutU16(block, field.StorageSize());
    block.push_back(field.Scale());
    const std::string name = field.Name();
    block.push_back(uint8_t(name.size()));
    block.insert(block.end(), name.begin(), name.end());
  }

  // A BLOB is read through a copy of the record, which its open changes.
  std::vector<uint8_t> blob_record;
  const auto put_record = [&](std::span<const uint8_t> record, uint32_t header_number, bool with_header) {
    const uint8_t status = GetRecordStatus(record);
    if (with_header) {
      PutU32(block, header_number);
      PutU32(block, GetRecordID(record));
      const TMD5Digest hash = GetRecordHash(record);
      block.insert(block.end(), hash.begin(), hash.end());
      block.push_back(status);
    }
    int32_t number = 0;
    for (const TFieldDefinition& field : FieldDefinitions()) {
      ++number;
      const uint8_t* at = record.data() + field.Offset();
      // A free slot's BLOB fields point at nothing that could be read.
      const bool has_value = at[0] != 0 && !(field.Type() == FLD_BLOB && status == kSlotFree);
      block.push_back(has_value ? 1 : 0);
      if (!has_value) continue;
      if (field.Type() == FLD_BLOB) {
        blob_record.assign(record.begin(), record.end());
        const std::vector<uint8_t> content = ReadBlobContent(number, blob_record, false);
        PutU32(block, uint32_t(content.size()));
        block.insert(block.end(), content.begin(), content.end());
        continue;
      }
      block.insert(block.end(), at + 1, at + 1 + field.StorageSize());
    }
  };

  TPercentProgress progress(*this);
  {
    TNaturalOrderPass pass(*this, mode == 2);
    if (mode == 2) {
      const uint32_t slots = GetRecordSlotCount();
      for (uint32_t slot = 1; slot <= slots; ++slot) {
        ReadRecordBySlot(slot);
        const std::span<const uint8_t> record = std::as_const(*this).GetRecordBuffer();
        if (GetRecordStatus(record) != 0) put_record(record, GetRecordHeaderNumber(record), true);
        progress.Report(slot, slots);
      }
    } else {
      const uint32_t total = GetRecordCount();
      SetToBegin();
      std::vector<uint8_t> record(GetRecordSize());
      for (uint32_t done = 1; GetNextRecord(record) == 0; ++done) {
        put_record(record, GetCurrentSlot(), mode == 1);
        progress.Report(done, total);
      }
    }
  }
  progress.Finish();
  return block;
}

// ---- loading ----

void TDataCursor::LoadFromStream(std::span<const uint8_t> block, uint8_t mode) {
  TPercentProgress progress(*this);
  if (block.empty()) {
    progress.Finish();
    return;
  }
  const auto fail = [&](const char* message, std::string_view field = {}) {
    RaiseTransferError(*this, TAVRIX_LOADSTREAMERROR, message, field);
  };
  if (mode > 2) fail("Invalid stream mode");

  TStreamReader in(block);
  TMD5Digest digest{};
  if (in.Has(digest.size())) std::memcpy(digest.data(), in.Bytes(digest.size()).data(), digest.size());
  if (in.Position() == 0 || !Engine().IsAcceptedSignatureDigest(digest)) fail("Invalid signature in stream data");
  if (!in.Has(8)) fail("Invalid engine version number in stream data");
  const int64_t version = in.I64();
  if (!in.Has(2)) fail("Invalid field count in stream data");
  const uint16_t field_count = in.U16();
  if (field_count > kMaxStreamFields) fail("Invalid field count in stream data");

  const bool wide_sizes = version >= kStreamWideSizeVersion;
  std::vector<TStreamField> fields(field_count);
  for (TStreamField& field : fields) {
    if (!in.Has(wide_sizes ? 5 : 4)) fail("Invalid field definitions in stream data");
    field.Type = in.U8();
    field.Size = wide_sizes ? in.U16() : in.U8();
    field.Scale = in.U8();
    const uint8_t length = in.U8();
    if (!in.Has(length)) fail("Invalid field definitions in stream data");
    const auto name = in.Bytes(length);
    field.Name.assign(name.begin(), name.end());
    // A value is read into the work buffer by its stated size: none may be larger than a
    // field can store.
    if (field.Type != FLD_BLOB && (field.Size == 0 || field.Size > kMaxStreamFieldSize))
      fail("Invalid field definitions in stream data", field.Name);
    field.Target = &FieldByName(field.Name);
    field.TargetNumber = int32_t(field.Target - FieldDefinitions().data()) + 1;
    progress.Report(in.Position(), in.Size());
  }
  if (in.AtEnd()) {
    progress.Finish();
    return;
  }

  const bool with_hash = version >= kStreamRecordHashVersion;
  const size_t header_size = 4 + 4 + (with_hash ? 16 : 0) + 1;
  std::vector<uint8_t> work(GetRecordSize());
  std::vector<uint8_t> current(GetRecordSize());
  std::vector<uint8_t> copy(GetRecordSize());
  std::vector<uint8_t> value(kValueBufferSize);
  // The BLOB values of the record read last, written into the work record when it is applied.
  std::vector<TStreamBlob> blobs;

  // One record's values into `work` (BLOB values into `blobs`); `skip` reads past them.
  const auto read_values = [&](bool skip) {
    blobs.clear();
    for (const TStreamField& field : fields) {
      if (in.AtEnd()) fail("Invalid NULL byte in stream data", field.Name);
      const TFieldDefinition& target = *field.Target;
      if (in.U8() != 1) {
        if (skip) continue;
        if (target.Type() == FLD_BLOB)
          blobs.push_back({field.TargetNumber, {}, true});
        else
          WriteFieldValue(target, work, true, false, nullptr);
        continue;
      }
      if (field.Type == FLD_BLOB || target.Type() == FLD_BLOB) {
        // A BLOB value is a length and its bytes: only a BLOB field can take it.
        if (field.Type != FLD_BLOB || target.Type() != FLD_BLOB) fail("Invalid data value in stream data", field.Name);
        if (!in.Has(4)) fail("Invalid BLOB field size in stream data", field.Name);
        const uint32_t length = in.U32();
        if (!in.Has(length)) fail("Invalid BLOB data value in stream data", field.Name);
        const auto content = in.Bytes(length);
        if (!skip) blobs.push_back({field.TargetNumber, content, false});
        continue;
      }
      if (!in.Has(field.Size)) fail("Invalid data value in stream data", field.Name);
      const auto bytes = in.Bytes(field.Size);
      if (skip) continue;
      std::fill(value.begin(), value.end(), uint8_t(0));
      std::memcpy(value.data(), bytes.data(), bytes.size());
      if ((field.Type != target.Type() || field.Size != target.StorageSize()) &&
          !ConvertFieldValue(field.Type, field.Size, field.Scale, value, target.Scale(), target.StorageSize(),
                             target.Type()))
        fail("Invalid data value in stream data", field.Name);
      WriteFieldValue(target, work, false, false, value.data());
    }
  };

  // The BLOB values read into the work record: a new record takes its values; a modified one
  // keeps its own BLOBs (their chains are rewritten in place, never left behind) and takes the
  // values and NULLs the block holds.
  const auto write_blobs = [&](bool modify) {
    if (modify) {
      for (const TFieldDefinition* field : BlobFields(false))
        std::memcpy(work.data() + field->Offset(), current.data() + field->Offset(), size_t(field->StorageSize()) + 1);
    }
    for (const TStreamBlob& blob : blobs)
      if (modify || !blob.Null) WriteBlobContent(blob.Field, work, false, blob.Content);
  };

  // Applies the record in `work`; `copy` receives what the record-error callback is shown.
  // The BLOBs it opens are freed again on every way out, and the work record is left as it
  // was read, for a retry.
  const auto apply_change = [&](TStreamChange change, uint32_t slot) {
    if (change == scAppend) {
      std::copy(work.begin(), work.end(), copy.begin());
      write_blobs(false);
      AppendRecord(work, false, mode == 1, false, false, mode == 0);
      return;
    }
    // Only a slot of the table can be changed.
    if (slot > GetRecordSlotCount()) RaiseError(TAVRIX_KEYORRECDELETED);
    ReadRecordBySlot(slot);
    const auto on_slot = std::as_const(*this).GetRecordBuffer();
    std::copy(on_slot.begin(), on_slot.end(), copy.begin());
    if (GetRecordStatus(on_slot) != kSlotInUse) RaiseError(TAVRIX_KEYORRECDELETED);
    if (change == scDelete) {
      DeleteRecord(copy, false);
      return;
    }
    uint16_t code = GetCurRecord(current, false);
    if (code == 0) code = GetCurRecord(current, true);
    if (code != 0) RaiseError(code);
    try {
      write_blobs(true);
      ModifyRecord(work, true, false, false);
    } catch (...) {
      CancelRecord();
      throw;
    }
  };
  const auto apply = [&](TStreamChange change, uint32_t slot) {
    const std::vector<uint8_t> as_read = work;
    try {
      apply_change(change, slot);
    } catch (...) {
      FreeAllBlobs(true);
      work = as_read;
      throw;
    }
    FreeAllBlobs(true);
  };

  const bool keep_ids = KeepRecordIDs;
  TNaturalOrderPass pass(*this, mode == 2);
  if (mode == 1) KeepRecordIDs = true;
  try {
    bool stopped = false;
    while (!in.AtEnd() && !stopped) {
      uint32_t header = 0;
      uint32_t id = 0;
      TMD5Digest hash{};
      uint8_t status = kSlotInUse;
      if (mode != 0) {
        if (!in.Has(header_size)) fail("Invalid data value in stream data");
        header = in.U32();
        id = in.U32();
        if (with_hash) std::memcpy(hash.data(), in.Bytes(hash.size()).data(), hash.size());
        status = in.U8();
      }
      const bool free_slot = mode == 2 && status == kSlotFree;
      std::fill(work.begin(), work.end(), uint8_t(0));
      if (!free_slot) InitNewRecord(work);
      read_values(free_slot);
      progress.Report(in.Position(), in.Size());
      // A slot freed before it ever reached the table has nothing to apply.
      if (free_slot && header == 0) continue;

      TStreamChange change = scAppend;
      if (mode == 2 && header != 0) change = free_slot ? scDelete : scModify;
      if (mode != 0 && change == scAppend) {
        if (mode == 1) SetRecordHeaderNumber(work, header);
        SetRecordID(work, id);
        SetRecordHash(work, with_hash ? hash : ComputeRecordHash(work));
      }
      // A retry applies the work record as the callback left it, without reading the block.
      for (uint8_t repeated = 0;; repeated = 1) {
        try {
          apply(change, header);
          break;
        } catch (const ETavrixEngineError&) {
          if (mode != 2) throw;
          uint8_t action = 0;
          const TMD5Digest hash_before = ComputeRecordHash(work);
          DoServerCallback(change == scAppend ? 0 : header, work.data(), action, repeated, change,
                           std::current_exception(), copy.data());
          if (action == 0) throw;
          if (action == 1) {
            stopped = true;
            break;
          }
          // Any other answer passes the record over.
          if (action != 2) break;
          // The block's hash is of the record as it was sent: a record the callback changed is
          // appended with the hash of what it now holds.
          if (change == scAppend) {
            const TMD5Digest hash_after = ComputeRecordHash(work);
            if (hash_after != hash_before) SetRecordHash(work, hash_after);
          }
        }
      }
    }
  } catch (...) {
    KeepRecordIDs = keep_ids;
    throw;
  }
  KeepRecordIDs = keep_ids;
  progress.Finish();
}

}  // namespace tavrix
