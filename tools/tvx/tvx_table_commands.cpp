#include "tools/tvx/tvx_table_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/lib/dates.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/sql_names.h"
#include "engine/os/name_fold.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kTablesOptions = {{"--password", 1}};
const TOptionArity kInfoOptions = {{"--password", 1}};
const TOptionArity kLockOptions = {
    {"--password", 1}, {"--read", 0}, {"--write", 0}, {"--record", 1}, {"--transaction", 0}};

namespace {

// Longest hold `lock` accepts: a day.
constexpr long kMaxLockSeconds = 86400;

const std::string& TableArgument(const TCommandLine& line) {
  if (line.Positional.size() < 2) throw EUsage(line.Command + " needs DIR and TABLE");
  return line.Positional[1];
}

// A name as `create` reads it: quoted when it holds a blank, a comma or a parenthesis.
std::string WrittenName(const std::string& name) {
  return name.find_first_of(" ,()") == std::string::npos ? name : "\"" + name + "\"";
}

std::string FieldName(TDataTable& table, int16_t number) {
  if (TFieldDefinition* field = table.GetFieldDefAt(number)) return WrittenName(field->Name());
  return "#" + std::to_string(number);
}

std::string FieldType(const TFieldDefinition& field) {
  // A wide string stores two bytes a character: its declared length is its size.
  const int size = field.Type() == FLD_STRING && field.Subtype() == SUB_WIDE ? field.Size() + 1 : field.StorageSize();
  std::string type = field.Type() == FLD_DECIMAL
                         ? "DECIMAL(" + std::to_string(field.Size()) + "," + std::to_string(field.Scale()) + ")"
                         : FieldTypeSqlName(field.Type(), field.Subtype(), size, field.Scale());
  if (type.empty()) type = "TYPE" + std::to_string(field.Type());
  return field.Required() ? type + " NOT NULL" : type;
}

// An index in the form `create` takes: NAME(F1 [DESC], F2) [UNIQUE] [NOCASE].
std::string IndexText(TDataTable& table, int32_t number) {
  const TIndexDescriptor& index = table.GetIndexDefinition(number);
  std::string text = number == 0 ? "PRIMARY" : WrittenName(index.Name());
  text += "(";
  for (int32_t i = 0; i < index.KeyFieldCount(); ++i) {
    if (i > 0) text += ", ";
    text += FieldName(table, index.FieldNumber(i));
    // Keys sort by the fields' own directions; the index-wide flag does not order them.
    if (index.FieldDescending(i)) text += " DESC";
  }
  text += ")";
  if (number != 0 && index.Unique()) text += " UNIQUE";
  if (index.CaseInsensitive()) text += " NOCASE";
  return text;
}

}  // namespace

void RunTables(TTvxDatabase& database, const TCommandLine&, std::ostream& out) {
  std::vector<std::string> names;
  database.Directory().GetTableNames(names);
  // Names that fold alike (files of two spellings) in byte order, whatever order the folder
  // lists them in.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string fa = FoldName(a);
    const std::string fb = FoldName(b);
    return fa != fb ? fa < fb : a < b;
  });
  std::string text;
  for (const std::string& name : names) text += PeopleText(name) + "\n";
  out << text;
}

std::string TableInfoText(TDataTable& table, bool header_only) {
  std::ostringstream info;
  const auto line = [&](const std::string& key, const auto& value) { info << key << ": " << value << "\n"; };
  TDataFile& data = table.DataFile();
  line("table", PeopleText(table.GetDisplayName()));
  line("version", int(data.GetVersion()));
  line("record count", table.GetRecordCount());
  line("record size", table.GetRecordSize());
  line("record slots", table.GetRecordSlotCount());
  line("page size", table.GetIndexPageSize());
  line("BLOB block size", table.GetBlobBlockSize());
  line("locale", table.GetLocaleID());
  line("encrypted", table.IsEncrypted() ? "true" : "false");
  line("description", PeopleText(table.GetDescription()));
  line("user version", std::to_string(table.GetUserMajorVersion()) + "." + std::to_string(table.GetUserMinorVersion()));
  line("last update", TimestampText(table.GetLastUpdated()));
  line("last RecordID", table.GetNextRecordID());
  line("last autoinc", table.GetLastAutoInc());
  line("last BLOB revision", data.GetLastBlobRevision());
  line("data change counter", table.GetDataChangeCounter());
  if (header_only) {
    // The rest lies in enciphered parts of the table.
    line("field count", table.GetFieldCount());
    line("BLOB field count", table.GetBlobFieldCount());
    line("password", "needed for the fields, the indexes and the index and BLOB file counters");
    return info.str();
  }
  line("index change counter", table.GetIndexChangeCounter());
  line("BLOB change counter", table.GetBlobChangeCounter());
  line("index pages", table.GetIndexPageCount());
  line("BLOB blocks", table.GetBlobBlockCount());
  line("field count", table.GetFieldCount());
  line("BLOB field count", table.GetBlobFieldCount());
  for (int32_t i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDefinition& field = *table.GetFieldDefAt(i);
    line("field", PeopleText(WrittenName(field.Name()) + " " + FieldType(field)));
  }
  line("index count", table.GetIndexCount() + 1);
  for (int32_t i = 0; i <= table.GetIndexCount(); ++i) line("index", PeopleText(IndexText(table, i)));
  const TIndexDescriptor& text = table.GetIndexDefinition(kFullTextIndexNumber);
  std::string words;
  for (int32_t i = 0; i < text.KeyFieldCount(); ++i)
    words += (i > 0 ? ", " : "") + FieldName(table, text.FieldNumber(i));
  line("text index", words.empty() ? std::string("none") : PeopleText(words));
  if (table.IndexRecreated()) line("index file", "recreated");
  return info.str();
}

// The table's name as its files spell it (as `tables` lists it); the name given when the
// folder lists none.
std::string StoredTableName(TTvxDatabase& database, const std::string& name) {
  std::vector<std::string> names;
  database.Directory().GetTableNames(names);
  for (const std::string& stored : names)
    if (CompareShortTextNoCase(stored, name) == 0) return stored;
  return name;
}

void RunInfo(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  const std::string name = EngineText(TableArgument(line), "TABLE");
  line.RequirePositionals(2, "tvx info DIR TABLE");
  const std::string stored = StoredTableName(database, name);
  try {
    TDataTable& table = database.OpenTable(name);
    table.SetDisplayName(stored);
    out << TableInfoText(table);
  } catch (const ETavrixEngineError& error) {
    // An encrypted table asked without a password still tells what its plain header holds.
    if (error.ErrorCode() != TAVRIX_NOTSUFFTABLERIGHTS || line.Has("--password")) throw;
    TDataTable closed(database.Directory());
    closed.SetTableName(name);
    closed.SetDisplayName(stored);
    closed.OpenHeaderOnly();
    out << TableInfoText(closed, true);
  }
}

void RunLock(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  const std::string name = EngineText(TableArgument(line), "TABLE");
  const int modes = int(line.Has("--read")) + int(line.Has("--write")) + int(line.Has("--record")) +
                    int(line.Has("--transaction"));
  if (modes != 1) throw EUsage("lock needs one of --read, --write, --record N, --transaction");
  if (line.Positional.size() != 3) throw EUsage("lock needs SECONDS");
  const long seconds = ParseCount(line.Positional[2], "SECONDS", kMaxLockSeconds);
  long slot = 0;
  if (line.Has("--record")) slot = ParseCount(line.Value("--record"), "the record slot", INT32_MAX);

  TDataTable& table = database.OpenTable(name);
  if (line.Has("--read")) {
    table.ReadLock();
  } else if (line.Has("--write")) {
    table.WriteLock();
  } else if (line.Has("--record")) {
    table.LockRecord(static_cast<int32_t>(slot));
    table.ReadUnlock();
  } else {
    database.Directory().StartTransaction(false, {name});
  }
  out << "locked" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  if (line.Has("--read")) {
    table.ReadUnlock();
  } else if (line.Has("--write")) {
    table.WriteUnlock();
  } else if (line.Has("--record")) {
    table.UnlockRecord(static_cast<int32_t>(slot));
  } else {
    database.Directory().Rollback();
  }
}

}  // namespace tavrix::tvx
