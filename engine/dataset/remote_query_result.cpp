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

TRemoteQueryResult::TRemoteQueryResult(TDataDirectory& database, const TRemoteQueryText& text,
                                       std::span<const TFieldDefinition> params, std::span<const uint8_t> record,
                                       const std::function<void(TRemoteStatement&)>& prepared) {
  TRemoteConnection* connection = database.Session().Connection();
  if (connection == nullptr) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  auto remote = std::make_unique<TRemoteDatabase>(*connection, database.DatabaseName());
  auto statement = std::make_unique<TRemoteStatement>(*remote);
  statement->Prepare(text.Text, text.RequestLive, text.MaxRowCount, text.Line, text.Column);
  if (prepared) prepared(*statement);
  statement->Execute(params, record, text.PlanWanted);
  kind_ = statement->Kind();
  rows_affected_ = statement->RowsAffected();
  seconds_ = statement->ExecutionSeconds();
  plan_ = statement->Plan();
  if (kind_ != kSelectKind || statement->Result() == nullptr) return;
  cursor_ = std::make_unique<TRemoteDatasetCursor>(std::move(remote), std::move(statement), "query");
}

TRemoteQueryResult::~TRemoteQueryResult() = default;

std::unique_ptr<TDatasetCursor> TRemoteQueryResult::TakeCursor() { return std::move(cursor_); }

}  // namespace tavrix
