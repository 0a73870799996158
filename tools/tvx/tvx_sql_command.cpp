#include "tools/tvx/tvx_sql_command.h"

#include <sstream>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix::tvx {

const TOptionArity kSqlOptions = {{"--plan", 0}, {"--file", 1}};

void RunSql(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  if (line.Has("--file")) {
    line.RequirePositionals(1, "tvx sql DIR --file SCRIPT.sql");
    throw EUsage("sql --file: running scripts is not built yet");
  }
  line.RequirePositionals(2, "tvx sql DIR \"STATEMENT\" [--plan]");
  TQueryStatement statement(database.Directory());
  statement.Prepare(EngineText(line.Positional[1], "the statement"));
  if (statement.Kind() != skSelect)
    throw EUsage("sql: the " + std::string(StatementKindName(statement.Kind())) +
                 " statement is valid, but executing it is not built yet");
  std::string plan;
  statement.Execute(0, nullptr, nullptr, line.Has("--plan"), plan);
  TDataCursor& result = *statement.ResultCursor();
  std::ostringstream text;
  text << CsvHeader(result, false) << "\n";
  ForEachVisibleRecord(result, [&](std::span<const uint8_t> record) { text << CsvRow(result, record, false) << "\n"; });
  out << text.str();
}

}  // namespace tavrix::tvx
