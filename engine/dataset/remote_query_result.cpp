#include "engine/dataset/remote_query_result.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_dataset_cursor.h"
#include "engine/cursor/remote_statement.h"
#include "engine/cursor/table_structure.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/path_utils.h"

namespace tavrix {

namespace {

constexpr uint8_t kSelectKind = 1;
constexpr uint8_t kBlobReadMode = 1;

// The result's fields as a table of this side has them: stored fields only, in order.
std::vector<TFieldDefinition> CopiedFields(std::span<const TFieldDefinition> fields) {
  std::vector<TFieldDefinition> copied;
  for (const TFieldDefinition& field : fields) {
    if (field.Number() <= 0) continue;
    TFieldDefinition copy = TFieldDefinition::Make(int16_t(copied.size() + 1), field.Name(), field.Type(),
                                                   field.Subtype(), field.Size(), field.Scale());
    copy.SetHiddenMark(field.HiddenMark());
    copy.SetOrigin(field.Origin());
    copy.SetOriginDatabase(field.OriginDatabase());
    copied.push_back(copy);
  }
  return copied;
}

// The open reply carries the whole content already.
std::vector<uint8_t> ReadBlob(TRemoteCursor& source, int32_t field, std::span<uint8_t> record) {
  std::vector<uint8_t> bytes;
  source.OpenBlob(field, record, kBlobReadMode, &bytes);
  source.FreeBlob(field, record);
  return bytes;
}

}  // namespace

void CopyServerValue(TDataCursor& copy, int32_t number, const TFieldDefinition& field, std::span<const uint8_t> row,
                     std::span<uint8_t> record) {
  const size_t at = field.Offset();
  if (at + 1 + field.StorageSize() > row.size()) RaiseEngineError(TAVRIX_UNCOMPRESS);
  if (row[at] == 0) return;
  // The copy's field takes as many bytes as its own definition says, which a server's stored
  // size need not match: what the server did not send reads as zeros.
  const size_t own = copy.GetFieldDef(number).StorageSize();
  std::vector<uint8_t> value(std::max<size_t>(field.StorageSize(), own) + 1, 0);
  std::copy_n(row.begin() + std::ptrdiff_t(at + 1), field.StorageSize(), value.begin());
  copy.SetFieldData(number, record, false, false, value.data());
}

TRemoteQueryResult::TRemoteQueryResult(TDataDirectory& database, const TRemoteQueryText& text,
                                       std::span<const TFieldDefinition> params, std::span<const uint8_t> record,
                                       const std::function<void(TRemoteStatement&)>& prepared) {
  TDataSession& session = database.Session();
  TRemoteConnection* connection = session.Connection();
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
  TRemoteCursor* source = statement->Result();
  if (kind_ != kSelectKind || source == nullptr) return;
  if (statement->ResultIsLive()) {
    live_ = std::make_unique<TRemoteDatasetCursor>(std::move(remote), std::move(statement), "query");
    return;
  }

  // The databases of a remote session are all the server's: the copy lives in a local session
  // of this engine, in the same private folder.
  TDataEngine& engine = session.Engine();
  local_ = engine.CreateSession();
  try {
    local_->SetPrivateDir(session.GetPrivateDir());
    directory_ = local_->OpenDirectory("", local_->GetPrivateDir(), false);
    std::string table_name;
    directory_->GetTempTableName(table_name);
    table_name = RemoveFileExtension(table_name, session.Engine().TableDataExtension);
    cursor_ = std::make_unique<TDataCursor>(*directory_, true);
    cursor_->SetTableName(table_name);
    cursor_->SetDisplayName("query (" + table_name + ")");
    cursor_->ResultTable = true;
    cursor_->Exclusive = true;
    cursor_->NoTriggers = true;
    TTableStructure structure;
    const std::span<const TFieldDefinition> fields = source->FieldDefinitions();
    structure.Fields = CopiedFields(fields);
    cursor_->CreateTable(structure);
    cursor_->Open();
    std::vector<uint8_t> row = source->NewRecordBuffer();
    std::vector<uint8_t> copy(cursor_->GetRecordSize());
    source->SetToBegin();
    while (source->GetNextRecord(row) == 0) {
      cursor_->InitNewRecord(copy);
      int32_t number = 0;
      for (const TFieldDefinition& field : fields) {
        if (field.Number() <= 0) continue;
        ++number;
        if (field.Type() != FLD_BLOB) {
          CopyServerValue(*cursor_, number, field, row, copy);
          continue;
        }
        const size_t at = field.Offset();
        if (at + 1 + field.StorageSize() > row.size()) RaiseEngineError(TAVRIX_UNCOMPRESS);
        if (row[at] == 0) continue;
        const std::vector<uint8_t> bytes = ReadBlob(*source, field.Number(), row);
        cursor_->OpenBlob(number, copy, false, false, false, kBlobReadWrite);
        cursor_->PutBlob(number, copy, false, uint32_t(bytes.size()), bytes.data(), 0);
      }
      cursor_->AppendRecord(copy);
      cursor_->FreeRecordBlobs(copy);
    }
    cursor_->ReadOnly = true;
    cursor_->SetToBegin();
  } catch (...) {
    Release();
    throw;
  }
}

TRemoteQueryResult::~TRemoteQueryResult() { Release(); }

std::unique_ptr<TDatasetCursor> TRemoteQueryResult::TakeLiveCursor() { return std::move(live_); }

void TRemoteQueryResult::Release() noexcept {
  live_.reset();
  cursor_.reset();
  if (local_ == nullptr) return;
  // Freeing the session closes the copy's database; the temporary table goes with it.
  try {
    local_->Engine().FreeSession(local_);
  } catch (...) {
  }
  local_ = nullptr;
  directory_ = nullptr;
}

}  // namespace tavrix
