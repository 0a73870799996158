/*
 * Builds a two-column test table and adds or removes its rows below the cursor's normal editing
 * calls. Storing and freeing both hold the table write lock while they change the record, its key
 * in each index and the record count, then flush and notify the cursor before unlocking. Both work
 * from a private copy of the record bytes, which key building and notification share.
 */
#include "engine/cursor/tests/navigation_helpers.h"

#include <vector>

#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Each field is a presence byte followed by four little-endian value bytes, so N fills 25 to 29
// and V starts at 30. These must follow the field order in NumbersTable.
constexpr uint16_t kNOffset = 25;
constexpr uint16_t kVOffset = 30;

// Every index of the table, with `change` applied to the record's key in each.
template <typename TChange>
void ForEachIndex(TDataCursor& cursor, std::span<const uint8_t> record, TChange change) {
  // The loop moves the cursor's current index, so the caller's choice is put back at the end.
  const uint8_t remembered = cursor.GetCurrentIndex();
  for (int32_t index = 0; index <= cursor.GetIndexCount(); ++index) {
    cursor.SelectIndex(uint8_t(index));
    // A fresh zeroed buffer per index keeps bytes of the previous key out of the next one.
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    cursor.BuildKey(record, key.data());
    change(key.data());
  }
  cursor.SelectIndex(remembered);
}

}  // namespace

TTableStructure NumbersTable() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "N", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "V", FLD_INTEGER));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = SecondaryIndex("ByV", {2});
  s.SecondaryCount = 1;
  s.IndexPageSize = 1024;
  return s;
}

uint32_t StoreRow(TDataCursor& cursor, int32_t n, int32_t v) {
  cursor.WriteLockTable();
  TRecord* record = nullptr;
  if (!cursor.AllocateRecordSlot(record)) throw std::runtime_error("slot refused under the write lock");
  const uint32_t slot = uint32_t(record->Number());
  std::vector<uint8_t> image(record->Data().begin(), record->Data().end());
  // Clears everything after the first five bytes, so nothing left in the slot's buffer reaches the
  // new row.
  std::fill(image.begin() + 5, image.end(), 0);
  image[0] = 3;
  StoreLE32(image.data() + 1, slot);
  StoreLE32(image.data() + 5, cursor.AllocateRecordID());
  image[kNOffset] = 1;
  StoreLE32(image.data() + kNOffset + 1, uint32_t(n));
  image[kVOffset] = 1;
  StoreLE32(image.data() + kVOffset + 1, uint32_t(v));
  record->SetData(image.data());
  TCursorStorage::ReleaseRecordBuffer(record);
  cursor.Table()->IncRecordCount();
  ForEachIndex(cursor, image, [&](const uint8_t* key) { cursor.IndexTree().InsertKey(key, slot); });
  cursor.FlushBuffers(true, false, true, true, false);
  cursor.NotifyRecordChanged(slot, image, image);
  cursor.WriteUnlockTable();
  return slot;
}

void FreeRow(TDataCursor& cursor, uint32_t slot) {
  cursor.WriteLockTable();
  TRecord* record = nullptr;
  if (!cursor.ReadRecordBuffer(slot, 0, false, record, true)) throw std::runtime_error("slot refused");
  // Copied before the slot is freed, because the notification below still needs the old contents.
  std::vector<uint8_t> image(record->Data().begin(), record->Data().end());
  ForEachIndex(cursor, image, [&](const uint8_t* key) { cursor.IndexTree().DeleteKey(key); });
  cursor.FreeRecordSlot(*record);
  TCursorStorage::ReleaseRecordBuffer(record);
  cursor.Table()->DecRecordCount();
  cursor.FlushBuffers(true, false, true, true, false);
  cursor.NotifyRecordDeleted(slot, image);
  cursor.WriteUnlockTable();
}

int32_t RowNumber(std::span<const uint8_t> record) {
  // Reading N touches bytes 25 to 29, so a record shorter than 30 bytes yields -1.
  if (record.size() <= kNOffset + 4 || record[kNOffset] == 0) return -1;
  return int32_t(LoadLE32(record.data() + kNOffset + 1));
}

}  // namespace tavrix
