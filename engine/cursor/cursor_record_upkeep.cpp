// TDataCursor: the full-text words and BLOBs of a record being written. Full-text words and
// open BLOB buffers come with the full-text index and BLOB access through the cursor; until
// then a record written keeps its BLOB references as they are and changes no full-text entry.
#include "engine/cursor/data_cursor.h"

namespace tavrix {

bool TDataCursor::AddTextIndexEntriesForNew(std::span<const uint8_t>) { return false; }

bool TDataCursor::UpdateTextIndexEntries(std::span<const uint8_t>, std::span<const uint8_t>) { return false; }

bool TDataCursor::DeleteTextIndexEntries(std::span<const uint8_t>) { return false; }

bool TDataCursor::SaveRecordBlobs(std::span<uint8_t>, bool) { return false; }

void TDataCursor::EmptyRecordBlobs(std::span<uint8_t>) {}

void TDataCursor::CloseRecordBlobs(std::span<uint8_t>) {}

}  // namespace tavrix
