// Test helpers for whole-table maintenance: a small table of people with a memo field and two
// secondary indexes, rows appended and read back as text through a cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/tests/cursor_database_helpers.h"

namespace tavrix {

// ID autoinc (primary), NAME varchar(20) ("ByName"), CITY varchar(12) ("ByCity", case-insensitive),
// NOTE memo; 512-byte BLOB blocks.
TTableStructure PeopleTable();

// Appends one person through `cursor` (open, writable); an empty note stays NULL.
void AppendPerson(TDataCursor& cursor, const std::string& name, const std::string& city, const std::string& note);

// One row per live record in slot order: "RecordID|ID|NAME|CITY|NOTE|hash hex".
std::vector<std::string> RowsInSlotOrder(TDataCursor& cursor);

// Deletes the record with this RecordID through `cursor`.
void DeleteByRecordID(TDataCursor& cursor, uint32_t id);

}  // namespace tavrix
