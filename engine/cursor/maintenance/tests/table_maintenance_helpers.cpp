/*
 * Sets up a table of people with an autoincrement ID and a memo, fills it row by row, and turns
 * its live records into text that tests can compare. Each text row joins the record ID, the field
 * values and the record hash, so a change in any of them shows. The helpers work through a cursor
 * that the caller has already opened.
 */
#include "engine/cursor/maintenance/tests/table_maintenance_helpers.h"

#include <cstdio>

#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/field_types.h"

namespace tavrix {

TTableStructure PeopleTable() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(3, "CITY", FLD_STRING, 0, 12));
  s.Fields.push_back(TFieldDefinition::Make(4, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = SecondaryIndex("ByName", {2});
  // The key is CITY first, then NAME; the numbers are field numbers counted from 1.
  s.Indexes[2] = SecondaryIndex("ByCity", {3, 2});
  s.Indexes[2].SetCaseInsensitive(true);
  s.SecondaryCount = 2;
  s.BlobBlockSize = 512;
  return s;
}

// ID is not set here, being an autoincrement field. An empty note skips the BLOB calls, and the
// record's BLOBs are freed only after the append has used them.
void AppendPerson(TDataCursor& cursor, const std::string& name, const std::string& city, const std::string& note) {
  TRecordBytes record = NewRecord(cursor);
  SetText(cursor, record, "NAME", name);
  SetText(cursor, record, "CITY", city);
  if (!note.empty()) {
    cursor.OpenBlob(4, record, false, false, false, kBlobReadWrite);
    cursor.PutBlob(4, record, false, uint32_t(note.size()), reinterpret_cast<const uint8_t*>(note.data()), 0);
  }
  cursor.AppendRecord(record);
  cursor.FreeRecordBlobs(record);
}

std::vector<std::string> RowsInSlotOrder(TDataCursor& cursor) {
  std::vector<std::string> rows;
  const uint32_t slots = cursor.GetRecordSlotCount();
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto current = std::as_const(cursor).GetRecordBuffer();
    // Slots not in use are passed over, so gaps left by deletions add no row.
    if (current[0] != kSlotInUse) continue;
    // The BLOB calls below work on this copy, not on the cursor's own buffer.
    TRecordBytes record(current.begin(), current.end());
    std::string note;
    // A null note and an empty one both come out as empty text between the bars.
    if (!IsNull(cursor, record, "NOTE")) {
      const int32_t size = cursor.OpenBlob(4, record, false, false, false, kBlobRead);
      note.resize(size_t(size));
      cursor.GetBlob(4, record, false, uint32_t(size), reinterpret_cast<uint8_t*>(note.data()), 0);
      cursor.FreeBlob(4, record, false, false);
    }
    std::string hash;
    for (uint8_t byte : TDataCursor::GetRecordHash(record)) {
      // Two hex digits and the terminating zero: byte 10 gives "0a".
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", byte);
      hash += pair;
    }
    rows.push_back(std::to_string(TDataCursor::GetRecordID(record)) + "|" + std::to_string(GetInt(cursor, record, "ID")) +
                   "|" + GetText(cursor, record, "NAME") + "|" + GetText(cursor, record, "CITY") + "|" + note + "|" +
                   hash);
  }
  return rows;
}

void DeleteByRecordID(TDataCursor& cursor, uint32_t id) {
  // A failed assertion leaves just this function, so the caller goes on with the record still
  // there.
  ASSERT_TRUE(GoToRecordID(cursor, id));
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  cursor.DeleteRecord(record);
}

}  // namespace tavrix
