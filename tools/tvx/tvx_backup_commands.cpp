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

const TOptionArity kBackupOptions = {{"--password", 1}, {"--level", 1}, {"--description", 1}};
const TOptionArity kBackupInfoOptions = {};
const TOptionArity kRestoreOptions = {{"--password", 1}};

namespace {

// The log lines and progress reports of one backup or restore, in the order they came.
class TReportLines {
 public:
  explicit TReportLines(TDataDirectory& directory) : directory_(directory) {
    directory_.SetLogCallback(this, &Log);
    directory_.SetProgressCallback(this, &Progress);
  }
  ~TReportLines() {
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
    if (const std::exception_ptr error = directory_.LastMaintenanceError()) std::rethrow_exception(error);
    throw std::runtime_error("the engine reported a failure without an error");
  }

 private:
  static void Log(void* owner, const std::string& text) {
    static_cast<TReportLines*>(owner)->text_ += PeopleText(text) + "\n";
  }
  static void Progress(void* owner, const std::string& text, int32_t percent) {
    static_cast<TReportLines*>(owner)->text_ += PeopleText(text) + " " + std::to_string(percent) + "%\n";
  }

  TDataDirectory& directory_;
  std::string text_;
};

const std::string& FileArgument(const TCommandLine& line, size_t position, const char* usage) {
  if (line.Positional.size() <= position) throw EUsage(line.Command + " needs " + usage);
  return line.Positional[position];
}

std::vector<std::string> TableArguments(const TCommandLine& line) {
  std::vector<std::string> names;
  for (size_t i = 2; i < line.Positional.size(); ++i) names.push_back(EngineText(line.Positional[i], "TABLE"));
  return names;
}

}  // namespace

void RunBackup(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  const std::string file_name = EngineText(FileArgument(line, 1, "DIR and FILE"), "FILE");
  std::vector<std::string> tables = TableArguments(line);
  if (tables.empty()) database.Directory().GetTableNames(tables);
  const auto level = static_cast<uint8_t>(line.Has("--level") ? ParseCount(line.Value("--level"), "--level", 9) : 0);
  const std::string description =
      line.Has("--description") ? EngineText(line.Value("--description"), "the description") : "";
  TReportLines report(database.Directory());
  report.Finish(database.Directory().Backup(file_name, description, level, tables, true, true), out);
}

void RunBackupInfo(TTvxDatabase& engine_only, const TCommandLine& line, std::ostream& out) {
  TEngineFile backup(engine_only.Engine());
  backup.FileName = EngineText(FileArgument(line, 0, "FILE"), "FILE");
  backup.Exclusive = true;
  backup.ReadOnly = true;
  backup.Open();
  TBackupHeader header;
  ReadBackupHeader(backup, "", header);
  std::string text = "description: " + PeopleText(header.Description) + "\n";
  text += "time: " + TimestampText(header.Time) + "\n";
  text += "tables: " + std::to_string(header.TableNames.size()) + "\n";
  for (const std::string& name : header.TableNames) text += "table: " + PeopleText(name) + "\n";
  out << text;
}

void RunRestore(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  const std::string file_name = EngineText(FileArgument(line, 1, "DIR and FILE"), "FILE");
  std::vector<std::string> tables = TableArguments(line);
  std::string description;
  TDateTime time = 0;
  if (tables.empty()) {
    // Every table of the backup; a file that is none fails in the restore with its reason.
    database.Directory().GetBackupInfo(file_name, description, tables, time);
  } else {
    // A table the backup does not hold would be passed over as if restored. A file that is no
    // backup fails in the restore with its reason and log.
    std::vector<std::string> held;
    bool readable = false;
    try {
      readable = database.Directory().GetBackupInfo(file_name, description, held, time);
    } catch (const std::exception&) {
    }
    for (const std::string& table : readable ? tables : std::vector<std::string>()) {
      const bool found = std::any_of(held.begin(), held.end(), [&](const std::string& name) {
        return CompareShortTextNoCase(name, table) == 0;
      });
      if (!found)
        throw EWork("the backup " + PeopleText(file_name) + " holds no table '" + PeopleText(table) +
                    "'; nothing was restored");
    }
  }
  TReportLines report(database.Directory());
  report.Finish(database.Directory().Restore(file_name, tables, true, true), out);
}

}  // namespace tavrix::tvx
