/*
 * Turns what is known of a table into text and holds locks on request. The two TableFacts
 * overloads, one asking an open table and one decoding raw file headers, fill the same
 * TTableFacts, so TableInfoText prints both alike. RunInfo opens the table, gathers its facts and
 * prints them, and falls back to the plain header when rights are lacking. RunLock checks its
 * arguments, takes one kind of lock, reports it, sleeps and releases it. Text is built whole
 * before it goes to the output stream.
 */
#include "tools/tvx/tvx_table_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "engine/core/data_directory.h"
#include "engine/core/chained_file.h"
#include "engine/core/data_file.h"
#include "engine/core/data_table.h"
#include "engine/lib/dates.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/sql_names.h"
#include "engine/os/name_fold.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

// The number beside an option is how many values follow it: --record has 1 and is read with Value,
// --read has 0 and is asked for with Has.
const TOptionArity kTablesOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kInfoOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kLockOptions = {{"--password", 1}, {"--read", 0},         {"--write", 0},        {"--record", 1},
                                   {"--transaction", 0}, {"--user", 1}, {"--password-file", 1}};

namespace {

// Longest hold `lock` accepts: a day.
constexpr long kMaxLockSeconds = 86400;

// Checks the count before indexing, so a missing TABLE ends in a usage error. The reference
// returned points into the command line and lives as long as it does.
const std::string& TableArgument(const TCommandLine& line) {
  if (line.Positional.size() < 2) throw EUsage(line.Command + " needs DIR and TABLE");
  return line.Positional[1];
}

// A name as `create` reads it: quoted when it holds a blank, a comma or a parenthesis.
std::string WrittenName(const std::string& name) {
  return name.find_first_of(" ,()") == std::string::npos ? name : "\"" + name + "\"";
}

// Field numbers count from 1 while Fields counts from 0, so number 3 reads Fields[2]. A number
// that fits no field still prints, as "#7" for 7, so a strange index definition does not stop the
// listing.
std::string FieldName(const TTableFacts& table, int16_t number) {
  // The record header's own fields, which indexes may name too.
  if (number == kRecordIDFieldNumber) return "RecordID";
  if (number == kRecordHashFieldNumber) return "RecordHash";
  // The lower bound matters for 0, which would otherwise index before the first field.
  if (number >= 1 && size_t(number) <= table.Fields.size()) return WrittenName(table.Fields[size_t(number) - 1].Name());
  return "#" + std::to_string(number);
}

std::string FieldType(const TFieldDefinition& field) {
  // A wide string stores two bytes a character: its declared length is its size.
  const int size = field.Type() == FLD_STRING && field.Subtype() == SUB_WIDE ? field.Size() + 1 : field.StorageSize();
  // DECIMAL is spelled here from the declared size and scale, so 10 and 2 give DECIMAL(10,2);
  // other types are named by FieldTypeSqlName.
  std::string type = field.Type() == FLD_DECIMAL
                         ? "DECIMAL(" + std::to_string(field.Size()) + "," + std::to_string(field.Scale()) + ")"
                         : FieldTypeSqlName(field.Type(), field.Subtype(), size, field.Scale());
  // A type without an SQL name still gets a visible word, made of TYPE and its number.
  if (type.empty()) type = "TYPE" + std::to_string(field.Type());
  return field.Required() ? type + " NOT NULL" : type;
}

// An index in the form `create` takes: NAME(F1 [DESC], F2) [UNIQUE] [NOCASE].
std::string IndexText(const TTableFacts& table, int32_t number) {
  // The number is both the index's number and its position in Indexes, and it is not checked here:
  // the caller keeps it within the vector.
  const TIndexDescriptor& index = table.Indexes[size_t(number)];
  std::string text = number == 0 ? "PRIMARY" : WrittenName(index.Name());
  text += "(";
  for (int32_t i = 0; i < index.KeyFieldCount(); ++i) {
    if (i > 0) text += ", ";
    text += FieldName(table, index.FieldNumber(i));
    // Keys sort by the fields' own directions; the index-wide flag does not order them.
    if (index.FieldDescending(i)) text += " DESC";
  }
  text += ")";
  // Index 0 is written without UNIQUE even if its flag is set; NOCASE below applies to it as well.
  if (number != 0 && index.Unique()) text += " UNIQUE";
  if (index.CaseInsensitive()) text += " NOCASE";
  return text;
}

}  // namespace

// Takes the list by value because it sorts it. An empty list gives an empty text.
std::string TableListText(std::vector<std::string> names) {
  // Names that fold alike (files of two spellings) in byte order, whatever order the folder
  // lists them in.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string fa = FoldName(a);
    const std::string fb = FoldName(b);
    // The byte comparison breaks ties, since std::sort does not keep the order of equal elements:
    // "B" (0x42) comes before "b" (0x62).
    return fa != fb ? fa < fb : a < b;
  });
  std::string text;
  for (const std::string& name : names) text += PeopleText(name) + "\n";
  return text;
}

void RunTables(TTvxDatabase& database, const TCommandLine&, std::ostream& out) {
  std::vector<std::string> names;
  database.Directory().GetTableNames(names);
  out << TableListText(std::move(names));
}

TTableFacts TableFacts(TDataTable& table, bool header_only) {
  TTableFacts facts;
  TDataFile& data = table.DataFile();
  facts.Name = table.GetDisplayName();
  facts.Version = data.GetVersion();
  facts.RecordCount = table.GetRecordCount();
  facts.RecordSize = table.GetRecordSize();
  facts.RecordSlots = table.GetRecordSlotCount();
  facts.PageSize = table.GetIndexPageSize();
  facts.BlobBlockSize = table.GetBlobBlockSize();
  facts.Locale = table.GetLocaleID();
  facts.Encrypted = table.IsEncrypted();
  facts.Description = table.GetDescription();
  facts.UserMajor = table.GetUserMajorVersion();
  facts.UserMinor = table.GetUserMinorVersion();
  facts.LastUpdated = table.GetLastUpdated();
  facts.LastRecordID = table.GetNextRecordID();
  facts.LastAutoInc = table.GetLastAutoInc();
  facts.LastBlobRevision = data.GetLastBlobRevision();
  facts.DataChangeCounter = table.GetDataChangeCounter();
  facts.FieldCount = table.GetFieldCount();
  facts.BlobFieldCount = table.GetBlobFieldCount();
  // What follows is not in the data header, so a table opened by OpenHeaderOnly must not be asked
  // for it; those facts keep their defaults.
  if (header_only) return facts;
  facts.IndexChangeCounter = table.GetIndexChangeCounter();
  facts.BlobChangeCounter = table.GetBlobChangeCounter();
  facts.IndexPages = table.GetIndexPageCount();
  facts.BlobBlocks = table.GetBlobBlockCount();
  for (int32_t i = 1; i <= table.GetFieldCount(); ++i) facts.Fields.push_back(*table.GetFieldDefAt(i));
  // The upper bound is inclusive because index 0 is not part of GetIndexCount: a count of 2 stores
  // the three descriptors 0, 1 and 2.
  for (int32_t i = 0; i <= table.GetIndexCount(); ++i) facts.Indexes.push_back(table.GetIndexDefinition(i));
  facts.TextIndex = table.GetIndexDefinition(kFullTextIndexNumber);
  facts.IndexRecreated = table.IndexRecreated();
  return facts;
}

// Name and IndexRecreated keep their defaults here, as the headers and definitions passed in are
// not asked for either.
TTableFacts TableFacts(const std::array<uint8_t, 512>& data_header, const std::array<uint8_t, 512>* index_header,
                       const std::array<uint8_t, 512>* blob_header, std::span<const TFieldDefinition> fields,
                       std::span<const TIndexDescriptor> indexes) {
  namespace dh = data_header;
  // This data_header is the parameter. The alias above still finds the namespace of that name,
  // because a namespace alias looks up namespace names only.
  const uint8_t* h = data_header.data();
  TTableFacts facts;
  facts.Version = h[dh::kVersion];
  facts.RecordCount = LoadLE32(h + dh::kRecordCount);
  facts.RecordSize = LoadLE16(h + dh::kRecordSize);
  // The header holds the next slot to be given out, so the last one is one less: 101 gives 100.
  // The value is capped before the cast, so 0xFFFFFFFF becomes 2147483646 and not a negative
  // number.
  facts.RecordSlots = int32_t(std::min<uint32_t>(LoadLE32(h + dh::kNextSlot), uint32_t(INT32_MAX))) - 1;
  facts.PageSize = LoadLE32(h + dh::kIndexPageSize);
  facts.BlobBlockSize = LoadLE32(h + dh::kBlobBlockSize);
  facts.Locale = LoadLE32(h + dh::kLocale);
  facts.Encrypted = h[dh::kEncrypted] == 1;
  // The first byte is the length and the text starts right after it. The cap keeps a damaged
  // length, say 200, from reading more than 100 bytes.
  const size_t length = std::min<size_t>(h[dh::kDescription], 100);
  facts.Description.assign(reinterpret_cast<const char*>(h + dh::kDescription + 1), length);
  facts.UserMajor = LoadLE16(h + dh::kUserMajor);
  facts.UserMinor = LoadLE16(h + dh::kUserMinor);
  facts.LastUpdated = LoadLEDouble(h + dh::kLastUpdate) + kLastUpdateBias;
  facts.LastRecordID = LoadLE32(h + dh::kLastRecordID);
  facts.LastAutoInc = LoadLE32(h + dh::kLastAutoInc);
  facts.LastBlobRevision = LoadLE32(h + dh::kLastBlobRevision);
  facts.DataChangeCounter = LoadLE32(h + dh::kChangeCounter);
  facts.FieldCount = LoadLE16(h + dh::kFieldCount);
  facts.BlobFieldCount = LoadLE16(h + dh::kBlobFieldCount);
  // The index definitions must hold at least the full-text one, or the end() - 1 and back() below
  // would have nothing to stand on.
  if (!index_header || !blob_header || indexes.empty()) return facts;
  // Both further files are chained: their change counter first, the next item at 29.
  const auto last_slot = [](const std::array<uint8_t, 512>& header) {
    return int32_t(std::min<uint32_t>(LoadLE32(header.data() + chained_header::kNextItem), uint32_t(INT32_MAX))) - 1;
  };
  facts.IndexChangeCounter = LoadLE32(index_header->data());
  facts.IndexPages = last_slot(*index_header);
  // Without BLOB fields the header's bytes are ignored and both facts stay 0, but a non-null
  // blob_header is still needed to get this far.
  if (facts.BlobFieldCount != 0) {
    facts.BlobChangeCounter = LoadLE32(blob_header->data());
    facts.BlobBlocks = last_slot(*blob_header);
  }
  facts.Fields.assign(fields.begin(), fields.end());
  // The last descriptor is the full-text index and goes to TextIndex: of four passed in, three
  // land here as numbers 0 to 2.
  facts.Indexes.assign(indexes.begin(), indexes.end() - 1);
  facts.TextIndex = indexes.back();
  return facts;
}

std::string TableInfoText(const TTableFacts& table, bool header_only) {
  std::ostringstream info;
  // Values are streamed as their own type. Version is an int in TTableFacts for that reason too: a
  // uint8_t would print as a character.
  const auto line = [&](const std::string& key, const auto& value) { info << key << ": " << value << "\n"; };
  line("table", PeopleText(table.Name));
  line("version", table.Version);
  line("record count", table.RecordCount);
  line("record size", table.RecordSize);
  line("record slots", table.RecordSlots);
  line("page size", table.PageSize);
  line("BLOB block size", table.BlobBlockSize);
  line("locale", table.Locale);
  line("encrypted", table.Encrypted ? "true" : "false");
  line("description", PeopleText(table.Description));
  line("user version", std::to_string(table.UserMajor) + "." + std::to_string(table.UserMinor));
  line("last update", TimestampText(table.LastUpdated));
  line("last RecordID", table.LastRecordID);
  line("last autoinc", table.LastAutoInc);
  line("last BLOB revision", table.LastBlobRevision);
  line("data change counter", table.DataChangeCounter);
  // Returning here keeps facts that were never read from showing up as zeros.
  if (header_only) {
    // The rest lies in enciphered parts of the table.
    line("field count", table.FieldCount);
    line("BLOB field count", table.BlobFieldCount);
    line("password", "needed for the fields, the indexes and the index and BLOB file counters");
    return info.str();
  }
  line("index change counter", table.IndexChangeCounter);
  line("BLOB change counter", table.BlobChangeCounter);
  line("index pages", table.IndexPages);
  line("BLOB blocks", table.BlobBlocks);
  line("field count", table.FieldCount);
  line("BLOB field count", table.BlobFieldCount);
  for (const TFieldDefinition& field : table.Fields)
    line("field", PeopleText(WrittenName(field.Name()) + " " + FieldType(field)));
  // Counts index 0 too, so this is one more than the table's GetIndexCount.
  line("index count", table.Indexes.size());
  for (size_t i = 0; i < table.Indexes.size(); ++i) line("index", PeopleText(IndexText(table, int32_t(i))));
  std::string words;
  for (int32_t i = 0; i < table.TextIndex.KeyFieldCount(); ++i)
    words += (i > 0 ? ", " : "") + FieldName(table, table.TextIndex.FieldNumber(i));
  line("text index", words.empty() ? std::string("none") : PeopleText(words));
  if (table.IndexRecreated) line("index file", "recreated");
  return info.str();
}

// Compares without regard to case and takes the first match, so of two spellings in the list the
// earlier one wins.
std::string StoredTableName(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& stored : names)
    if (CompareShortTextNoCase(stored, name) == 0) return stored;
  return name;
}

void RunInfo(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  const std::string name = EngineText(TableArgument(line), "TABLE");
  line.RequirePositionals(2, "tvx info DIR TABLE");
  std::vector<std::string> names;
  database.Directory().GetTableNames(names);
  // Used for display only; the table is opened by the name as given.
  const std::string stored = StoredTableName(names, name);
  try {
    TDataTable& table = database.OpenTable(name);
    table.SetDisplayName(stored);
    out << TableInfoText(TableFacts(table, false), false);
  } catch (const ETavrixEngineError& error) {
    // An encrypted table asked without a password still tells what its plain header holds.
    if (error.ErrorCode() != TAVRIX_NOTSUFFTABLERIGHTS || line.Has("--password")) throw;
    // A separate table object, since OpenTable threw and left no reference to use.
    TDataTable closed(database.Directory());
    closed.SetTableName(name);
    closed.SetDisplayName(stored);
    closed.OpenHeaderOnly();
    out << TableInfoText(TableFacts(closed, true), true);
  }
}

void RunLock(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  const std::string name = EngineText(TableArgument(line), "TABLE");
  const int modes = int(line.Has("--read")) + int(line.Has("--write")) + int(line.Has("--record")) +
                    int(line.Has("--transaction"));
  if (modes != 1) throw EUsage("lock needs one of --read, --write, --record N, --transaction");
  if (line.Positional.size() != 3) throw EUsage("lock needs SECONDS");
  // Arguments are parsed before the table is opened, so a bad number takes no lock.
  const long seconds = ParseCount(line.Positional[2], "SECONDS", kMaxLockSeconds);
  long slot = 0;
  if (line.Has("--record")) slot = ParseCount(line.Value("--record"), "the record slot", INT32_MAX);

  TDataTable& table = database.OpenTable(name);
  if (line.Has("--read")) {
    table.ReadLock();
  } else if (line.Has("--write")) {
    table.WriteLock();
  } else if (line.Has("--record")) {
    // The address of the command line marks the lock's owner; UnlockRecord below has to pass the
    // same one.
    table.LockRecord(static_cast<int32_t>(slot), &line);
    table.ReadUnlock();
  } else {
    database.Directory().StartTransaction(false, {name});
  }
  // std::endl flushes, so a process waiting for this word sees it before the sleep starts.
  out << "locked" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // These branches mirror the ones that took the lock; a new mode needs its place in both.
  if (line.Has("--read")) {
    table.ReadUnlock();
  } else if (line.Has("--write")) {
    table.WriteUnlock();
  } else if (line.Has("--record")) {
    table.UnlockRecord(static_cast<int32_t>(slot), &line);
  } else {
    // Nothing was changed within the transaction, so rolling back just ends it.
    database.Directory().Rollback();
  }
}

}  // namespace tavrix::tvx
