// tvx sql: prepares one SQL statement on the database. A statement that does not parse is an
// engine error (exit 1: code, message, line and column); a statement that does parse cannot
// run yet, and tvx says so (exit 2) until the engine's execution layer lands.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kSqlOptions;

// sql DIR "STATEMENT" [--plan] | sql DIR --file SCRIPT.sql
void RunSql(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
