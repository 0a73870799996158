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
#include "tools/tvx/tvx_repair_commands.h"
#include "tools/tvx/tvx_row_commands.h"
#include "tools/tvx/tvx_soak.h"
#include "tools/tvx/tvx_table_commands.h"
#include "tools/tvx/tvx_transfer_commands.h"

namespace tavrix::tvx {

namespace {

struct TCommand {
  std::string_view Name;
  const TOptionArity* Options;
  void (*Run)(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
  // The command takes no DIR and gets an engine without a database.
  bool WithoutDatabase = false;
};

const std::array<TCommand, 31> kCommands = {{
    {"tables", &kTablesOptions, &RunTables},
    {"info", &kInfoOptions, &RunInfo},
    {"lock", &kLockOptions, &RunLock},
    {"create", &kCreateOptions, &RunCreate},
    {"drop", &kDropOptions, &RunDrop},
    {"rename", &kRenameOptions, &RunRename},
    {"optimize", &kOptimizeOptions, &RunOptimize},
    {"copy", &kCopyOptions, &RunCopy},
    {"empty", &kEmptyOptions, &RunEmpty},
    {"alter", &kAlterOptions, &RunAlter},
    {"backup", &kBackupOptions, &RunBackup},
    {"backup-info", &kBackupInfoOptions, &RunBackupInfo, true},
    {"restore", &kRestoreOptions, &RunRestore},
    {"insert", &kInsertOptions, &RunInsert},
    {"update", &kUpdateOptions, &RunUpdate},
    {"delete", &kDeleteOptions, &RunDelete},
    {"dump", &kDumpOptions, &RunDump},
    {"count", &kCountOptions, &RunCount},
    {"soak", &kSoakOptions, &RunSoak},
    {"soak-worker", &kSoakWorkerOptions, &RunSoakWorker},
    {"index-add", &kIndexAddOptions, &RunIndexAdd},
    {"index-drop", &kIndexDropOptions, &RunIndexDrop},
    {"find", &kFindOptions, &RunFind},
    {"ids", &kIdsOptions, &RunIds},
    {"import", &kImportOptions, &RunImport},
    {"export", &kExportOptions, &RunExport},
    {"stream-save", &kStreamSaveOptions, &RunStreamSave},
    {"stream-load", &kStreamLoadOptions, &RunStreamLoad},
    {"verify", &kVerifyOptions, &RunVerify},
    {"repair", &kRepairOptions, &RunRepair},
    {"upgrade", &kUpgradeOptions, &RunUpgrade},
}};

// Commands of the driver that later parts of the engine bring.
constexpr std::array<std::string_view, 2> kLaterCommands = {"sql", "bench"};

const char* const kUsage =
    "usage: tvx COMMAND DIR [TABLE] [ARGS...] [OPTIONS]\n"
    "  tables DIR                  table names, one a line\n"
    "  info DIR TABLE              the table's header facts\n"
    "  lock DIR TABLE --read|--write|--record N|--transaction SECONDS\n"
    "                              holds the lock for SECONDS (prints \"locked\")\n"
    "  create DIR TABLE \"COLUMNS\" [--index \"NAME(F1 [DESC], F2) [UNIQUE] [NOCASE]\"]...\n"
    "         [--page-size N] [--blob-block N] [--locale ID]\n"
    "                              makes a table; COLUMNS: NAME TYPE [NOT NULL], ...\n"
    "  alter DIR TABLE \"COLUMNS\" [--index SPEC]... [--rename OLD=NEW]... [--page-size N]\n"
    "         [--blob-block N] [--locale ID] [--description TEXT] [--new-password P]\n"
    "         [--no-backup] [--continue | --stop-asking]\n"
    "                              gives the table this new definition; columns keep the data\n"
    "                              of the fields of their names; a loss of data stops it unless\n"
    "                              --continue (asked at each) or --stop-asking accepts it\n"
    "  drop DIR TABLE              deletes a table's files\n"
    "  rename DIR TABLE NEWNAME    renames a table's files\n"
    "  optimize DIR TABLE [--index NAME] [--no-backup]\n"
    "                              writes the table again in the index's order; prints the\n"
    "                              count (old files kept as .dbk/.ibk/.bbk unless --no-backup)\n"
    "  copy DIR TABLE NEWTABLE [--to DIR2] [--filter EXPR] [--no-indexes]\n"
    "                              copies the (matching) records into a new table\n"
    "  empty DIR TABLE             removes every record\n"
    "  backup DIR FILE [TABLE...] [--level N] [--description TEXT]\n"
    "                              backs up the tables named (all without names)\n"
    "  backup-info FILE            the backup's description, time and tables\n"
    "  restore DIR FILE [TABLE...] restores the tables named (all without names)\n"
    "  insert DIR TABLE FILE.csv [--transaction]\n"
    "                              appends the CSV rows (header names the fields; - reads stdin)\n"
    "  update DIR TABLE --id N FIELD=VALUE...\n"
    "                              changes one record (an empty VALUE is NULL)\n"
    "  delete DIR TABLE --id N     deletes one record\n"
    "  dump DIR TABLE [--with-id] [--index NAME [--range LOW HIGH]] [--filter EXPR]\n"
    "                              rows as CSV in slot order, or in the index's order\n"
    "                              with its first key field between LOW and HIGH\n"
    "  find DIR TABLE --index NAME VALUE... [--nearest]\n"
    "                              the record the index finds for the leading key values\n"
    "  count DIR TABLE [--filter EXPR]\n"
    "                              the number of (matching) records\n"
    "  ids DIR TABLE --filter EXPR the RecordIDs of the matching records, ascending\n"
    "  import DIR TABLE FILE [--delimiter C]\n"
    "                              appends the lines of a delimited text file (CR LF, a first\n"
    "                              line of field names, the engine's bytes); prints the count\n"
    "  export DIR TABLE FILE [--delimiter C]\n"
    "                              writes every record so; prints the count\n"
    "  stream-save DIR TABLE FILE [--mode N]\n"
    "  stream-load DIR TABLE FILE [--mode N]\n"
    "                              table streams (mode 0 values, 1 with record headers, 2 slots)\n"
    "  soak DIR --procs N --seconds S [--crash]\n"
    "                              N processes change one table at random, then every committed\n"
    "                              change is checked (exit 3 when one is lost or phantom)\n"
    "  index-add DIR TABLE \"NAME(F1 [DESC], F2) [UNIQUE] [NOCASE]\" [--drop-duplicates]\n"
    "                              builds an index over the records (PRIMARY: the primary)\n"
    "  index-drop DIR TABLE NAME   deletes an index\n"
    "  verify DIR TABLE            checks the table's files; prints the engine's log\n"
    "                              (exit 3 when the table is not sound)\n"
    "  repair DIR TABLE [--rebuild-indexes]\n"
    "                              mends what verify finds; prints the engine's log\n"
    "  upgrade DIR TABLE           converts a table of an older file version\n"
    "  --password P                the password of an encrypted table\n";

// The engine's message without the "Tavrix Engine Error # CODE " that its text starts with.
std::string EngineMessage(const ETavrixEngineError& error) {
  std::string message = error.what();
  const std::string prefix = "Tavrix Engine Error # " + std::to_string(error.ErrorCode());
  if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
  if (!message.empty() && message[0] == ' ') message.erase(0, 1);
  return message;
}

bool IsLaterCommand(const std::string& name) {
  return std::find(kLaterCommands.begin(), kLaterCommands.end(), name) != kLaterCommands.end();
}

}  // namespace

int RunTvx(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "help") {
    (arguments.empty() ? err : out) << kUsage;
    return arguments.empty() ? 2 : 0;
  }
  const std::string& name = arguments[0];
  const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const TCommand& known) { return known.Name == name; });
  if (command == kCommands.end()) {
    if (IsLaterCommand(name)) {
      err << "tvx: the command '" << name << "' is not built yet\n";
    } else {
      err << "tvx: unknown command '" << name << "'\n" << kUsage;
    }
    return 2;
  }
  try {
    const TCommandLine line =
        ParseCommandLine(name, std::vector<std::string>(arguments.begin() + 1, arguments.end()), *command->Options);
    std::unique_ptr<TTvxDatabase> database;
    if (command->WithoutDatabase) {
      database = std::make_unique<TTvxDatabase>();
    } else {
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
    out.flush();
    return 3;
  } catch (const ETableFaults&) {
    out.flush();
    return 3;
  } catch (const EUsage& usage) {
    err << "tvx: " << usage.what() << "\n";
    return 2;
  } catch (const ETavrixEngineError& error) {
    err << "error " << error.ErrorCode() << ": " << PeopleText(EngineMessage(error)) << "\n";
    return 1;
  } catch (const std::exception& error) {
    err << "error " << 11047 << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace tavrix::tvx
