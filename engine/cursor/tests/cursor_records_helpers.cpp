/*
 * Builds test tables, moves field values in and out of record buffers by field name, and inspects
 * a table slot by slot. The setters change only the caller's buffer; a record reaches the table
 * when the cursor appends or modifies it. The slot scans run from 1 to the slot count and read
 * through the cursor's own record buffer, so they copy what they keep and do not restore the
 * cursor's place. The index check builds on such a scan: it gathers the live records first and
 * then looks each one up in every index. A trigger hook lets a test slip in a write just before
 * another cursor's change.
 */
#include "engine/cursor/tests/cursor_records_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

TTableStructure ItemsWithThreeIndexes() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "CODE", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 20));
  // Entry 0 is the primary index and is filled in place; the secondary ones follow from entry 1.
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = SecondaryIndex("ByCode", {2}, true);
  s.Indexes[2] = SecondaryIndex("ByName", {3});
  // Counts only entries 1 and 2, without the primary.
  s.SecondaryCount = 2;
  return s;
}

// Compares names without regard to ASCII case, so "code" finds CODE at position 1 and gives field
// number 2.
int32_t FieldNumberOf(const TDataCursor& cursor, const std::string& name) {
  const auto fields = cursor.FieldDefinitions();
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameTextAscii(fields[i].Name(), name)) return int32_t(i + 1);
  ADD_FAILURE() << "no field " << name;
  // The failure is already recorded; returning 1 lets the caller go on with a number that is valid
  // in any table with a field.
  return 1;
}

// The value travels as four little-endian bytes, so the field must be a four-byte integer.
void SetInt(TDataCursor& cursor, TRecordBytes& record, const std::string& field, int32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, uint32_t(value));
  cursor.SetFieldData(FieldNumberOf(cursor, field), record, false, false, bytes);
}

// Only a pointer is handed over, with no length, so the text needs the closing zero that c_str()
// provides.
void SetText(TDataCursor& cursor, TRecordBytes& record, const std::string& field, const std::string& value) {
  cursor.SetFieldData(FieldNumberOf(cursor, field), record, false, false,
                      reinterpret_cast<const uint8_t*>(value.c_str()));
}

void SetNull(TDataCursor& cursor, TRecordBytes& record, const std::string& field) {
  cursor.SetFieldData(FieldNumberOf(cursor, field), record, true, false, nullptr);
}

void SetIntOrNull(TDataCursor& cursor, TRecordBytes& record, const std::string& field, std::optional<int32_t> value) {
  if (value)
    SetInt(cursor, record, field, *value);
  else
    SetNull(cursor, record, field);
}

void SetTextOrNull(TDataCursor& cursor, TRecordBytes& record, const std::string& field,
                   const std::optional<std::string>& value) {
  if (value)
    SetText(cursor, record, field, *value);
  else
    SetNull(cursor, record, field);
}

// The NULL flag is dropped here; a caller that must tell NULL from a number asks IsNull first.
int32_t GetInt(const TDataCursor& cursor, std::span<const uint8_t> record, const std::string& field) {
  uint8_t bytes[4];
  bool is_null = true;
  cursor.GetFieldData(FieldNumberOf(cursor, field), record, is_null, bytes);
  return int32_t(LoadLE32(bytes));
}

std::string GetText(const TDataCursor& cursor, std::span<const uint8_t> record, const std::string& field) {
  const TFieldDefinition& definition = cursor.GetFieldDef(FieldNumberOf(cursor, field));
  // One zero byte more than the field can hold, so a text that fills the whole field still ends.
  std::vector<char> text(size_t(definition.StorageSize()) + 1, 0);
  bool is_null = true;
  cursor.GetFieldData(FieldNumberOf(cursor, field), record, is_null, reinterpret_cast<uint8_t*>(text.data()));
  return std::string(text.data());
}

bool IsNull(const TDataCursor& cursor, std::span<const uint8_t> record, const std::string& field) {
  bool is_null = false;
  // No value buffer is passed because only the flag is wanted.
  cursor.GetFieldData(FieldNumberOf(cursor, field), record, is_null, nullptr);
  return is_null;
}

TRecordBytes NewRecord(TDataCursor& cursor) {
  TRecordBytes record(cursor.GetRecordSize());
  cursor.InitNewRecord(record);
  return record;
}

// Searches the slots and not an index, so the result does not depend on the selected index or on
// the trees being right. A slot not in use is passed over even if its bytes still show the ID.
bool GoToRecordID(TDataCursor& cursor, uint32_t id) {
  const uint32_t slots = cursor.GetRecordSlotCount();
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto record = cursor.GetRecordBuffer();
    if (TCursorStorage::GetRecordStatus(record) == kSlotInUse && TCursorStorage::GetRecordID(record) == id)
      return true;
  }
  return false;
}

// The plain read comes first, so a cursor without a current record returns its code and no edit is
// begun. The second read fills `record` again, now as the image the edit starts from.
uint16_t BeginEdit(TDataCursor& cursor, TRecordBytes& record) {
  const uint16_t code = cursor.GetCurRecord(record, false);
  return code != 0 ? code : cursor.GetCurRecord(record, true);
}

std::vector<uint32_t> LiveRecordIDs(TDataCursor& cursor) {
  std::vector<uint32_t> ids;
  const uint32_t slots = cursor.GetRecordSlotCount();
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto record = cursor.GetRecordBuffer();
    if (TCursorStorage::GetRecordStatus(record) == kSlotInUse) ids.push_back(TCursorStorage::GetRecordID(record));
  }
  return ids;
}

// Works in two stages: collect the live records from the slots, then hold each index against them.
// The tree must verify with exactly that many entries and every live record must be found, which
// together leave no room for stray entries.
bool AllIndexesVerify(TDataCursor& cursor) {
  const uint8_t selected = cursor.GetCurrentIndex();
  const uint32_t slots = cursor.GetRecordSlotCount();
  std::vector<std::pair<uint32_t, TRecordBytes>> live;
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto record = cursor.GetRecordBuffer();
    // Stores a copy, since the next slot read reuses the cursor's buffer.
    if (TCursorStorage::GetRecordStatus(record) == kSlotInUse) live.emplace_back(slot, TRecordBytes(record.begin(), record.end()));
  }
  bool ok = true;
  if (live.size() != cursor.GetTableRecordCount()) {
    ADD_FAILURE() << "record count " << cursor.GetTableRecordCount() << " but " << live.size() << " live slots";
    ok = false;
  }
  std::vector<uint8_t> key(kKeyBufferSize);
  // The bound is inclusive because number 0 is the primary index: a table with two secondary
  // indexes is checked for 0, 1 and 2. Testing `ok` ends the loop at the first fault.
  for (int32_t index = 0; ok && index <= cursor.GetIndexCount(); ++index) {
    // BuildKey, the root page and the tree below all refer to the selected index, so this has to
    // come first.
    cursor.SelectIndex(uint8_t(index));
    const uint32_t root = cursor.GetIndexRootPage();
    if (live.empty()) {
      // An index of a table without live records must have no root page at all.
      if (root != 0) ADD_FAILURE() << "index " << index << " not empty";
      ok = root == 0;
      continue;
    }
    if (root == 0 || !cursor.IndexTree().VerifyIndexPage(root, nullptr, uint32_t(live.size()))) {
      ADD_FAILURE() << "index " << index << " does not verify";
      ok = false;
      break;
    }
    for (const auto& [slot, record] : live) {
      cursor.BuildKey(record, key.data());
      // The slot is part of the search, so where several records share a key, as they may in
      // ByName, each must have its own entry.
      if (!cursor.IndexTree().SearchKey(key.data(), slot)) {
        ADD_FAILURE() << "index " << index << " misses slot " << slot;
        ok = false;
        break;
      }
    }
  }
  // Reached after a fault too, as the breaks leave only the loops, so the caller gets its index
  // back either way.
  cursor.SelectIndex(selected);
  return ok;
}

// The engine keeps a bare pointer to this object until the destructor clears it, so the engine and
// the writing cursor must both outlive it.
TWriteBeforeEachChange::TWriteBeforeEachChange(TDataEngine& engine, const TDataCursor& writing,
                                               std::function<void()> write)
    : engine_(engine), writing_(writing), write_(std::move(write)) {
  engine_.SetTriggerCallback(this, &BeforeChange);
}

TWriteBeforeEachChange::~TWriteBeforeEachChange() { engine_.SetTriggerCallback(nullptr, nullptr); }

void TWriteBeforeEachChange::BeforeChange(void* owner, const TTriggerCall& call) {
  auto& self = *static_cast<TWriteBeforeEachChange*>(owner);
  // Compares by address. The injected write goes through another cursor, so a trigger it sets off
  // stops here and does not start a further write.
  if (call.Cursor != &self.writing_) return;
  if (call.Kind != TTriggerKind::BeforeUpdate && call.Kind != TTriggerKind::BeforeDelete) return;
  ++self.Calls;
  self.write_();
}

// `record` comes without a length; it must point to a full record of this cursor's table.
bool TRecordColumns::FetchColumnValue(const void* record, TExpToken& column) {
  return cursor_.ReadFieldForExpression(
      std::span<const uint8_t>(static_cast<const uint8_t*>(record), cursor_.GetRecordSize()), column);
}

// Slots not in use are included, so element i is slot i + 1.
std::vector<TRecordBytes> RecordsBySlot(TDataCursor& cursor) {
  std::vector<TRecordBytes> records;
  for (uint32_t slot = 1; slot <= cursor.GetRecordSlotCount(); ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto record = cursor.GetRecordBuffer();
    records.emplace_back(record.begin(), record.end());
  }
  return records;
}

void AddColumnFields(TTableStructure& s, const std::vector<TStoredColumn>& columns) {
  for (size_t f = 0; f < columns.size(); ++f)
    s.Fields.push_back(TFieldDefinition::Make(int16_t(f + 1), columns[f].Name, columns[f].Type, columns[f].Subtype));
}

void AppendColumnRows(TDataCursor& cursor, const std::vector<TStoredColumn>& columns, int32_t rows,
                      int32_t null_every) {
  for (int32_t row = 0; row < rows; ++row) {
    TRecordBytes record = NewRecord(cursor);
    for (size_t f = 0; f < columns.size(); ++f) {
      const auto& values = columns[f].Values;
      // Adding the field index shifts the NULLs from row to row: with `null_every` 3, row 0 has
      // them in fields 0 and 3, row 1 in field 2. The divisor must not be 0, and 1 makes
      // everything NULL.
      const bool null = (row + int32_t(f)) % null_every == 0;
      // The value is picked by row number, so a NULL uses up its turn: with three values, row 4
      // takes value 1 whatever came before. A column needs at least one value unless all its rows
      // are NULL.
      cursor.SetFieldData(int32_t(f + 1), record, null, false,
                          null ? nullptr : values[size_t(row) % values.size()].data());
    }
    cursor.AppendRecord(record, false);
  }
  cursor.SelectIndex(kNaturalOrderIndex);
  cursor.Resync();
}

}  // namespace tavrix
