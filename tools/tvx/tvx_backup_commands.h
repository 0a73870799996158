// The tvx commands over backup files: `backup`, `backup-info` and `restore`. Backup and
// restore print the engine's log lines and progress reports ("NAME (data) 40%") when they
// succeed; when they fail the lines go to standard error, followed by the error.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kBackupOptions;
extern const TOptionArity kBackupInfoOptions;
extern const TOptionArity kRestoreOptions;

// backup DIR FILE [TABLE...] [--level N] [--description TEXT]: every table without names.
void RunBackup(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// backup-info FILE: the description, the moment and the table names as `key: value` lines.
void RunBackupInfo(TTvxDatabase& engine_only, const TCommandLine& line, std::ostream& out);
// restore DIR FILE [TABLE...]: every table of the backup without names.
void RunRestore(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

// ---- shared with the commands on a server ----
// The lines a log line and a progress report print.
std::string BackupLogLine(const std::string& engine_text);
std::string BackupProgressLine(const std::string& engine_text, int32_t percent);
// FILE (positional 1) as engine text, the TABLE names after it, --level and --description.
struct TBackupArguments {
  std::string FileName;
  std::vector<std::string> Tables;
  uint8_t Level = 0;
  std::string Description;
};
TBackupArguments BackupArguments(const TCommandLine& line);
// Refuses a restore of named tables that the backup (when it could be read) does not hold:
// they would be passed over as if restored.
void CheckBackupHolds(const std::string& file_name, const std::vector<std::string>& tables, bool readable,
                      const std::vector<std::string>& held);

}  // namespace tavrix::tvx
