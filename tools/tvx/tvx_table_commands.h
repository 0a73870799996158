// The tvx commands over a database's tables: `tables`, `info` and `lock`. Each writes its
// output only when it has all of it, so nothing reaches standard output after an error.
#pragma once

#include <ostream>
#include <string>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix {
class TDataTable;
}

namespace tavrix::tvx {

class TTvxDatabase;

// Option arities of these commands.
extern const TOptionArity kTablesOptions;
extern const TOptionArity kInfoOptions;
extern const TOptionArity kLockOptions;

// Table names, one a line, ordered without regard to case.
void RunTables(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// The table's header facts as `key: value` lines.
void RunInfo(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// Takes the lock, prints "locked", holds it for the seconds given, lets go.
void RunLock(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

// The `key: value` lines of `info` for an open table; `header_only` for one of which only the
// data header was read (OpenHeaderOnly): its facts, and that the rest needs the password.
std::string TableInfoText(TDataTable& table, bool header_only = false);

}  // namespace tavrix::tvx
