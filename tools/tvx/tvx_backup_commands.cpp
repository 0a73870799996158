/*
 * Makes backups, restores them and lists what a backup file holds. RunBackup and RunRestore take
 * FILE and the table names from BackupArguments, fill an empty table list themselves, and keep a
 * TReportLines on the directory while the engine works; its Finish then decides where the
 * collected lines go. RunBackupInfo needs no database folder and reads the header straight from
 * the file. Text stays engine text throughout and becomes UTF-8 in PeopleText as it is put into
 * output or messages.
 */
#include "tools/tvx/tvx_backup_commands.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/backup_file.h"
#include "engine/core/engine_file.h"
#include "engine/os/name_fold.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kBackupOptions = {{"--password", 1},
                                     {"--level", 1},
                                     {"--description", 1},
                                     {"--user", 1},
                                     {"--password-file", 1}};
const TOptionArity kBackupInfoOptions = {};
// Without --level and --description here, ParseCommandLine refuses them for a restore, and
// BackupArguments leaves both fields at their defaults.
const TOptionArity kRestoreOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};

namespace {

// The log lines and progress reports of one backup or restore, in the order they came.
class TReportLines {
 public:
  // The directory is handed this object's address, so the object must stay where it is while the
  // engine runs; that is why copying is deleted below.
  explicit TReportLines(TDataDirectory& directory) : directory_(directory) {
    directory_.SetLogCallback(this, &Log);
    directory_.SetProgressCallback(this, &Progress);
  }
  ~TReportLines() {
    // The directory outlives the report, so both callbacks are cleared before `text_` is gone; a
    // later log line would otherwise be appended to a destroyed string.
    directory_.SetLogCallback(nullptr, nullptr);
    directory_.SetProgressCallback(nullptr, nullptr);
  }
  TReportLines(const TReportLines&) = delete;
  TReportLines& operator=(const TReportLines&) = delete;

  // On success the lines are the output; on failure they go to standard error and the
  // logged error passes.
  void Finish(bool completed, std::ostream& out) const {
    if (completed) {
      out << text_;
      return;
    }
    std::cerr << text_;
    // Rethrowing the stored pointer keeps the error's own type for the handlers further up. A null
    // pointer may not be rethrown, hence the test and the plain error after it.
    if (const std::exception_ptr error = directory_.LastMaintenanceError()) std::rethrow_exception(error);
    throw std::runtime_error("the engine reported a failure without an error");
  }

 private:
  // The callbacks are plain functions, so the object comes back as `owner`, the `this` given in
  // the constructor.
  static void Log(void* owner, const std::string& text) { static_cast<TReportLines*>(owner)->text_ += BackupLogLine(text); }
  static void Progress(void* owner, const std::string& text, int32_t percent) {
    static_cast<TReportLines*>(owner)->text_ += BackupProgressLine(text, percent);
  }

  TDataDirectory& directory_;
  std::string text_;
};

// `position` counts from 0 with DIR included: 1 for backup and restore, 0 for backup-info, which
// takes no DIR. The reference points into `line` and is good only as long as that is.
const std::string& FileArgument(const TCommandLine& line, size_t position, const char* usage) {
  if (line.Positional.size() <= position) throw EUsage(line.Command + " needs " + usage);
  return line.Positional[position];
}

std::vector<std::string> TableArguments(const TCommandLine& line) {
  std::vector<std::string> names;
  // Positions 0 and 1 are DIR and FILE, so `backup DIR FILE A B` gives A and B.
  for (size_t i = 2; i < line.Positional.size(); ++i) names.push_back(EngineText(line.Positional[i], "TABLE"));
  return names;
}

}  // namespace

void RunBackup(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TBackupArguments arguments = BackupArguments(line);
  if (arguments.Tables.empty()) database.Directory().GetTableNames(arguments.Tables);
  TReportLines report(database.Directory());
  // The backup runs while Finish's argument is evaluated, so `report` has to exist before this
  // statement to catch its lines.
  report.Finish(database.Directory().Backup(arguments.FileName, arguments.Description, arguments.Level,
                                            arguments.Tables, true, true),
                out);
}

// `engine_only` may come from the constructor without a folder, where Session() and Directory()
// would dereference null; only Engine() is used here.
void RunBackupInfo(TTvxDatabase& engine_only, const TCommandLine& line, std::ostream& out) {
  TEngineFile backup(engine_only.Engine());
  backup.FileName = EngineText(FileArgument(line, 0, "FILE"), "FILE");
  backup.Exclusive = true;
  backup.ReadOnly = true;
  backup.Open();
  TBackupHeader header;
  ReadBackupHeader(backup, "", header);
  // The text is built whole and written once, so an exception on the way leaves no partial
  // listing. A time that is no valid moment leaves the value after "time: " empty.
  std::string text = "description: " + PeopleText(header.Description) + "\n";
  text += "time: " + TimestampText(header.Time) + "\n";
  text += "tables: " + std::to_string(header.TableNames.size()) + "\n";
  for (const std::string& name : header.TableNames) text += "table: " + PeopleText(name) + "\n";
  out << text;
}

void RunRestore(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TBackupArguments arguments = BackupArguments(line);
  const std::string& file_name = arguments.FileName;
  // This refers into `arguments`, so the names GetBackupInfo fills in below are the ones Restore
  // receives.
  std::vector<std::string>& tables = arguments.Tables;
  std::string description;
  TDateTime time = 0;
  if (tables.empty()) {
    // Every table of the backup; a file that is none fails in the restore with its reason.
    database.Directory().GetBackupInfo(file_name, description, tables, time);
  } else {
    // A file that is no backup fails in the restore with its reason and log.
    std::vector<std::string> held;
    // Stays false when GetBackupInfo throws; CheckBackupHolds then checks nothing and the run goes
    // on to Restore.
    bool readable = false;
    try {
      readable = database.Directory().GetBackupInfo(file_name, description, held, time);
    } catch (const std::exception&) {
    }
    // Must come before Restore, since its message promises that nothing was restored.
    CheckBackupHolds(file_name, tables, readable, held);
  }
  TReportLines report(database.Directory());
  report.Finish(database.Directory().Restore(file_name, tables, true, true), out);
}

std::string BackupLogLine(const std::string& engine_text) { return PeopleText(engine_text) + "\n"; }

std::string BackupProgressLine(const std::string& engine_text, int32_t percent) {
  return PeopleText(engine_text) + " " + std::to_string(percent) + "%\n";
}

TBackupArguments BackupArguments(const TCommandLine& line) {
  TBackupArguments arguments;
  arguments.FileName = EngineText(FileArgument(line, 1, "DIR and FILE"), "FILE");
  arguments.Tables = TableArguments(line);
  // The limit of 9 makes the cast to uint8_t lossless; without the option the level stays 0.
  if (line.Has("--level")) arguments.Level = static_cast<uint8_t>(ParseCount(line.Value("--level"), "--level", 9));
  if (line.Has("--description")) arguments.Description = EngineText(line.Value("--description"), "the description");
  return arguments;
}

void CheckBackupHolds(const std::string& file_name, const std::vector<std::string>& tables, bool readable,
                      const std::vector<std::string>& held) {
  // An unreadable backup gives an empty list and so no refusal. The conditional yields a temporary
  // copy of the names, which the loop keeps alive until it ends.
  for (const std::string& table : readable ? tables : std::vector<std::string>()) {
    // Case is ignored, so `orders` matches a held `ORDERS`. The first name without a match ends
    // the check.
    const bool found = std::any_of(held.begin(), held.end(), [&](const std::string& name) {
      return CompareShortTextNoCase(name, table) == 0;
    });
    if (!found)
      throw EWork("the backup " + PeopleText(file_name) + " holds no table '" + PeopleText(table) +
                  "'; nothing was restored");
  }
}

}  // namespace tavrix::tvx
