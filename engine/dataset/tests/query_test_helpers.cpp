/*
 * Runs SQL for tests through a TTavrixQuery that is built and destroyed inside each call, so one
 * call leaves no query state for the next.
 */
#include "engine/dataset/tests/query_test_helpers.h"

#include "engine/dataset/query_component.h"

namespace tavrix {

int RunScript(const std::string& database, const std::string& script) {
  TTavrixQuery query;
  query.SetDatabaseName(database);
  query.SetSQLText(script);
  query.ExecSQL();
  return query.RowsAffected();
}

std::string ResultRows(const std::string& database, const std::string& script) {
  TTavrixQuery query;
  query.SetDatabaseName(database);
  query.SetSQLText(script);
  query.Open();
  std::string text;
  for (query.First(); !query.Eof(); query.Next()) {
    if (!text.empty()) text += ";";
    // Field 0 gets no bar in front: the fields 1, x and y give "1|x|y".
    for (int i = 0; i < query.Fields().Count(); ++i) text += (i ? "|" : "") + query.Fields()[i].AsString();
  }
  return text;
}

}  // namespace tavrix
