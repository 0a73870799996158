// tvx sql for every statement kind and for scripts: a statement's output (the rows of a SELECT,
// the rows affected of INSERT, UPDATE and DELETE, the plan text when asked for) and a script
// cut into statements by the engine's script cutter.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavrix {
class TQueryStatement;
}

namespace tavrix::tvx {

class TTvxDatabase;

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
