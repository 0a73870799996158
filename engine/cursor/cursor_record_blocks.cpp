// TDataCursor: records refreshed, added, updated and deleted in blocks, each entry with a
// status of its own in its record header:
//
//   byte 0     status: 0 the record exists (the entry holds its image), 1 not in the table
//              (not found, code 8708; or just deleted), 2 the operation failed
//   bytes 1-4  u32 error code, little-endian (left as it was with status 0, and with status 1
//              after a delete)
//
// Packed field values, per field of the cursor in field order: the has-value byte and the
// stored value (storage size bytes); a BLOB field takes 9 bytes: has-value, u32 length of
// the new content, u32 reference to it (its index in the caller's list of contents).
#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

constexpr int32_t kBlobValueBytes = 9;

void SetEntryStatus(uint8_t* record, uint8_t status, bool with_code, uint16_t code) {
  record[0] = status;
  if (with_code) StoreLE32(record + 1, code);
}

uint16_t ErrorCodeOf(const std::exception_ptr& error) { return TDataEngine::GetErrorCode(error); }

}  // namespace

bool TDataCursor::PositionOnEntry(const uint8_t* bookmark, std::span<uint8_t> record) {
  bool positioned = false;
  UnderReadPreparation([&] { positioned = PositionOnBookmark(bookmark); });
  if (!positioned) {
    std::fill(record.begin(), record.end(), uint8_t(0));
    SetEntryStatus(record.data(), 1, true, TAVRIX_KEYORRECDELETED);
  }
  return positioned;
}

void TDataCursor::FillRecordFromValues(std::span<uint8_t> record, const uint8_t* values,
                                       std::span<const std::span<const uint8_t>> blobs, bool new_record) {
  const uint8_t* item = values;
  for (const TFieldDefinition& field : FieldDefinitions()) {
    const bool has_value = item[0] != 0;
    if (field.Type() == FLD_BLOB) {
      const uint32_t length = LoadLE32(item + 1);
      const uint32_t reference = LoadLE32(item + 5);
      item += kBlobValueBytes;
      if (has_value && (reference >= blobs.size() || blobs[reference].size() < length))
        RaiseError(TAVRIX_INVALIDBLOBHANDLE);
      if (new_record) {
        WriteFieldValue(field, record, true, false, nullptr);
        if (!has_value) continue;
      }
      // The stored BLOB is replaced (or emptied) when the record is posted.
      const int32_t number = field.Number();
      OpenBlob(number, record, false, false, false, kBlobReadWrite);
      TruncateBlob(number, record, false, 0);
      if (has_value) PutBlob(number, record, false, length, blobs[reference].data(), 0);
      continue;
    }
    // A value one byte wider than stored, so that a text always ends.
    std::vector<uint8_t> value(size_t(field.StorageSize()) + 1, 0);
    std::memcpy(value.data(), item + 1, size_t(field.StorageSize()));
    WriteFieldValue(field, record, !has_value, false, has_value ? value.data() : nullptr);
    item += field.StorageSize() + 1;
  }
}

void TDataCursor::RefreshRecordBlock(int32_t count, uint8_t* records, uint8_t* bookmarks) {
  if (!GetSession().StrictChangeDetection()) Refresh();
  const uint16_t record_size = GetRecordSize();
  const uint16_t key_size = GetKeySize();
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* record = records + size_t(i) * record_size;
    uint8_t* bookmark = bookmarks + size_t(i) * key_size;
    if (!PositionOnEntry(bookmark, std::span<uint8_t>(record, record_size))) continue;
    try {
      GetCurRecord(std::span<uint8_t>(record, record_size), false);
      const std::vector<uint8_t> mark = GetBookmark();
      std::memcpy(bookmark, mark.data(), key_size);
      SetEntryStatus(record, 0, false, 0);
    } catch (...) {
      SetEntryStatus(record, 2, true, ErrorCodeOf(std::current_exception()));
    }
  }
}

void TDataCursor::AddRecordBlock(int32_t& count, const uint8_t* values, uint8_t* bookmark,
                                 std::span<uint8_t> record, std::span<const std::span<const uint8_t>> blobs) {
  count = 0;
  try {
    FillRecordFromValues(record, values, blobs, true);
    AppendRecord(record, true, false, false, false, true);
    if (GetBlobFieldCount() != 0) FreeRecordBlobs(record);
    const std::vector<uint8_t> mark = GetBookmark();
    std::memcpy(bookmark, mark.data(), GetKeySize());
    SetEntryStatus(record.data(), 0, false, 0);
    count = 1;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    CancelRecord();
    SetEntryStatus(record.data(), 2, true, ErrorCodeOf(error));
  }
}

void TDataCursor::UpdateRecordBlock(int32_t& count, const uint8_t* values, uint8_t* bookmark,
                                    std::span<uint8_t> record, std::span<const std::span<const uint8_t>> blobs) {
  count = 0;
  if (!PositionOnEntry(bookmark, record)) return;
  bool editing = false;
  try {
    GetCurRecord(record, true);
    editing = true;
    FillRecordFromValues(record, values, blobs, false);
    ModifyRecord(record, true, false, true);
    editing = false;
    if (GetBlobFieldCount() != 0) FreeRecordBlobs(record);
    const std::vector<uint8_t> mark = GetBookmark();
    std::memcpy(bookmark, mark.data(), GetKeySize());
    SetEntryStatus(record.data(), 0, false, 0);
    count = 1;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (editing) CancelRecord();
    SetEntryStatus(record.data(), 2, true, ErrorCodeOf(error));
  }
}

void TDataCursor::DeleteRecordBlock(int32_t count, int32_t& deleted, const uint8_t* bookmarks, uint8_t* records) {
  deleted = 0;
  const uint16_t record_size = GetRecordSize();
  const uint16_t key_size = GetKeySize();
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* record = records + size_t(i) * record_size;
    const uint8_t* bookmark = bookmarks + size_t(i) * key_size;
    if (!PositionOnEntry(bookmark, std::span<uint8_t>(record, record_size))) continue;
    try {
      DeleteRecord(std::span<const uint8_t>(record, record_size), true);
      UnderReadPreparation([&] { MoveBy(-1); });
      SetEntryStatus(record, 1, false, 0);
      ++deleted;
    } catch (...) {
      SetEntryStatus(record, 2, true, ErrorCodeOf(std::current_exception()));
    }
  }
}

}  // namespace tavrix
