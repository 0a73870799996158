// tvx sql: runs one SQL statement on the database. A statement that does not parse is an
// engine error (exit 1: code, message, line and column); a SELECT prints its rows as CSV with
// a header of display names; the other kinds cannot run yet, and tvx says so (exit 2).
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kSqlOptions;

// sql DIR "STATEMENT" [--plan] | sql DIR --file SCRIPT.sql
void RunSql(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
