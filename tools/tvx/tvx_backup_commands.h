// The tvx commands over backup files: `backup`, `backup-info` and `restore`. Backup and
// restore print the engine's log lines and progress reports ("NAME (data) 40%") when they
// succeed; when they fail the lines go to standard error, followed by the error.
#pragma once

#include <ostream>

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

}  // namespace tavrix::tvx
