/*
 * Prepares a statement over a remote session's connection, runs it, copies its figures into
 * members and wraps a SELECT's result in a cursor. The remote database and the statement are owned
 * here at first and move into that cursor together.
 */
#include "engine/dataset/remote_query_result.h"

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/remote_dataset_cursor.h"
#include "engine/cursor/remote_statement.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

constexpr uint8_t kSelectKind = 1;

}  // namespace

TRemoteQueryResult::TRemoteQueryResult(TDataDirectory& database, const TRemoteQueryText& text)
    : plan_wanted_(text.PlanWanted) {
  TRemoteConnection* connection = database.Session().Connection();
  // A session without a server connection cannot run the statement, so construction fails before
  // anything is prepared.
  if (connection == nullptr) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  remote_ = std::make_unique<TRemoteDatabase>(*connection, database.DatabaseName());
  statement_ = std::make_unique<TRemoteStatement>(*remote_);
  statement_->Prepare(text.Text, text.RequestLive, text.MaxRowCount, text.Line, text.Column);
  kind_ = statement_->Kind();
}

void TRemoteQueryResult::Execute(std::span<const TFieldDefinition> params, std::span<const uint8_t> record) {
  // Once a SELECT's result has been wrapped below, statement_ is null and a further Execute raises
  // here.
  if (!statement_) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  cursor_.reset();
  statement_->Execute(params, record, plan_wanted_);
  // Copied before the hand-over below, so the getters still answer once the statement has gone.
  rows_affected_ = statement_->RowsAffected();
  seconds_ = statement_->ExecutionSeconds();
  plan_ = statement_->Plan();
  transaction_tables_ = statement_->TransactionTables();
  if (kind_ != kSelectKind || statement_->Result() == nullptr) return;
  cursor_ = std::make_unique<TRemoteDatasetCursor>(std::move(remote_), std::move(statement_), "query");
}

TRemoteQueryResult::~TRemoteQueryResult() = default;

std::unique_ptr<TDatasetCursor> TRemoteQueryResult::TakeCursor() { return std::move(cursor_); }

}  // namespace tavrix
