#include "tools/tvx/tvx_sql_command.h"

#include <string>

#include "engine/sql/query_statement.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kSqlOptions = {{"--plan", 0}, {"--file", 1}};

void RunSql(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  if (line.Has("--file")) {
    line.RequirePositionals(1, "tvx sql DIR --file SCRIPT.sql");
    throw EUsage("sql --file: running scripts is not built yet");
  }
  line.RequirePositionals(2, "tvx sql DIR \"STATEMENT\" [--plan]");
  TQueryStatement statement(database.Directory());
  statement.Prepare(EngineText(line.Positional[1], "the statement"));
  throw EUsage("sql: the " + std::string(StatementKindName(statement.Kind())) +
               " statement is valid, but executing SQL statements is not built yet");
}

}  // namespace tavrix::tvx
