/*
 * Reads a table through a read-only cursor and prints its rows as CSV, the number of visible rows,
 * or sorted RecordIDs. Each command first builds a `TSlotOrderCursor`, which opens the table and
 * turns the filter on, so that what is read afterwards is already filtered. A dump sends each
 * record through `CsvRow`, which takes plain fields from `FieldCell` and BLOB content from a
 * callback. `RunDump` and `RunIds` gather their text before writing, so an exception during the
 * walk leaves `out` untouched.
 */
#include "tools/tvx/tvx_row_commands.h"

#include <algorithm>
#include <cinttypes>
#include <functional>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/visible_record_walk.h"
#include "engine/lib/bcd.h"
#include "engine/lib/dates.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/value_text.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_find_commands.h"

namespace tavrix::tvx {

const TOptionArity kDumpOptions = {{"--with-id", 0}, {"--index", 1}, {"--range", 2}, {"--filter", 1},
                                   {"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kCountOptions = {{"--filter", 1}, {"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kIdsOptions = {{"--filter", 1}, {"--password", 1}, {"--user", 1}, {"--password-file", 1}};

namespace {

// An empty text becomes `""`, which keeps it apart from the empty cell of a NULL. A comma, quote
// or line break makes the text quoted, with inner quotes doubled: a"b comes out as "a""b".
std::string Quoted(const std::string& text) {
  if (text.empty()) return "\"\"";
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text = "0x";
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string TimeText(int32_t msecs) {
  char text[32];
  // 3723004 gives h 1, m 62 % 60 = 2, s 3723 % 60 = 3 and ms 4, printed as 01:02:03.004.
  const int32_t h = msecs / 3600000, m = msecs / 60000 % 60, s = msecs / 1000 % 60, ms = msecs % 1000;
  if (ms != 0)
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", h, m, s, ms);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
  return text;
}

// A tvx table opened through a cursor in slot order, with the --filter text as an active
// filter when one is given.
struct TSlotOrderCursor {
  TSlotOrderCursor(TTvxDatabase& database, const TCommandLine& line) : cursor(database.Directory()) {
    if (line.Positional.size() < 2) throw EUsage(line.Command + " needs DIR TABLE");
    cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
    cursor.ReadOnly = true;
    cursor.Open();
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    if (line.Has("--filter")) {
      const std::string text = EngineText(line.Value("--filter"), "the filter");
      TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
      cursor.ActivateFilter(filter);
    }
  }
  TDataCursor cursor;
};

}  // namespace

// A field starts with an indicator byte at its offset, zero for NULL, and its value follows from
// the next byte. The record must reach to the end of the field.
std::string FieldCell(const TFieldDefinition& field, std::span<const uint8_t> record) {
  const uint8_t* at = record.data() + field.Offset();
  if (at[0] == 0) return "";
  const uint8_t* value = at + 1;
  switch (field.Type()) {
    case FLD_STRING:
      // A text that fills its field has no room for an ending zero, so the search stops at the
      // storage size.
      return Quoted(PeopleText(std::string(reinterpret_cast<const char*>(value),
                                           strnlen(reinterpret_cast<const char*>(value), field.StorageSize()))));
    case FLD_BOOLEAN:
      return LoadLE16(value) != 0 ? "true" : "false";
    case FLD_SMALLINT:
      // The cast brings back the sign: bytes FF FF print as -1 here and as 65535 for FLD_WORD.
      return std::to_string(int16_t(LoadLE16(value)));
    case FLD_WORD:
      return std::to_string(LoadLE16(value));
    case FLD_INTEGER:
      return std::to_string(int32_t(LoadLE32(value)));
    case FLD_LARGEINT:
      return std::to_string(int64_t(LoadLE64(value)));
    case FLD_DATE:
      return TimestampText(StoredDateToDateTime(int32_t(LoadLE32(value)))).substr(0, 10);
    case FLD_TIME:
      return TimeText(int32_t(LoadLE32(value)));
    case FLD_TIMESTAMP:
      return TimestampText(StoredTimestampToDateTime(LoadLEDouble(value)));
    case FLD_FLOAT:
    case FLD_DECIMAL: {
      // The conversion leaves its text in the buffer that held the number, so it works on a copy
      // with room for at least 64 characters and an ending zero. If it fails, the cell is empty
      // like a NULL.
      std::vector<uint8_t> buffer(std::max<size_t>(field.StorageSize(), 64) + 1, 0);
      std::memcpy(buffer.data(), value, field.StorageSize());
      if (!ExportNumberToText(buffer, field.Type(), '.')) return "";
      return reinterpret_cast<const char*>(buffer.data());
    }
    case FLD_BLOB:
      throw EUsage("the BLOB field '" + PeopleText(field.Name()) + "' is read through its cursor");
    default:
      return Hex(value, field.StorageSize());
  }
}

std::string CsvHeader(const TDataCursor& cursor, bool with_id) { return CsvHeader(cursor.FieldDefinitions(), with_id); }

std::string CsvHeader(std::span<const TFieldDefinition> fields, bool with_id) {
  // `Quoted` returns at least two characters even for an empty name, so an empty header means that
  // no field has been written yet and no comma is due.
  std::string header = with_id ? "RecordID" : "";
  // Hidden fields (the helper columns of a query result) are not shown.
  for (const TFieldDefinition& field : fields)
    if (!field.HiddenMark()) header += (header.empty() && !with_id ? "" : ",") + Quoted(PeopleText(field.Name()));
  return header;
}

std::string CsvRow(TDataCursor& cursor, std::span<const uint8_t> record, bool with_id) {
  return CsvRow(cursor.FieldDefinitions(), record, with_id, [&](int32_t number) {
    std::vector<uint8_t> copy(record.begin(), record.end());
    return cursor.ReadBlobContent(number, copy, false);
  });
}

std::string CsvRow(std::span<const TFieldDefinition> fields, std::span<const uint8_t> record, bool with_id,
                   const std::function<std::vector<uint8_t>(int32_t number)>& blob) {
  std::string row = with_id ? std::to_string(TCursorStorage::GetRecordID(record)) : "";
  // NULL cells add nothing to the row, so an empty row does not prove that this is the first cell;
  // a flag decides on the comma instead.
  bool first = !with_id;
  int32_t number = 0;
  for (const TFieldDefinition& field : fields) {
    // Hidden fields are counted too, so `blob` gets the field's position among all definitions,
    // starting at 1.
    ++number;
    if (field.HiddenMark()) continue;
    if (!first) row += ",";
    first = false;
    if (field.Type() != FLD_BLOB) {
      row += FieldCell(field, record);
    } else if (record[field.Offset()] != 0) {
      // Memo text as a text, other BLOBs as 0x hex.
      const std::vector<uint8_t> bytes = blob(number);
      // A memo with a value but no bytes gives `""`, another such BLOB gives 0x, and a NULL leaves
      // the cell empty.
      row += field.Subtype() == SUB_MEMO ? Quoted(PeopleText(std::string(bytes.begin(), bytes.end())))
                                         : Hex(bytes.data(), bytes.size());
    }
  }
  return row;
}

void RunDump(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TSlotOrderCursor table(database, line);
  TDataCursor& cursor = table.cursor;
  ApplyIndexAndRange(cursor, line);
  const bool with_id = line.Has("--with-id");
  std::ostringstream text;
  text << CsvHeader(cursor, with_id) << "\n";
  ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) { text << CsvRow(cursor, record, with_id) << "\n"; });
  out << text.str();
}

void RunCount(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TSlotOrderCursor table(database, line);
  out << table.cursor.GetRecordCount() << "\n";
}

void RunIds(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  if (!line.Has("--filter")) throw EUsage("ids needs --filter EXPR");
  TSlotOrderCursor table(database, line);
  std::vector<uint32_t> ids;
  ForEachVisibleRecord(table.cursor,
                       [&](std::span<const uint8_t> record) { ids.push_back(TCursorStorage::GetRecordID(record)); });
  // The walk follows slot order, which need not be RecordID order.
  std::sort(ids.begin(), ids.end());
  std::ostringstream text;
  for (const uint32_t id : ids) text << id << "\n";
  out << text.str();
}

}  // namespace tavrix::tvx
