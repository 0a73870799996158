// The last step of a table upgrade. The converted files carry a record count of 0, the old
// free-slot chain, BLOB blocks without the revisions of their records, and index files with
// their definitions but no pages. This step counts the records in use, chains the free slots
// again in slot order and stamps every BLOB chain with its record's revision.
//
// What it does not do yet is rebuild the indexes: until the table repair runs here (repair
// mode, upgrading, every index rebuilt, the send flags handed on), every index of an
// upgraded table is empty, so records are reached in slot order only.
#pragma once

#include <span>

#include "engine/core/field_definition.h"

namespace tavrix {

class TDataCursor;

// `fields` are the upgraded table's definitions; the cursor is closed and names the table.
void RunUpgradeRepair(TDataCursor& cursor, std::span<const TFieldDefinition> fields, bool send_progress,
                      bool send_log);

}  // namespace tavrix
