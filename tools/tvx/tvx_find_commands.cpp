/*
 * Positions a cursor by an index, using names and values from the command line. RunFind opens the
 * table through TIndexedCursor, packs its values into a key record and prints the one record the
 * index yields; ApplyIndexAndRange prepares a cursor that is already open. The index has to be
 * selected before KeyRecord runs, because KeyRecord takes its fields from the cursor's current
 * index.
 */
#include "tools/tvx/tvx_find_commands.h"

#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix::tvx {

const TOptionArity kFindOptions = {{"--index", 1}, {"--nearest", 0}, {"--password", 1}, {"--user", 1},
                                   {"--password-file", 1}};

// Fewer values than key fields fill the leading ones; more are refused. The result is laid out as
// a table record in which just those fields are written, so the caller must also tell the cursor
// how many of them count.
std::vector<uint8_t> KeyRecord(TDataCursor& cursor, const std::vector<std::string>& values) {
  const TIndexDescription& index = cursor.CurrentIndex();
  if (values.size() > index.KeyFieldCount())
    throw EUsage("the index '" + PeopleText(index.IndexName()) + "' has " + std::to_string(index.KeyFieldCount()) +
                 " key fields, " + std::to_string(values.size()) + " values given");
  std::vector<uint8_t> record(cursor.GetRecordSize(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    const int16_t number = index.KeyField(int32_t(i)).Number;
    const TFieldDefinition* field = cursor.GetTableFieldDef(number);
    if (!field) throw EUsage("the index's key field " + std::to_string(i + 1) + " cannot take a value");
    // The field stays as the zero-filled record has it, yet still counts as a given value.
    if (values[i].empty()) continue;
    const std::string text = EngineText(values[i], "the value of " + PeopleText(field->Name()));
    // The conversion works in place, so the buffer must hold the text with its terminator as well
    // as the converted value: "42" for a field of storage size 4 gets max(3, 68) = 68 bytes.
    std::vector<uint8_t> value(std::max<size_t>(text.size() + 1, size_t(field->StorageSize()) + 64), 0);
    std::memcpy(value.data(), text.data(), text.size());
    const bool converted = ConvertFieldValue(FLD_STRING, int32_t(text.size() + 1), 0, value, field->Scale(),
                                             field->StorageSize(), field->Type());
    if (!converted || (field->Type() == FLD_STRING && text.size() > size_t(field->Size())))
      throw EUsage("'" + values[i] + "' is not a value of the field '" + PeopleText(field->Name()) + "'");
    cursor.WriteFieldValue(*field, record, false, true, value.data());
  }
  return record;
}

namespace {

// The table opened read-only in the order of --index.
struct TIndexedCursor {
  // The checks come first, so a bad command line fails before the table is opened. RunFind relies
  // on the count when it skips two positionals.
  TIndexedCursor(TTvxDatabase& database, const TCommandLine& line) : cursor(database.Directory()) {
    if (line.Positional.size() < 2) throw EUsage(line.Command + " needs DIR TABLE");
    if (!line.Has("--index")) throw EUsage(line.Command + " needs --index NAME");
    cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
    cursor.ReadOnly = true;
    cursor.Open();
    ApplyIndexAndRange(cursor, line);
  }
  TDataCursor cursor;
};

}  // namespace

uint8_t IndexNumberByName(TDataCursor& cursor, const std::string& name) {
  int32_t number = cursor.FindIndexNumber(name);
  // A fallback only: an index that really bears this name is found first.
  if (number < 0 && SameTextAscii(TrimBlanks(name), "PRIMARY")) number = 0;
  if (number < 0) throw EUsage("the table has no index '" + PeopleText(name) + "'");
  return uint8_t(number);
}

void ApplyIndexAndRange(TDataCursor& cursor, const TCommandLine& line) {
  if (!line.Has("--index")) {
    if (line.Has("--range")) throw EUsage("--range needs --index");
    return;
  }
  cursor.SelectIndex(IndexNumberByName(cursor, EngineText(line.Value("--index"), "the index name")));
  cursor.RecalcRangeAndFilters();
  if (line.Has("--range")) {
    const std::vector<std::string>& bounds = line.Options.at("--range");
    const std::vector<uint8_t> low = KeyRecord(cursor, {bounds.at(0)});
    const std::vector<uint8_t> high = KeyRecord(cursor, {bounds.at(1)});
    // Each bound fills one key field, hence the two counts of 1.
    cursor.SetRange(false, low.data(), 1, high.data(), 1);
  }
  cursor.SetToBegin();
}

void RunFind(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TIndexedCursor table(database, line);
  TDataCursor& cursor = table.cursor;
  const std::vector<std::string> values(line.Positional.begin() + 2, line.Positional.end());
  if (values.empty()) throw EUsage("find needs at least one VALUE");
  const std::vector<uint8_t> search = KeyRecord(cursor, values);
  std::vector<uint8_t> found(cursor.GetRecordSize(), 0);
  const bool nearest = line.Has("--nearest");
  const bool hit = cursor.FindKey(false, search.data(), int32_t(values.size()), nearest, 0, found);
  // A miss is an error unless --nearest was given and the cursor counts at least one record; then
  // the contents of `found` are printed.
  if (!hit && (!nearest || cursor.GetRecordCount() == 0)) cursor.RaiseError(TAVRIX_RECNOTFOUND);
  out << CsvHeader(cursor, false) << "\n" << CsvRow(cursor, found, false) << "\n";
}

}  // namespace tavrix::tvx
