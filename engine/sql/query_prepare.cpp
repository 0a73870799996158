// What preparation checks before any table is opened: INSERT values that name columns and
// the SELECT clauses that need no table. (The limits of the table structures are checked as
// the lists are parsed, so that no list grows past them.)

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/expr/expr_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace tavrix {

void TDataQuery::CheckStatementRight(TDataDirectory& database) const {
  const int32_t right = StatementRight(Kind);
  if (right == kRightNone || !database.Engine().IsServerEngine) return;
  database.Session().CheckDatabaseRight(&database, right);
}

bool TDataQuery::WantsPlan() const { return Statement.PlanWanted(); }
uint16_t TDataQuery::GetProgressStepPercent() const { return Statement.GetProgressStepPercent(); }
void TDataQuery::DoQueryProgress(int32_t percent, bool& abort) { Statement.DoQueryProgress(percent, abort); }
void TDataQuery::RelayProgress(int32_t percent) { Statement.DoProgress(percent); }
void TDataQuery::RelaySteppedProgress(const std::string& step, int32_t percent) {
  Statement.DoSteppedProgress(step, percent);
}
void TDataQuery::RelayDataLost(uint8_t cause, const std::string& context, bool& continue_work, bool& stop_asking) {
  Statement.DoDataLost(static_cast<TDataLossCause>(cause), context, continue_work, stop_asking);
}
void TDataQuery::RelayLog(const std::string& text) { Statement.DoLog(text); }

void TDataQuery::CheckInsertValues() const {
  for (const auto& value : Values) {
    std::vector<const TExpToken*> pending{value->Expression.get()};
    while (!pending.empty()) {
      const TExpToken* node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      if (node->Kind == EXP_COLUMN) ErrorAtNode(node, "Column reference " + node->Text + " not allowed in VALUES");
      // The argument of LASTAUTOINC and IDENT_CURRENT names a table, not a column.
      if (node->Kind == EXP_FUNCTION && (node->Code == FN_LASTAUTOINC || node->Code == FN_IDENT_CURRENT)) continue;
      pending.push_back(node->Left);
      pending.push_back(node->Right);
      for (const TExpToken* arg : node->Args) pending.push_back(arg);
    }
  }
}

void TDataQuery::Prepare() {
  for (const auto& query : SubQueries) query->Prepare();
  for (const auto& query : SetOperands) query->Prepare();
  if (Kind == skInsert) CheckInsertValues();
  if (Kind == skSelect && !IdentityQuery) {
    if (Distinct && GroupByGiven) Distinct = false;
    if (HavingGiven && !GroupByGiven)
      ErrorAt("A GROUP BY clause must exist in order to use the HAVING clause", HavingPosition);
  }
}

}  // namespace tavrix
