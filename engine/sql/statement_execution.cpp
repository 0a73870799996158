// Running the statements other than SELECT: INSERT, UPDATE and DELETE, the table statements
// and the transaction statements, each timed and, when asked for, with its plan text.
#include "engine/core/data_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/os/system_info.h"
#include "engine/sql/change_execution.h"
#include "engine/sql/data_query.h"
#include "engine/sql/plan_text.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_execution.h"
#include "engine/sql/select_result_table.h"
#include "engine/sql/table_statement_execution.h"

namespace tavrix {

namespace {

// START TRANSACTION needs a database with no transaction open, ROLLBACK and COMMIT one with a
// transaction open. Each check comes before the call that changes this state and counts on
// RaiseError not returning.
void RunTransactionStatement(TDataQuery& query) {
  TDataDirectory& database = query.Directory();
  const std::string name = query.Statement.DatabaseName();
  switch (query.Kind) {
    case skStartTransaction:
      if (database.TransactionActive())
        query.RaiseError("Transaction already in progress for " + name + " database");
      database.StartTransaction(false, query.TransactionTables);
      return;
    case skRollback:
      if (!database.TransactionActive()) query.RaiseError("No transaction in progress for " + name + " database");
      database.Rollback();
      return;
    case skCommit:
      if (!database.TransactionActive()) query.RaiseError("No transaction in progress for " + name + " database");
      database.Commit(query.Flush, true);
      return;
    default:
      return;
  }
}

// Declared ahead because the two functions call each other: a nested query's plan holds the plans
// of the sub-queries inside it, at any depth.
void AddSubQueryPlans(TPlanText& plan, TDataQuery& query);

// A nested query's header, the plans of the sub-queries inside it, its sections and footer.
void AddNestedQueryPlan(TPlanText& plan, TDataQuery& nested) {
  // A sub-query without an execution has nothing to show, and those inside it are left out with
  // it.
  if (nested.Execution == nullptr) return;
  plan.Rule('-');
  plan.Add("Sub-query");
  plan.Rule('-');
  plan.Add();
  std::string_view text = nested.StatementText;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  plan.Add(text);
  plan.Add();
  AddSubQueryPlans(plan, nested);
  nested.Execution->WritePlan(plan, false, true);
  plan.Rule('-');
  plan.Add();
}

// Takes expression sub-queries only; the source query of INSERT ... SELECT has another nesting and
// is written by ExecuteOtherKind.
void AddSubQueryPlans(TPlanText& plan, TDataQuery& query) {
  for (const auto& sub : query.SubQueries)
    if (sub->Nesting == kExpressionSubQuery) AddNestedQueryPlan(plan, *sub);
}

}  // namespace

void TQueryStatement::ExecuteSelectWithPlan(std::string& plan_text) {
  plan_lines_.clear();
  plan_text.clear();
  const uint32_t started = TickCount();
  ExecuteSelect();
  // Read before the plan is built, so the time covers ExecuteSelect alone. When the two readings
  // are equal, the time is 0.
  const uint32_t ended = TickCount();
  execution_time_ = ended > started ? double(TickDifference(started, ended)) / 1000.0 : 0.0;
  root_->ExecutionTime = execution_time_;
  root_->RowsAffected = rows_affected_;
  // The time and row count are already in root_ here, so they are set even when no plan is wanted.
  if (!plan_wanted_ || root_->Execution == nullptr) return;
  TPlanText plan;
  AddStatementHeader(plan, root_->StatementText);
  AddSubQueryPlans(plan, *root_);
  root_->Execution->WritePlan(plan, result_is_live_, true);
  AddStatementFooter(plan, rows_affected_, execution_time_);
  plan_lines_ = plan.Lines();
  plan_text = plan.Joined();
}

// Copies the result cursor into a table while root_ relays the progress. The lent password is a
// named local so that it lasts until CopyTable is done.
void TQueryStatement::SaveResult(const std::string& table_name, const std::string& database_name, bool flag) {
  TDataCursor* result = ResultCursor();
  if (result == nullptr) RaiseError("The statement has no result to save");
  // The copy of an encrypted result is made with its password, which stays the session's only
  // when it was before.
  const TLentPassword lent(Session(), result->IsEncrypted() ? result->GetTablePassword() : std::string());
  // The lambda captures nothing; the query reaches it through the owner pointer, which has to stay
  // valid until the callback is taken off.
  result->SetProgressCallback(root_.get(), [](void* owner, int32_t percent) {
    static_cast<TDataQuery*>(owner)->RelayProgress(percent);
  });
  try {
    // A canned result lives in the private folder: an empty name is the statement's database.
    const std::string own = directory_.IsInMemory() ? std::string("Memory") : directory_.GetNameOrPath();
    result->CopyTable(database_name.empty() ? own : database_name, table_name, flag);
  } catch (...) {
    // Taken off on failure as well, or the cursor would keep a pointer to the query past this
    // call.
    result->SetProgressCallback(nullptr, nullptr);
    throw;
  }
  result->SetProgressCallback(nullptr, nullptr);
}

void TQueryStatement::ExecuteOtherKind(std::string& plan_text) {
  TDataQuery& query = *root_;
  TPlanText plan;
  plan_lines_.clear();
  const uint32_t started = TickCount();
  if (plan_wanted_) AddStatementHeader(plan, query.StatementText);
  rows_affected_ = 0;
  counters_ = {};
  int64_t target_rows = -1;
  // The range tests on kind_ rely on the order of the kinds: INSERT, UPDATE and DELETE must stay
  // together, and so must the transaction kinds. Whatever falls outside both ranges runs as a
  // table statement.
  if (kind_ >= skInsert && kind_ <= skDelete) {
    rows_affected_ = ExecuteChange(query, &target_rows);
    // After an INSERT the counters stay as they were reset above.
    if (kind_ != skInsert && query.Execution != nullptr) counters_ = query.Execution->Counters();
  } else if (kind_ >= skStartTransaction && kind_ <= skCommit) {
    RunTransactionStatement(query);
  } else {
    ExecuteTableStatement(query);
    // Table statements leave their count in the query, so it is read back here; for the other
    // kinds the assignment below puts it there.
    rows_affected_ = query.RowsAffected;
  }
  query.RowsAffected = rows_affected_;
  const uint32_t ended = TickCount();
  execution_time_ = ended > started ? double(TickDifference(started, ended)) / 1000.0 : 0.0;
  query.ExecutionTime = execution_time_;
  if (!plan_wanted_) return;
  // INSERT ... SELECT gets its source query and target table written here; UPDATE and DELETE get
  // their sections from WritePlan further down.
  if (kind_ == skInsert && !query.SubQueries.empty() && query.SubQueries.front()->Nesting == kInsertSelectQuery) {
    AddNestedQueryPlan(plan, *query.SubQueries.front());
    // The target, with the rows it had before the insert.
    const TSourceTable& target = *query.FirstSourceTable();
    plan.Heading("Tables Involved");
    plan.Add(target.TableName + " (" + target.CorrelationName + ") table opened " +
             (target.Exclusive ? "exclusive" : "shared") + ", has " + std::to_string(target_rows) + " rows");
    plan.Add();
  }
  AddSubQueryPlans(plan, query);
  if ((kind_ == skUpdate || kind_ == skDelete) && query.Execution != nullptr)
    query.Execution->WritePlan(plan, false, false, target_rows);
  AddStatementFooter(plan, rows_affected_, execution_time_);
  plan_lines_ = plan.Lines();
  plan_text = plan.Joined();
}

}  // namespace tavrix
