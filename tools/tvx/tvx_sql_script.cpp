#include "tools/tvx/tvx_sql_script.h"

#include <fstream>
#include <sstream>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/visible_record_walk.h"
#include "engine/lib/engine_error.h"
#include "engine/os/win1254.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_script_cutter.h"
#include "tools/tvx/tvx_command_line.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix::tvx {

void RunPreparedStatement(TQueryStatement& statement, bool plan, std::ostream& out) {
  std::string plan_text;
  statement.Execute(0, nullptr, nullptr, plan, plan_text);
  std::ostringstream text;
  if (plan && !plan_text.empty()) text << Win1254ToUtf8(plan_text) << "\n";
  if (statement.Kind() == skSelect) {
    TDataCursor& result = *statement.ResultCursor();
    text << CsvHeader(result, false) << "\n";
    ForEachVisibleRecord(result,
                         [&](std::span<const uint8_t> record) { text << CsvRow(result, record, false) << "\n"; });
  } else if (statement.Kind() >= skInsert && statement.Kind() <= skDelete) {
    text << statement.RowsAffected() << " rows affected\n";
  }
  out << text.str();
}

void RunSqlScript(TTvxDatabase& database, const std::string& file_name, bool plan, std::ostream& out) {
  std::ifstream file(file_name, std::ios::binary);
  if (!file) throw EWork("cannot read the script " + file_name);
  std::ostringstream read;
  read << file.rdbuf();
  const std::string script = DataText(read.str(), "the script");
  TQueryStatement statement(database.Directory());
  for (const TScriptStatement& each : CutSqlScript(script)) {
    try {
      statement.Prepare(each.Text, uint32_t(each.Line), each.Column);
      RunPreparedStatement(statement, plan, out);
    } catch (const ETavrixEngineError& error) {
      throw EWork(EngineErrorText(error) + " (the statement at line " + std::to_string(each.Line) + ", column " +
                      std::to_string(each.Column) + ")",
                  error.ErrorCode());
    }
  }
}

}  // namespace tavrix::tvx
