#include "tools/tvx/tvx_sql_command.h"

#include <sstream>
#include <string>

#include "engine/core/data_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_script_cutter.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_row_commands.h"
#include "tools/tvx/tvx_sql_script.h"

namespace tavrix::tvx {

const TOptionArity kSqlOptions = {{"--plan", 0}, {"--file", 1}, {"--user", 1}, {"--password-file", 1}};

namespace {

void RunStatements(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  if (line.Has("--file")) {
    line.RequirePositionals(1, "tvx sql DIR --file SCRIPT.sql");
    return RunSqlScript(database, line.Value("--file"), line.Has("--plan"), out);
  }
  line.RequirePositionals(2, "tvx sql DIR \"STATEMENT\" [--plan]");
  const std::string text = EngineText(line.Positional[1], "the statement");
  // Several statements run one after the other, as in a script: none is left unread.
  if (CutSqlScript(text).size() > 1) return RunSqlStatements(database, text, line.Has("--plan"), out);
  TQueryStatement statement(database.Directory());
  statement.Prepare(text);
  RunPreparedStatement(statement, line.Has("--plan"), out);
}

}  // namespace

void RunSql(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  RunStatements(database, line, out);
  // A transaction still open when tvx ends keeps nothing: say so instead of ending well.
  TDataDirectory& directory = database.Directory();
  if (!directory.TransactionActive()) return;
  directory.Rollback();
  throw EWork("the statements ended inside a transaction, which was rolled back: nothing of it was saved (end it "
              "with COMMIT)");
}

}  // namespace tavrix::tvx
