/*
 * Runs one tvx command from its words and turns the outcome into an exit status. RunTvx looks the
 * first word up in kCommands, parses the rest against that command's option table, then either
 * passes the line on to a server or builds a TTvxDatabase and calls the command's function. The
 * same table supplies the usage texts, so a command is described and dispatched from one entry.
 * Commands report failure by throwing, and the handlers at the end of RunTvx turn exceptions into
 * statuses 1, 2 or 3. Results go to `out`, error messages to `err`.
 */
#include "tools/tvx/tvx_program.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/lib/engine_error.h"
#include "tools/tvx/tvx_alter_command.h"
#include "tools/tvx/tvx_backup_commands.h"
#include "tools/tvx/tvx_command_line.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_find_commands.h"
#include "tools/tvx/tvx_index_commands.h"
#include "tools/tvx/tvx_maintenance_commands.h"
#include "tools/tvx/tvx_record_commands.h"
#include "tools/tvx/tvx_remote.h"
#include "tools/tvx/tvx_repair_commands.h"
#include "tools/tvx/tvx_row_commands.h"
#include "tools/tvx/tvx_soak.h"
#include "tools/tvx/tvx_sql_command.h"
#include "tools/tvx/tvx_table_commands.h"
#include "tools/tvx/tvx_transfer_commands.h"

namespace tavrix::tvx {

namespace {

// One row of the command table, tying a name to its option table, its function and its help.
// `Options` and `Run` are used without a null test, so a row must set both. `WithoutDatabase`
// stands last and has a default, so rows for commands with a DIR can leave it out.
struct TCommand {
  std::string_view Name;
  const TOptionArity* Options;
  void (*Run)(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
  // The command's usage lines; empty for a command tvx runs for itself only.
  std::string_view Usage;
  // The command takes no DIR and gets an engine without a database.
  bool WithoutDatabase = false;
};

// The array length must equal the number of rows. A smaller number does not compile; a larger one
// pads the table with rows whose name is empty and whose pointers are null, and FindCommand would
// return such a row for an empty command word. The order of the rows is the order of the general
// usage, while lookup goes by name. The rows hold just the addresses of option tables defined in
// other source files, so building this table does not depend on those being initialized first.
const std::array<TCommand, 32> kCommands = {{
    {"tables", &kTablesOptions, &RunTables,
     "  tables DIR                  the database's tables, one a line\n"},
    {"info", &kInfoOptions, &RunInfo,
     "  info DIR TABLE              the table's header facts as key: value lines\n"},
    {"lock", &kLockOptions, &RunLock,
     "  lock DIR TABLE (--read | --write | --record N | --transaction) SECONDS\n"
     "                              takes the lock, prints \"locked\" and holds it for SECONDS\n"},
    {"create", &kCreateOptions, &RunCreate,
     "  create DIR TABLE \"COLUMNS\" [--index \"NAME(F1 [DESC], F2) [UNIQUE] [NOCASE]\"]...\n"
     "         [--page-size N] [--blob-block N] [--locale ID] [--password P]\n"
     "                              makes a table; COLUMNS: NAME TYPE [NOT NULL], ...; the\n"
     "                              Turkish locale 1055 unless --locale says otherwise\n"
     "                              (--locale 0: byte order)\n"},
    {"drop", &kDropOptions, &RunDrop,
     "  drop DIR TABLE              deletes a table's files\n"},
    {"rename", &kRenameOptions, &RunRename,
     "  rename DIR TABLE NEWNAME    renames a table's files\n"},
    {"optimize", &kOptimizeOptions, &RunOptimize,
     "  optimize DIR TABLE [--index NAME] [--no-backup]\n"
     "                              writes the table again in the index's order; prints the\n"
     "                              count (old files kept as .dbk/.ibk/.bbk unless --no-backup)\n"},
    {"copy", &kCopyOptions, &RunCopy,
     "  copy DIR TABLE NEWTABLE [--to DIR2] [--filter EXPR] [--no-indexes]\n"
     "                              copies the (matching) records into a new table\n"},
    {"empty", &kEmptyOptions, &RunEmpty,
     "  empty DIR TABLE             removes every record\n"},
    {"alter", &kAlterOptions, &RunAlter,
     "  alter DIR TABLE \"COLUMNS\" [--index SPEC]... [--rename OLD=NEW]... [--page-size N]\n"
     "         [--blob-block N] [--locale ID] [--description TEXT] [--new-password P]\n"
     "         [--no-backup] [--continue | --stop-asking]\n"
     "                              gives the table this new definition; columns keep the data\n"
     "                              of the fields of their names; a loss of data stops it (the\n"
     "                              table unchanged) unless --continue (asked at each) or\n"
     "                              --stop-asking accepts it; each loss prints a lost: line\n"},
    {"backup", &kBackupOptions, &RunBackup,
     "  backup DIR FILE [TABLE...] [--level N] [--description TEXT]\n"
     "                              backs up the tables named (all without names)\n"},
    {"backup-info", &kBackupInfoOptions, &RunBackupInfo,
     "  backup-info FILE            the backup's description, time and tables\n", true},
    {"restore", &kRestoreOptions, &RunRestore,
     "  restore DIR FILE [TABLE...] restores the tables named (all without names)\n"},
    {"insert", &kInsertOptions, &RunInsert,
     "  insert DIR TABLE FILE.csv [--transaction] [--delimiter C]\n"
     "                              appends the rows of a CSV file (UTF-8; its header names the\n"
     "                              fields; - reads standard input) and prints their number; on\n"
     "                              an error, its line and the rows appended before it (none\n"
     "                              with --transaction)\n"},
    {"update", &kUpdateOptions, &RunUpdate,
     "  update DIR TABLE --id N FIELD=VALUE...\n"
     "                              changes one record (an empty VALUE is NULL)\n"},
    {"delete", &kDeleteOptions, &RunDelete,
     "  delete DIR TABLE --id N     deletes one record\n"},
    {"dump", &kDumpOptions, &RunDump,
     "  dump DIR TABLE [--with-id] [--index NAME [--range LOW HIGH]] [--filter EXPR]\n"
     "                              rows as CSV in slot order, or in the index's order\n"
     "                              with its first key field between LOW and HIGH\n"},
    {"count", &kCountOptions, &RunCount,
     "  count DIR TABLE [--filter EXPR]\n"
     "                              the number of (matching) records\n"},
    {"soak", &kSoakOptions, &RunSoak,
     "  soak DIR --procs N --seconds S [--crash]\n"
     "                              N processes change one table at random, then every committed\n"
     "                              change is checked (exit 3 when one is lost or phantom)\n"},
    {"soak-worker", &kSoakWorkerOptions, &RunSoakWorker, ""},
    {"index-add", &kIndexAddOptions, &RunIndexAdd,
     "  index-add DIR TABLE \"NAME(F1 [DESC], F2) [UNIQUE] [NOCASE]\" [--drop-duplicates]\n"
     "                              builds an index over the records (PRIMARY: the primary)\n"},
    {"index-drop", &kIndexDropOptions, &RunIndexDrop,
     "  index-drop DIR TABLE NAME   deletes an index\n"},
    {"find", &kFindOptions, &RunFind,
     "  find DIR TABLE --index NAME VALUE... [--nearest]\n"
     "                              the record the index finds for the leading key values\n"},
    {"ids", &kIdsOptions, &RunIds,
     "  ids DIR TABLE --filter EXPR the RecordIDs of the matching records, ascending\n"},
    {"import", &kImportOptions, &RunImport,
     "  import DIR TABLE FILE [--delimiter C] [--raw] [--server-file]\n"
     "                              appends the lines of the engine's delimited text (a first\n"
     "                              line of field names, CR LF); the file is UTF-8 (a byte order\n"
     "                              mark is skipped) unless --raw takes the engine's own\n"
     "                              Windows-1254 bytes; memo and BLOB fields stay NULL and are\n"
     "                              named on standard error; prints the count. FILE is here,\n"
     "                              also for DIR on a server, unless --server-file names the\n"
     "                              server's file (its folders, the engine's own bytes)\n"},
    {"export", &kExportOptions, &RunExport,
     "  export DIR TABLE FILE [--delimiter C] [--raw] [--server-file]\n"
     "                              writes every record so (UTF-8 unless --raw); memo and BLOB\n"
     "                              fields are written empty and named on standard error; prints\n"
     "                              the count. FILE is here, also for DIR on a server, unless\n"
     "                              --server-file names the server's file (as for import)\n"},
    {"stream-save", &kStreamSaveOptions, &RunStreamSave,
     "  stream-save DIR TABLE FILE [--mode N]\n"
     "                              writes a table stream (mode 0 values, 1 with record\n"
     "                              headers, 2 every slot), BLOB values with the records\n"},
    {"stream-load", &kStreamLoadOptions, &RunStreamLoad,
     "  stream-load DIR TABLE FILE [--mode N]\n"
     "                              adds a table stream's records (fields matched by name;\n"
     "                              give the mode it was saved with)\n"},
    {"verify", &kVerifyOptions, &RunVerify,
     "  verify DIR TABLE            checks the table's files; prints the engine's log\n"
     "                              (exit 3 when the table is not sound)\n"},
    {"repair", &kRepairOptions, &RunRepair,
     "  repair DIR TABLE [--rebuild-indexes]\n"
     "                              mends what verify finds; prints the engine's log\n"},
    {"upgrade", &kUpgradeOptions, &RunUpgrade,
     "  upgrade DIR TABLE           converts a table of an older file version\n"},
    {"sql", &kSqlOptions, &RunSql,
     "  sql DIR \"STATEMENT\" [--plan] runs one SQL statement: a SELECT's rows as CSV, rows affected\n"
     "                              for INSERT, UPDATE and DELETE, the plan text with --plan\n"
     "  sql DIR --file SCRIPT.sql   runs a script statement by statement; stops at the first error\n"},
}};

// Commands of the driver that later parts of the engine bring.
constexpr std::array<std::string_view, 1> kLaterCommands = {"bench"};

// The pieces of the usage text bring their own line breaks, since Usage joins them with nothing in
// between.
constexpr std::string_view kUsageHead = "usage: tvx COMMAND DIR [TABLE] [ARGS...] [OPTIONS]\n";
// The --password line must stay first: CommandUsage cuts this text after its first line break and
// shows that one line for commands that take the option.
constexpr std::string_view kUsageTail =
    "  --password P                the password of an encrypted table\n"
    "  tvx COMMAND --help          the command's usage\n"
    "TVX_LOCK_RETRIES and TVX_LOCK_WAIT (milliseconds) set how often a table or transaction lock\n"
    "is tried and how long apart (default 32768 and 3).\n"
    "Text is UTF-8. Exit status: 0 done, 1 an error in the work, 2 bad usage, 3 faults found.\n";

std::string Usage() {
  std::string text(kUsageHead);
  // An empty usage adds nothing, which keeps soak-worker out of the list.
  for (const TCommand& command : kCommands) text += command.Usage;
  return text += kUsageTail;
}

// The command's own usage, with the password option where the command takes it.
std::string CommandUsage(const TCommand& command) {
  std::string text = "usage:\n" + std::string(command.Usage);
  if (command.Options->count("--password") != 0) text += kUsageTail.substr(0, kUsageTail.find('\n') + 1);
  return text;
}

// These names get a short answer of their own instead of the unknown-command message with the full
// usage; the exit status is 2 either way.
bool IsLaterCommand(const std::string& name) {
  return std::find(kLaterCommands.begin(), kLaterCommands.end(), name) != kLaterCommands.end();
}

// The match is exact and case counts, so "Tables" does not find tables. The pointer leads into the
// static table: it stays valid while the program runs, and the caller must not free it.
const TCommand* FindCommand(const std::string& name) {
  const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const TCommand& known) { return known.Name == name; });
  return command == kCommands.end() ? nullptr : &*command;
}

// `--help` among the words before a "--".
bool AsksForHelp(const std::vector<std::string>& arguments) {
  // Word 0 is the command itself. The search ends at "--", so in "find DIR T --index I -- --help"
  // the last word stays a value. Before that point the word counts wherever it stands, even where
  // an option expects its value.
  for (size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i)
    if (arguments[i] == "--help") return true;
  return false;
}

}  // namespace

// `arguments` starts with the command, not with the program's name. Help and unknown names are
// settled before the line is parsed, and the line is parsed before a database is built, so bad
// usage of that kind never touches a table.
int RunTvx(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "help") {
    // A help word followed by one known command gives that command's usage; "help nosuch" falls
    // through to the general usage, still with status 0.
    if (arguments.size() == 2) {
      if (const TCommand* command = FindCommand(arguments[1])) {
        out << CommandUsage(*command);
        return 0;
      }
    }
    (arguments.empty() ? err : out) << Usage();
    // Asking for help is a success, whereas a call without words is bad usage: its text goes to
    // `err` and the status is 2.
    return arguments.empty() ? 2 : 0;
  }
  const std::string& name = arguments[0];
  const TCommand* command = FindCommand(name);
  if (command == nullptr) {
    if (IsLaterCommand(name)) {
      err << "tvx: the command '" << name << "' is not built yet\n";
    } else {
      err << "tvx: unknown command '" << name << "'\n" << Usage();
    }
    return 2;
  }
  // This comes before parsing, so help works even when DIR or TABLE is absent. A command without a
  // usage text skips it, and --help then reaches the parser like the other words.
  if (AsksForHelp(arguments) && !command->Usage.empty()) {
    out << CommandUsage(*command);
    return 0;
  }
  try {
    const TCommandLine line =
        ParseCommandLine(name, std::vector<std::string>(arguments.begin() + 1, arguments.end()), *command->Options);
    // A remote DIR hands over the parsed line before a local database comes into play. Commands
    // without a database are kept out because their first positional is no DIR: for backup-info it
    // is FILE.
    if (!command->WithoutDatabase && !line.Positional.empty() && IsRemoteDir(line.Positional[0])) {
      RunRemote(line, out);
      out.flush();
      return 0;
    }
    // A pointer, because the two branches use different constructors; the database lives until the
    // command has returned.
    std::unique_ptr<TTvxDatabase> database;
    if (command->WithoutDatabase) {
      database = std::make_unique<TTvxDatabase>();
    } else {
      // Without this test the next line would read a positional that is not there. Checking the
      // words after DIR is left to the command.
      if (line.Positional.empty()) throw EUsage(name + " needs DIR");
      const std::string folder = EngineText(line.Positional[0], "DIR");
      const std::string password =
          line.Has("--password") ? EngineText(line.Value("--password"), "the password") : "";
      database = std::make_unique<TTvxDatabase>(folder, password);
    }
    command->Run(*database, line, out);
    out.flush();
    return 0;
  } catch (const ESoakFaults&) {
    // Faults found by a check are a result and not a breakdown: nothing is added to `err`, what
    // the command wrote to `out` is flushed, and status 3 tells the caller.
    out.flush();
    return 3;
  } catch (const ETableFaults&) {
    out.flush();
    return 3;
  } catch (const EUsage& usage) {
    // Handlers are tried from top to bottom, so the specific kinds have to stand before
    // std::exception, which would otherwise take those derived from it and answer with status 1.
    err << "tvx: " << usage.what() << "\n";
    return 2;
  } catch (const EWork& error) {
    err << "error";
    // Code 0 stands for no number: with code 5 the line begins "error 5: ", with code 0 it begins
    // "error: ". `After` is written as it is, so it has to bring its own line breaks.
    if (error.Code != 0) err << " " << error.Code;
    err << ": " << error.what() << "\n" << error.After;
    return 1;
  } catch (const ETavrixEngineError& error) {
    err << "error " << error.ErrorCode() << ": " << EngineErrorText(error) << "\n";
    return 1;
  } catch (const std::exception& error) {
    // Catches the standard exceptions that no handler above took, such as std::bad_alloc, so they
    // end in a message and a status instead of terminating the process.
    err << "error: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace tavrix::tvx
