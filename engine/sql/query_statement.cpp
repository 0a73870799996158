/*
 * Takes an SQL statement from text to result: Prepare parses it into a tree of TDataQuery nodes,
 * and Execute puts the parameter values into that tree and runs it, as often as wanted. A SELECT
 * ends either in a live cursor or in a filled result table, and ResultCursor returns whichever
 * exists; other kinds go to ExecuteOtherKind. The parameter list points into the tree, so it is
 * emptied before the tree is freed. Queries in the tree report progress, data loss and log lines
 * through the Do methods, which pass them to the callbacks that are set.
 */
#include "engine/sql/query_statement.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/field_definition.h"
#include "engine/expr/expr_errors.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/sql/select_result_table.h"
#include "engine/sql/table_names.h"

namespace tavrix {

TQueryStatement::TQueryStatement(TDataDirectory& directory)
    : directory_(directory), parser_(this), verifier_(this) {
  // The directory knows this object from here until the destructor removes it, so it must outlive
  // the statement.
  directory_.AddStatement(this);
}

TQueryStatement::~TQueryStatement() {
  // The tree owns the parameter tokens: the list goes first.
  params_.clear();
  // The live cursor was opened by the execution that the root query owns, so the results go before
  // the tree.
  result_table_.reset();
  live_cursor_.reset();
  root_.reset();
  directory_.RemoveStatement(this);
}

// The value is kept for the next Prepare and also reaches a SELECT that is already prepared. Other
// kinds keep the -1 that Prepare gave them.
void TQueryStatement::SetMaxRowCount(int32_t count) {
  if (count == max_row_count_) return;
  max_row_count_ = count;
  if (root_ && root_->Kind == skSelect) root_->MaxRowCount = count;
}

// Moves the callbacks to another owner object without changing the functions. Callbacks that are
// not set are left untouched.
void TQueryStatement::RetargetCallbacks(void* new_owner) {
  if (query_progress_.Run != nullptr) query_progress_.Owner = new_owner;
  if (progress_.Run != nullptr) progress_.Owner = new_owner;
  if (stepped_.Run != nullptr) stepped_.Owner = new_owner;
  if (data_lost_.Run != nullptr) data_lost_.Owner = new_owner;
  if (log_.Run != nullptr) log_.Owner = new_owner;
}

TDataSession& TQueryStatement::Session() const { return directory_.Session(); }

std::string TQueryStatement::DatabaseName() const { return directory_.GetNameOrPath(); }

bool TQueryStatement::IsRemote() const { return directory_.IsRemote(); }

uint16_t TQueryStatement::GetProgressStepPercent() const { return directory_.GetProgressStepPercent(); }

void TQueryStatement::RaiseError(const std::string& message) const {
  TEngineErrorContext context;
  context.ErrorMessage = message;
  context.ErrorDatabaseName = DatabaseName();
  directory_.Engine().RaiseError(TAVRIX_SQLEXEC, context);
}

// Parser and verifier hold separate copies of the error context, so both are set. The table names
// are cleared so that an error does not name a table of the previous statement.
void TQueryStatement::SetErrorContext(const std::string& context) {
  parser_.ErrorCode = verifier_.ErrorCode = TAVRIX_SQLPARSE;
  parser_.DatabaseName = verifier_.DatabaseName = DatabaseName();
  parser_.TableName.clear();
  verifier_.TableName.clear();
  parser_.ContextText = verifier_.ContextText = context;
}

// Can be called again on the same object. If it raises an error, no statement is left behind, and
// Execute then reports that nothing is prepared.
void TQueryStatement::Prepare(std::string_view text, uint32_t first_line, int32_t first_column) {
  // All state of the previous statement goes before the first check that can fail, so a refused
  // text never leaves the old statement executable.
  params_.clear();
  result_table_.reset();
  live_cursor_.reset();
  select_result_ = {};
  root_.reset();
  kind_ = skNone;
  param_count_ = 0;
  result_is_live_ = result_cursor_borrowed_ = select_all_ = false;
  result_table_name_.clear();
  if (IsRemote()) RaiseError("Statements on a remote database are not available in this engine");
  SetErrorContext(kSqlContext);
  if (text.size() > kMaxStatementLength) {
    RaiseExpressionError(TAVRIX_SQLPARSE, parser_.DatabaseName, "",
                         "Statement of " + std::to_string(text.size()) + " characters is longer than the " +
                             std::to_string(kMaxStatementLength) + " allowed in " + kSqlContext,
                         static_cast<int32_t>(first_line), first_column);
  }
  parser_.SetText(text, first_line, first_column);
  NestedQueries = 0;
  // The previous tree is gone, so the parser must not keep pointing at its query. The new root
  // takes this place once the first token is read.
  parser_.CurrentQuery = nullptr;
  try {
    parser_.NextToken();
    root_ = std::make_unique<TDataQuery>(*this, nullptr);
    parser_.CurrentQuery = root_.get();
    root_->ParseStatement();
    kind_ = root_->Kind;
    if (kind_ == skSelect) {
      // A SELECT is live only if both the caller and the parsed query ask for it. The other kinds
      // always work live and without a row limit.
      root_->RequestLive = RequestLive && root_->RequestLive;
      root_->MaxRowCount = max_row_count_;
    } else {
      root_->RequestLive = true;
      root_->MaxRowCount = -1;
    }
    root_->Prepare();
  } catch (...) {
    // Parsing may have collected parameters from the unfinished tree, so the list is emptied
    // before the tree, as in the destructor.
    params_.clear();
    root_.reset();
    kind_ = skNone;
    parser_.CurrentQuery = nullptr;
    throw;
  }
  result_is_live_ = root_->ResultIsLive;
  result_cursor_borrowed_ = root_->ResultCursorBorrowed;
  select_all_ = root_->SelectAll;
  param_count_ = static_cast<int32_t>(params_.size());
  // The range tests rely on the order of the kinds: a new kind placed between skInsert and
  // skDelete, or between skCreateTable and skDropIndex, falls under the branch. Statements that
  // change rows take the first source table; the others take the table part of their written name.
  if (kind_ >= skInsert && kind_ <= skDelete) {
    if (const TSourceTable* first = root_->FirstSourceTable()) result_table_name_ = first->TableName;
  } else if (kind_ >= skCreateTable && kind_ <= skDropIndex) {
    std::string database;
    SplitTableName(root_->TableName, database, result_table_name_);
  }
}

void TQueryStatement::AssignParams(uint16_t param_count, const TFieldDefinition* definitions, const uint8_t* record) {
  // Parameters are matched by position. If the counts differ, the surplus on either side is
  // ignored, and tokens without a definition keep their earlier value.
  const size_t count = std::min<size_t>(param_count, params_.size());
  for (size_t i = 0; i < count; ++i) {
    TExpToken& token = *params_[i];
    const TFieldDefinition& definition = definitions[i];
    const uint8_t* at = record + definition.Offset();
    token.Type = definition.Type();
    token.SubType = definition.Subtype();
    // A field starts with one flag byte, zero meaning null, and its value follows. Type, size and
    // bytes are set for a null too; only NullFlag marks it.
    token.NullFlag = at[0] == 0 ? 1 : 0;
    const uint8_t* value = at + 1;
    if (token.Type != FLD_BLOB) {
      token.SetSize(definition.StorageSize());
      token.Scale = definition.StorageScale();
      if (token.Size > 0) std::memcpy(token.Data(), value, static_cast<size_t>(token.Size));
      continue;
    }
    // A blob field holds a 4-byte length and then a pointer to the bytes. Both are copied out with
    // memcpy because the record need not align them.
    uint32_t length = 0;
    std::memcpy(&length, value, sizeof length);
    const uint8_t* bytes = nullptr;
    std::memcpy(&bytes, value + sizeof length, sizeof bytes);
    const bool memo = token.SubType == SUB_MEMO;
    // A memo gets one byte more for its closing zero: with 5 characters the size is 6 and
    // Data()[5] is 0. Other blobs keep their exact length.
    token.SetSize(static_cast<int32_t>(length + (memo ? 1 : 0)));
    token.Scale = 0;
    if (length > 0 && bytes != nullptr) std::memcpy(token.Data(), bytes, length);
    if (memo) token.Data()[length] = 0;
  }
}

void TQueryStatement::Execute(uint16_t param_count, const TFieldDefinition* definitions, const uint8_t* record,
                              bool plan_wanted, std::string& plan_text) {
  plan_wanted_ = plan_wanted;
  plan_text.clear();
  if (!root_) RaiseError("The statement is not prepared");
  // With no parameters passed, the tokens keep the values of the previous run.
  if (param_count != 0) AssignParams(param_count, definitions, record);
  if (kind_ == skSelect) return ExecuteSelectWithPlan(plan_text);
  // The other statement kinds (statement_execution.cpp).
  ExecuteOtherKind(plan_text);
}

void TQueryStatement::ExecuteSelect() {
  result_table_.reset();
  live_cursor_.reset();
  select_result_ = {};
  counters_ = {};
  // Made on the first run and kept with the tree, so later runs of the same prepared statement use
  // it again.
  if (root_->Execution == nullptr) root_->Execution = std::make_unique<TSelectExecution>(*root_, nullptr);
  // Decided anew on each run, replacing the answer stored by Prepare. A live result needs no
  // table, so this path returns before any rows are gathered.
  result_is_live_ = root_->Execution->CanBeLive();
  if (result_is_live_) {
    live_cursor_ = root_->Execution->OpenLiveCursor();
    rows_affected_ = int32_t(live_cursor_->GetRecordCount());
    return;
  }
  CheckSelectIntoTable(*root_);
  RunSelect(*root_, select_result_, &counters_);
  result_table_ = std::make_unique<TResultTable>(Session(), select_result_, root_->Execution->Locale(), directory_,
                                                root_->TableName);
  result_table_name_ = result_table_->TableName();
  // Must be read before the rows may be swapped away below, or the count would be 0.
  rows_affected_ = int32_t(select_result_.Rows.size());
  // Rows past the table caches' budget are held by their table alone from here on.
  if (!result_table_->WithinBudget()) std::vector<std::vector<TSelectValue>>().swap(select_result_.Rows);
}

// The caller does not own the cursor: the next Prepare or SELECT run destroys it. Null means there
// is no result.
TDataCursor* TQueryStatement::ResultCursor() const {
  if (live_cursor_) return live_cursor_.get();
  return result_table_ ? &result_table_->Cursor() : nullptr;
}

// The parent query owns the new one, and the returned pointer only refers to it. A parent that is
// null or not a TDataQuery gives null.
TExpQueryContext* TQueryStatement::CreateSubQuery(TExpQueryContext* parent) {
  auto* owner = dynamic_cast<TDataQuery*>(parent);
  if (owner == nullptr) return nullptr;
  auto query = std::make_unique<TDataQuery>(*this, owner);
  query->Nesting = kExpressionSubQuery;
  TDataQuery* made = query.get();
  owner->AddSubQuery(std::move(query));
  return made;
}

std::string TQueryStatement::SubQueryStatementText(TExpQueryContext* sub_query) {
  const auto* query = dynamic_cast<TDataQuery*>(sub_query);
  return query != nullptr ? query->StatementText : std::string();
}

// Without a callback abort keeps the value it came with, so the caller has to set it first.
void TQueryStatement::DoQueryProgress(int32_t percent, bool& abort) {
  if (query_progress_.Run != nullptr) query_progress_.Run(query_progress_.Owner, percent, abort);
}

void TQueryStatement::DoProgress(int32_t percent) {
  if (progress_.Run != nullptr) progress_.Run(progress_.Owner, percent);
}

void TQueryStatement::DoSteppedProgress(const std::string& step, int32_t percent) {
  if (stepped_.Run != nullptr) stepped_.Run(stepped_.Owner, step, percent);
}

// Both answers are left unchanged when no callback is set, so the caller's initial values decide.
void TQueryStatement::DoDataLost(TDataLossCause cause, const std::string& context, bool& continue_work,
                                 bool& stop_asking) {
  if (data_lost_.Run != nullptr) data_lost_.Run(data_lost_.Owner, cause, context, continue_work, stop_asking);
}

void TQueryStatement::DoLog(const std::string& text) {
  if (log_.Run != nullptr) log_.Run(log_.Owner, text);
}

}  // namespace tavrix
