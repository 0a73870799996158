// Test helpers for navigation: a table of whole numbers ("N", primary index on N, page size
// small enough for trees of several levels) and rows written straight through a cursor's
// storage access under the table's write lock, the way an append stores them.
#pragma once

#include <cstdint>
#include <span>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

// N INTEGER, V INTEGER; primary index on N; "ByV" non-unique on V.
TTableStructure NumbersTable();
// Stores a row (N = n, V = v) and its keys; returns its slot.
uint32_t StoreRow(TDataCursor& cursor, int32_t n, int32_t v = 0);
// Frees the row at `slot` and removes its keys.
void FreeRow(TDataCursor& cursor, uint32_t slot);
// N of a record buffer; -1 when it has no value (a cleared buffer).
int32_t RowNumber(std::span<const uint8_t> record);

}  // namespace tavrix
