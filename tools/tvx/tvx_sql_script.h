// tvx sql for every statement kind and for scripts: a statement's output (the rows of a SELECT,
// the rows affected of INSERT, UPDATE and DELETE, the plan text when asked for) and a script
// split into statements at the semicolons outside quotes, brackets and comments.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavrix {
class TQueryStatement;
}

namespace tavrix::tvx {

class TTvxDatabase;

// One statement of a script, with the place its text starts.
struct TScriptStatement {
  std::string Text;
  int32_t Line = 1;
  int32_t Column = 1;
};

// The statements of the script text (blank ones left out).
std::vector<TScriptStatement> SplitSqlScript(const std::string& text);

// Prints what the prepared statement does when run: the plan text first when asked for, then
// the rows of a SELECT as CSV, or "N rows affected" for INSERT, UPDATE and DELETE.
void RunPreparedStatement(TQueryStatement& statement, bool plan, std::ostream& out);

// Runs the statements of the text (engine text) in order; the first that fails stops them, and
// the error names the line and column where that statement starts.
void RunSqlStatements(TTvxDatabase& database, const std::string& text, bool plan, std::ostream& out);

// Runs the script's statements in order; the first that fails stops it, and the error names
// the line and column where that statement starts.
void RunSqlScript(TTvxDatabase& database, const std::string& file_name, bool plan, std::ostream& out);

}  // namespace tavrix::tvx
