/*
 * Adds and deletes indexes of one table through an exclusively opened cursor. Both commands need
 * exactly three positionals, set the cursor up before opening it and close it when the work is
 * done. Adding parses the index text against the table's own fields, so the table has to be open
 * by then; with --drop-duplicates, a TRemovedRecords counts what the build throws away.
 */
#include "tools/tvx/tvx_index_commands.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/os/name_fold.h"
#include "tools/tvx/table_columns.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kIndexAddOptions = {
    {"--password", 1}, {"--drop-duplicates", 0}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kIndexDropOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};

namespace {

constexpr std::string_view kPrimaryName = "PRIMARY";

const std::string& Positional(const TCommandLine& line, size_t i, const char* form) {
  if (line.Positional.size() != 3) throw EUsage(std::string("usage: ") + form);
  return line.Positional[i];
}

// Counts the records a build removes; every loss is agreed to, and told.
struct TRemovedRecords {
  int32_t Count = 0;
  // Clearing `stop_asking` asks the engine to call again at the next loss, which the count depends
  // on. `owner` is the TRemovedRecords registered along with the callback.
  static void Agree(void* owner, TDataLossCause, const std::string&, bool& continue_work, bool& stop_asking) {
    ++static_cast<TRemovedRecords*>(owner)->Count;
    continue_work = true;
    stop_asking = false;
  }
};

}  // namespace

void RunIndexAdd(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  constexpr const char* kForm = "tvx index-add DIR TABLE \"NAME(F1, F2) [UNIQUE]\" [--drop-duplicates]";
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(EngineText(Positional(line, 1, kForm), "TABLE"));
  const std::string spec = EngineText(Positional(line, 2, kForm), "the index");
  cursor.Exclusive = true;
  cursor.Open();
  const auto fields = cursor.FieldDefinitions();
  TIndexDescriptor index;
  try {
    index = ParseIndexSpec(spec, std::vector<TFieldDefinition>(fields.begin(), fields.end()));
  } catch (const std::invalid_argument& error) {
    throw EUsage(PeopleText(error.what()));
  }
  TRemovedRecords removed;
  // Without the option no callback is registered, so nothing here agrees to a loss.
  if (line.Has("--drop-duplicates")) cursor.SetDataLostCallback(&removed, &TRemovedRecords::Agree);
  if (CompareShortTextNoCase(index.Name(), kPrimaryName) == 0)
    cursor.AddPrimaryIndex(index, false);
  else
    cursor.AddSecondaryIndex(index, false);
  cursor.Close();
  if (removed.Count > 0) out << "removed " << removed.Count << "\n";
}

void RunIndexDrop(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  constexpr const char* kForm = "tvx index-drop DIR TABLE NAME";
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(EngineText(Positional(line, 1, kForm), "TABLE"));
  std::string name = EngineText(Positional(line, 2, kForm), "NAME");
  cursor.Exclusive = true;
  cursor.Open();
  // A secondary index really named PRIMARY wins; otherwise the name is emptied, which is how the
  // primary index is addressed.
  if (!cursor.IndexExists(name) && CompareShortTextNoCase(name, kPrimaryName) == 0) name.clear();
  cursor.DeleteIndex(name);
  cursor.Close();
}

}  // namespace tavrix::tvx
