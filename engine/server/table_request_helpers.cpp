#include "engine/server/table_request_helpers.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "engine/core/remote_message.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/safe_object.h"
#include "engine/server/directory_relays.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/statement_relays.h"
#include "engine/server/table_requests.h"
#include "engine/server/table_transfer_requests.h"
#include "engine/sql/query_statement.h"

namespace tavrix {

TRecordsCursor ReadRecordsCursor(TServerThread& thread) {
  TServerSession& session = *thread.Session();
  const auto handle = static_cast<uint32_t>(thread.Request().ReadInt32());
  auto* cursor = static_cast<TDataCursor*>(session.Objects.Find(handle, THandleKind::Cursor));
  if (!cursor || !TSafeObject::IsValid(cursor)) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  for (const auto& [statement_handle, result] : session.StatementResults) {
    if (result != handle) continue;
    auto* statement = static_cast<TQueryStatement*>(session.Objects.Find(statement_handle, THandleKind::Statement));
    if (!statement || !TSafeObject::IsValid(static_cast<TSafeObject*>(statement)))
      RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    return {*cursor, statement->Directory(), true};
  }
  return {*cursor, cursor->Directory(), false};
}

TDataCursor& ReadTableCursor(TServerThread& thread) {
  const TRecordsCursor found = ReadRecordsCursor(thread);
  if (found.StatementResult) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  return found.Cursor;
}

void NameClosedTable(TDataCursor& cursor, const std::string& name) {
  if (cursor.IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  CheckClientTableName(name);
  cursor.SetTableName(name);
  cursor.Exclusive = true;
  cursor.ReadOnly = false;
}

namespace {

// Lost data asked of the client for a cursor's operation. An answer to stop (or none) ends the
// operation with an error naming what would have been lost; the engine then leaves the table
// as it was. Without the error the request would be answered as done.
void RelayDataLostOrStop(void* owner, TDataLossCause cause, const std::string& context, bool& continue_work,
                         bool& stop_asking) {
  RelayDataLost(owner, cause, context, continue_work, stop_asking);
  if (continue_work) return;
  // The codes a run that nobody may ask gives for the same loss.
  const uint16_t code = cause == dlFieldDeletion ? TAVRIX_OUTOFRANGE : TAVRIX_INVALIDFLDTYPE;
  TEngineErrorContext error;
  if (cause == dlKeyViolation)
    error.ErrorIndexName = context;
  else
    error.ErrorFieldName = context;
  error.ErrorMessage = "The client stopped the change: it would lose data (" + context +
                       "); the table is unchanged";
  throw ETavrixEngineError(code, error, FormatEngineErrorMessage(code, error.ErrorMessage));
}

// The record-error call-back (kind 8) of a stream load: the two records, the slot, the change
// kind, the retry mark for clients that know it, then the error as an error reply carries it.
// The client's action byte goes back to the engine; without an answer the load fails.
void RelayError(void* owner, uint32_t slot, uint16_t record_size, uint8_t& action, uint8_t repeated_try,
                uint8_t change_kind, const std::exception_ptr& error, uint8_t* record_copy, uint8_t* work_record) {
  auto& thread = *static_cast<TBaseThread*>(owner);
  uint8_t answer = 0;
  const std::vector<uint8_t> none(record_size, 0);
  const auto record_item = [&](TRemoteMessage& reply, const uint8_t* record) {
    reply.WriteItem(record != nullptr ? record : none.data(), record_size);
  };
  if (!AskClient(
          thread, kRecordErrorCallbackKind,
          [&](TRemoteMessage& reply) {
            record_item(reply, work_record);
            record_item(reply, record_copy);
            reply.WriteInt32(static_cast<int32_t>(slot));
            reply.WriteByte(change_kind);
            if (thread.ClientVersion() >= kRetryMarkVersion) reply.WriteByte(repeated_try);
            thread.WriteError(error ? error : std::make_exception_ptr(std::runtime_error("")));
          },
          [&](TRemoteMessage& request) { answer = request.ReadByte(); }))
    answer = 0;
  action = answer;
}

}  // namespace

TCursorRelays::TCursorRelays(TBaseThread& thread, TDataCursor& cursor, bool progress, bool step_progress, bool log,
                             bool data_lost, bool record_errors)
    : cursor_(cursor) {
  if (progress) cursor.SetProgressCallback(&thread, &RelayProgress);
  if (step_progress) cursor.SetStepProgressCallback(&thread, &TDirectoryRelays::RelaySteppedProgress);
  if (log) cursor.SetLogCallback(&thread, &TDirectoryRelays::RelayLog);
  if (data_lost) cursor.SetDataLostCallback(&thread, &RelayDataLostOrStop);
  if (record_errors) cursor.SetServerCallback(&thread, &RelayError);
}

TCursorRelays::~TCursorRelays() {
  cursor_.SetProgressCallback(nullptr, nullptr);
  cursor_.SetStepProgressCallback(nullptr, nullptr);
  cursor_.SetLogCallback(nullptr, nullptr);
  cursor_.SetDataLostCallback(nullptr, nullptr);
  cursor_.SetServerCallback(nullptr, nullptr);
}

}  // namespace tavrix
