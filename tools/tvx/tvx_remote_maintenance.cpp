// Table and index commands on a server's database: each through the server's own request for
// the engine operation the local command runs, with the same output.
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/core/remote_connection.h"
#include "engine/core/remote_directory.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/remote_table_operations.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/name_fold.h"
#include "tools/tvx/table_columns.h"
#include "tools/tvx/tvx_alter_command.h"
#include "tools/tvx/tvx_maintenance_commands.h"
#include "tools/tvx/tvx_remote_commands.h"
#include "tools/tvx/tvx_remote_table.h"
#include "tools/tvx/tvx_repair_commands.h"
#include "tools/tvx/tvx_table_commands.h"

namespace tavrix::tvx {

namespace {

// The name under which index-add and index-drop understand the primary index, in any letter case.
constexpr std::string_view kPrimaryName = "PRIMARY";
// Longest hold `lock` accepts: a day.
constexpr long kMaxLockSeconds = 86400;
// Header offsets of the options alter keeps.
constexpr int32_t kHeaderEncrypted = 172;

// `at` throws when TABLE is missing, so a command without an earlier count check still cannot read
// past the words.
std::string TableName(const TCommandLine& line) { return EngineText(line.Positional.at(1), "TABLE"); }

// The table's description from a shared open on the server.
TCurrentTable RemoteCurrent(TRemoteTable& remote, const std::string& table) {
  TRemoteCursor& cursor = remote.Cursor();
  cursor.Open(table);
  const TRemoteTableDescription& description = cursor.Description();
  // The index and BLOB headers go in as pointers because RemoteInfo also asks for facts when only
  // the data header can be had.
  const TTableFacts facts = TableFacts(description.DataHeader, &description.IndexHeader, &description.BlobHeader,
                                       description.Fields, description.Indexes);
  TCurrentTable current;
  TTableStructure& s = current.Options;
  s.LocaleID = facts.Locale;
  s.UserMajorVersion = facts.UserMajor;
  s.UserMinorVersion = facts.UserMinor;
  // Read from the header byte itself, not from the facts; together with the password it carries
  // the table's encryption into the altered structure.
  s.Encrypted = description.DataHeader[kHeaderEncrypted] == 1;
  s.Password = description.Password;
  s.Description = facts.Description;
  s.IndexPageSize = facts.PageSize;
  s.BlobBlockSize = facts.BlobBlockSize;
  current.Fields = facts.Fields;
  current.TextIndex = facts.TextIndex;
  // The description comes from the open cursor, so everything needed is copied out before this.
  // Closing also means that the alter that follows does not meet the table held open by this
  // cursor.
  cursor.Close();
  return current;
}

// verify and repair: the log lines reach standard output only when the run ends.
bool RunRepair(const TCommandLine& line, std::ostream& out, bool verify_only, const char* form) {
  line.RequirePositionals(2, form);
  TRemoteTable remote(line, false);
  std::ostringstream log;
  // The lines arrive during the run and are kept in `log`; if RepairTable throws, none of them is
  // printed.
  remote.Cursor().SetLogCallback([&](const std::string& text) { log << PeopleText(text) << "\n"; });
  const bool sound = TRemoteTableOperations(remote.Cursor())
                         .RepairTable(TableName(line), verify_only, line.Has("--rebuild-indexes"), true);
  out << log.str();
  return sound;
}

}  // namespace

void RemoteTables(const TCommandLine& line, std::ostream& out) {
  // False connects to the database without opening a table, which listing the names does not need.
  TRemoteTable remote(line, false);
  out << TableListText(remote.Database().GetTableNames());
}

void RemoteInfo(const TCommandLine& line, std::ostream& out) {
  line.RequirePositionals(2, "tvx info DIR TABLE");
  TRemoteTable remote(line, false);
  const std::string name = TableName(line);
  // The list gives the name as the database stores it, so the output shows that spelling and not
  // the one typed.
  const std::string stored = StoredTableName(remote.Database().GetTableNames(), name);
  TRemoteCursor& cursor = remote.Cursor();
  try {
    cursor.Open(name);
  } catch (const ETavrixEngineError& error) {
    // An encrypted table asked without a password still tells what its plain header holds.
    if (error.ErrorCode() != TAVRIX_NOTSUFFTABLERIGHTS || line.Has("--password")) throw;
    // The first cursor's open failed, so a fresh one, itself never opened, is used to ask for the
    // data header. Nothing else can be read, hence the null headers and the empty field and index
    // lists.
    TRemoteCursor closed(remote.Database());
    TTableFacts facts = TableFacts(TRemoteTableOperations(closed).GetDataHeader(name), nullptr, nullptr, {}, {});
    facts.Name = stored;
    out << TableInfoText(facts, true);
    return;
  }
  const TRemoteTableDescription& description = cursor.Description();
  TTableFacts facts = TableFacts(description.DataHeader, &description.IndexHeader, &description.BlobHeader,
                                 description.Fields, description.Indexes);
  facts.Name = stored;
  out << TableInfoText(facts, false);
}

void RemoteCreate(const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, kCreateForm);
  const std::string table = TableName(line);
  // Parsed before connecting, so a mistake in COLUMNS is reported without the server.
  const TTableStructure s = CreateStructure(line, EngineText(line.Positional[2], "COLUMNS"));
  TRemoteTable remote(line, false);
  TRemoteTableOperations(remote.Cursor()).CreateTable(table, s);
}

void RemoteDrop(const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(2, "tvx drop DIR TABLE");
  TRemoteTable remote(line, false);
  // Works by name on a cursor with no table open, so the command does not itself hold the table it
  // deletes.
  TRemoteTableOperations(remote.Cursor()).DeleteTable(TableName(line));
}

void RemoteRename(const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, "tvx rename DIR TABLE NEWNAME");
  TRemoteTable remote(line, false);
  TRemoteTableOperations(remote.Cursor()).RenameTable(TableName(line), EngineText(line.Positional[2], "NEWNAME"));
}

void RemoteOptimize(const TCommandLine& line, std::ostream& out) {
  line.RequirePositionals(2, "tvx optimize DIR TABLE [--index NAME] [--no-backup]");
  TRemoteTable remote(line, false);
  const std::string table = TableName(line);
  const std::string index = line.Has("--index") ? EngineText(line.Value("--index"), "--index") : std::string();
  TRemoteTableOperations(remote.Cursor()).OptimizeTable(table, index, line.Has("--no-backup"));
  // Every record is written again: the table's count is the count written.
  remote.Cursor().Open(table);
  // TableRecordCount is the number for the whole table, unlike RecordCount, which follows a
  // filter.
  out << remote.Cursor().State().TableRecordCount << "\n";
}

void RemoteEmpty(const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(2, "tvx empty DIR TABLE");
  // EmptyTable takes no name: it works on the table the cursor has open, so the table is opened
  // here, unlike in drop or rename.
  TRemoteTable remote(line, true, true);
  TRemoteTableOperations(remote.Cursor()).EmptyTable();
}

void RemoteAlter(const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, "tvx alter DIR TABLE \"COLUMNS\" [--index SPEC]... [--rename OLD=NEW]...");
  if (line.Has("--continue") || line.Has("--stop-asking"))
    throw EUsage("--continue and --stop-asking are not available on a server: a loss of data stops the change");
  TRemoteTable remote(line, false);
  const std::string table = TableName(line);
  // Starts from the table's present description, so the options read there are at hand when the
  // command line leaves them out.
  const TTableStructure s = AlteredStructure(RemoteCurrent(remote, table), line);
  TRemoteTableOperations(remote.Cursor()).AlterTable(table, s, line.Has("--no-backup"));
}

void RemoteIndexAdd(const TCommandLine& line, std::ostream&) {
  constexpr const char* kForm = "tvx index-add DIR TABLE \"NAME(F1, F2) [UNIQUE]\"";
  if (line.Positional.size() != 3) throw EUsage(std::string("usage: ") + kForm);
  if (line.Has("--drop-duplicates")) throw EUsage("--drop-duplicates is not available on a server");
  const std::string spec = EngineText(line.Positional[2], "the index");
  TRemoteTable remote(line, true, true);
  // The index spec names fields, so the table has to be open before the spec can be parsed.
  const auto fields = remote.Cursor().FieldDefinitions();
  TIndexDescriptor index;
  try {
    index = ParseIndexSpec(spec, std::vector<TFieldDefinition>(fields.begin(), fields.end()));
  } catch (const std::invalid_argument& error) {
    throw EUsage(PeopleText(error.what()));
  }
  // `Primary(ID)` passes true and makes the primary index; `ByName(Name)` passes false.
  TRemoteTableOperations(remote.Cursor()).AddIndex(index, CompareShortTextNoCase(index.Name(), kPrimaryName) == 0);
}

void RemoteIndexDrop(const TCommandLine& line, std::ostream&) {
  if (line.Positional.size() != 3) throw EUsage("usage: tvx index-drop DIR TABLE NAME");
  TRemoteTable remote(line, true, true);
  std::string name = EngineText(line.Positional[2], "NAME");
  // An index really named PRIMARY wins; only when there is none does the word mean the primary
  // index, which DeleteIndex is given as an empty name. `ByName` is passed on as typed.
  if (!remote.Layout().IndexExists(name) && CompareShortTextNoCase(name, kPrimaryName) == 0) name.clear();
  TRemoteTableOperations(remote.Cursor()).DeleteIndex(name);
}

void RemoteVerify(const TCommandLine& line, std::ostream& out) {
  if (!RunRepair(line, out, true, "tvx verify DIR TABLE")) {
    // The log is pushed out before the exception, so the faults found are already on display when
    // the run ends with the status for faults.
    out.flush();
    throw ETableFaults{};
  }
}

void RemoteRepair(const TCommandLine& line, std::ostream& out) {
  // The same run as verify, but with verify_only false, so the table may be changed;
  // --rebuild-indexes is read inside RunRepair.
  RunRepair(line, out, false, "tvx repair DIR TABLE [--rebuild-indexes]");
}

void RemoteUpgrade(const TCommandLine& line, std::ostream& out) {
  line.RequirePositionals(2, "tvx upgrade DIR TABLE");
  TRemoteTable remote(line, false);
  std::ostringstream log;
  remote.Cursor().SetLogCallback([&](const std::string& text) { log << PeopleText(text) << "\n"; });
  TRemoteTableOperations(remote.Cursor()).UpgradeTable(TableName(line), false, true);
  out << log.str();
}

void RemoteLock(const TCommandLine& line, std::ostream& out) {
  if (line.Has("--read") || line.Has("--write") || line.Has("--record"))
    throw EUsage("lock on a server takes --transaction only");
  if (!line.Has("--transaction")) throw EUsage("lock needs one of --read, --write, --record N, --transaction");
  if (line.Positional.size() != 3) throw EUsage("lock needs SECONDS");
  // Parsed before connecting, so a number above 86400 is refused without taking a lock.
  const long seconds = ParseCount(line.Positional[2], "SECONDS", kMaxLockSeconds);
  TRemoteTable remote(line, false);
  TRemoteConnection& connection = remote.Connection();
  const uint32_t database = remote.Database().Handle();
  // The transaction is what holds the table; if it cannot start, the exception skips the `locked`
  // line.
  RemoteStartTransaction(connection, database, {TableName(line)});
  // endl flushes, so a script waiting for this word sees it before the sleep and not after it.
  out << "locked" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Nothing was written, so rolling back is enough to release the table.
  RemoteRollback(connection, database);
}

}  // namespace tavrix::tvx
