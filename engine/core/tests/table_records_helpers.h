// Test helper: a small table made through a database, and records written and read through
// the shared table's own storage calls (the cursor is a layer above).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/data_table.h"

namespace tavrix {

// ID INTEGER, NAME VARCHAR(20), NOTE MEMO: a table with a BLOB file.
TTableCreation SampleTableCreation();

// Appends `count` records with IDs first_id, first_id + 1, ... under the table's write lock
// (inside a transaction they stay in the caches).
void AppendRecords(TDataTable& table, int32_t count, int32_t first_id);

// The IDs of the records in use, in slot order, read under the table's read lock.
std::vector<int32_t> ReadRecordIds(TDataTable& table);

// Adds `delta` to the ID of every record in use, in place, under the write lock (inside a
// transaction the changes stay in the caches).
void ShiftRecordIds(TDataTable& table, int32_t delta);

// Stores a BLOB chain under the write lock without touching the data header itself.
void WriteBlobOnly(TDataTable& table);

// Renames field `position` under the write lock: a write-back of the field definitions.
void RenameField(TDataTable& table, int32_t position, const std::string& name);

}  // namespace tavrix
