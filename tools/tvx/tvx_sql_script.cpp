#include "tools/tvx/tvx_sql_script.h"

#include <filesystem>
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

void RunSqlStatements(TTvxDatabase& database, const std::string& text, bool plan, std::ostream& out) {
  TQueryStatement statement(database.Directory());
  for (const TScriptStatement& each : CutSqlScript(text)) {
    // tvx has no values to give: a named parameter would run as NULL.
    if (!each.ParamNames.empty())
      throw EWork("the statement at line " + std::to_string(each.Line) + ", column " + std::to_string(each.Column) +
                  " uses the parameter :" + Win1254ToUtf8(each.ParamNames.front()) +
                  ", and tvx gives no parameter values");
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

void RunSqlScript(TTvxDatabase& database, const std::string& file_name, bool plan, std::ostream& out) {
  // A folder opens but reads as nothing: no script, not an empty one.
  std::ifstream file(file_name, std::ios::binary);
  if (!file || std::filesystem::is_directory(file_name)) throw EWork("cannot read the script " + file_name);
  std::ostringstream read;
  read << file.rdbuf();
  std::string utf8 = read.str();
  // Editors on Windows begin a UTF-8 file with a byte order mark; it is not part of the script.
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.erase(0, 3);
  std::string script;
  if (!TryUtf8ToWin1254(utf8, script)) {
    // Name the line, not the whole script: a file saved in another code page fails here.
    size_t start = 0;
    for (int32_t number = 1;; ++number) {
      const size_t end = utf8.find('\n', start);
      std::string line;
      if (!TryUtf8ToWin1254(utf8.substr(start, end == std::string::npos ? std::string::npos : end - start), line))
        throw EWork("line " + std::to_string(number) + " of the script " + file_name +
                    " is not UTF-8 text or holds a character that Windows-1254 cannot hold");
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  RunSqlStatements(database, script, plan, out);
}

}  // namespace tavrix::tvx
