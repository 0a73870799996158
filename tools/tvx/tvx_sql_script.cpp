#include "tools/tvx/tvx_sql_script.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/visible_record_walk.h"
#include "engine/lib/engine_error.h"
#include "engine/os/win1254.h"
#include "engine/sql/query_statement.h"
#include "tools/tvx/tvx_command_line.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix::tvx {

std::vector<TScriptStatement> SplitSqlScript(const std::string& text) {
  std::vector<TScriptStatement> statements;
  TScriptStatement current;
  bool started = false;
  int32_t line = 1, column = 1;
  // Inside a text ('...', "...", [...]) or a comment (-- to the line end, /* ... */).
  char closing = 0;
  bool line_comment = false, block_comment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    bool keep = true;
    if (line_comment) {
      line_comment = c != '\n';
    } else if (block_comment) {
      if (c == '*' && next == '/') {
        block_comment = false;
        if (started) current.Text += "*/";
        ++i;
        column += 2;
        continue;
      }
    } else if (closing != 0) {
      if (c == closing) closing = 0;
    } else if (c == '-' && next == '-') {
      line_comment = true;
    } else if (c == '/' && next == '*') {
      // The opening star is no closing one: "/*/" still opens the comment.
      block_comment = true;
      if (started) current.Text += "/*";
      ++i;
      column += 2;
      continue;
    } else if (c == ';') {
      if (started) statements.push_back(current);
      current = {};
      started = false;
      keep = false;
    } else {
      if (c == '\'' || c == '"') closing = c;
      if (c == '[') closing = ']';
      const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
      if (!started && !blank) {
        started = true;
        current.Line = line;
        current.Column = column;
      }
    }
    if (keep && started) current.Text += c;
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  if (started) statements.push_back(current);
  return statements;
}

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
  for (const TScriptStatement& each : SplitSqlScript(text)) {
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
