// ids, update and delete on a server's table.
#include <algorithm>
#include <sstream>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/lib/field_types.h"
#include "tools/tvx/tvx_field_values.h"
#include "tools/tvx/tvx_record_commands.h"
#include "tools/tvx/tvx_remote_commands.h"
#include "tools/tvx/tvx_remote_table.h"

namespace tavrix::tvx {

// Collects the ids in the cursor's order, sorts them ascending and writes them in one go, so a
// read that fails midway prints no partial list. The check comes first because ApplyFilter returns
// silently without --filter, and the list would then cover unfiltered records.
void RemoteIds(TRemoteTable& table, const TCommandLine& line, std::ostream& out) {
  if (!line.Has("--filter")) throw EUsage("ids needs --filter EXPR");
  table.ApplyFilter(line);
  TRemoteCursor& cursor = table.Cursor();
  std::vector<uint32_t> ids;
  ForEachRemoteRecord(cursor, [&](std::span<const uint8_t> record) { ids.push_back(TCursorStorage::GetRecordID(record)); });
  std::sort(ids.begin(), ids.end());
  std::ostringstream text;
  for (const uint32_t id : ids) text << id << "\n";
  out << text.str();
}

void RemoteUpdate(TRemoteTable& table, const TCommandLine& line, std::ostream&) {
  const uint32_t id = RecordIdOption(line);
  TDataCursor& layout = table.Layout();
  // Parsed before the record is sought, so a malformed assignment ends the command before any
  // block is read.
  const std::vector<TAssignment> assignments = ReadAssignments(layout, line);
  std::vector<uint8_t> record;
  table.GoToRecordID(id, record);
  TRemoteCursor& cursor = table.Cursor();
  if (const uint16_t code = cursor.GetCurRecord(record, true)) layout.RaiseError(code);
  bool blobs = false;
  try {
    for (const TAssignment& assignment : assignments) {
      const TFieldDefinition& field = layout.GetFieldDef(assignment.Number);
      if (field.Type() != FLD_BLOB) {
        SetAssignedField(layout, record, assignment);
        continue;
      }
      // A BLOB is written anew in its buffer on the server; an empty one is NULL.
      const std::vector<uint8_t> content =
          assignment.Value.empty() ? std::vector<uint8_t>() : BlobContentFromText(field, DataText(assignment.Value, "the value"));
      // Mode 2 goes with writing, where RemoteBlob reads with 1. Truncating to 0 before the put
      // keeps no tail of a longer old value; for empty content it is the whole change.
      cursor.OpenBlob(assignment.Number, record, 2);
      blobs = true;
      cursor.TruncateBlob(assignment.Number, record, 0);
      if (!content.empty()) cursor.PutBlob(assignment.Number, record, 0, content);
    }
    cursor.ModifyRecord(record);
  } catch (...) {
    // The edit is cancelled first, then its BLOB buffers are freed if any were opened, and the
    // original error goes on to the caller.
    cursor.CancelRecord();
    if (blobs) cursor.FreeAllBlobs(true);
    throw;
  }
  if (blobs) cursor.FreeAllBlobs(true);
}

void RemoteDelete(TRemoteTable& table, const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(2, "tvx delete DIR TABLE --id N");
  const uint32_t id = RecordIdOption(line);
  std::vector<uint8_t> record;
  // Raises when no record has the id, so DeleteRecord runs only once the cursor stands on the one
  // found.
  table.GoToRecordID(id, record);
  table.Cursor().DeleteRecord(record);
}

}  // namespace tavrix::tvx
