#include "engine/server/table_request_helpers.h"

#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/safe_object.h"
#include "engine/server/directory_relays.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/statement_relays.h"
#include "engine/server/table_requests.h"

namespace tavrix {

TDataCursor& ReadTableCursor(TServerThread& thread) {
  TServerSession& session = *thread.Session();
  const auto handle = static_cast<uint32_t>(thread.Request().ReadInt32());
  auto* cursor = static_cast<TDataCursor*>(session.Objects.Find(handle, THandleKind::Cursor));
  if (!cursor || !TSafeObject::IsValid(cursor)) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  for (const auto& [statement, result] : session.StatementResults)
    if (result == handle) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  return *cursor;
}

void NameClosedTable(TDataCursor& cursor, const std::string& name) {
  if (cursor.IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  CheckClientTableName(name);
  cursor.SetTableName(name);
  cursor.Exclusive = true;
  cursor.ReadOnly = false;
}

TCursorRelays::TCursorRelays(TBaseThread& thread, TDataCursor& cursor, bool progress, bool step_progress, bool log,
                             bool data_lost)
    : cursor_(cursor) {
  if (progress) cursor.SetProgressCallback(&thread, &RelayProgress);
  if (step_progress) cursor.SetStepProgressCallback(&thread, &TDirectoryRelays::RelaySteppedProgress);
  if (log) cursor.SetLogCallback(&thread, &TDirectoryRelays::RelayLog);
  if (data_lost) cursor.SetDataLostCallback(&thread, &RelayDataLost);
}

TCursorRelays::~TCursorRelays() {
  cursor_.SetProgressCallback(nullptr, nullptr);
  cursor_.SetStepProgressCallback(nullptr, nullptr);
  cursor_.SetLogCallback(nullptr, nullptr);
  cursor_.SetDataLostCallback(nullptr, nullptr);
}

}  // namespace tavrix
