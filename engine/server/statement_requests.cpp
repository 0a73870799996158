/*
 * Runs the requests that create, prepare, execute, save and free SQL statements, and passes
 * procedure requests to HandleProcedure. DispatchStatementRequest picks the handler, and
 * RunGuardedRequest turns whatever it throws into an error reply. Handlers take their input from
 * the thread's request message, do the work, and only then begin the OK reply. The session holds
 * what lasts between requests: Objects maps handles to statements and cursors, and
 * StatementResults maps a statement's handle to its result cursor's. A statement is created first,
 * then prepared, then executed; preparing, executing or freeing it drops the previous result's
 * handle first.
 */
#include "engine/server/statement_requests.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/field_definition.h"
#include "engine/core/field_routines.h"
#include "engine/core/remote_params.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"
#include "engine/sql/select_execution.h"
#include "engine/server/configuration.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/procedure_requests.h"
#include "engine/server/table_requests.h"
#include "engine/server/data_server.h"
#include "engine/server/database_rights.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/statement_relays.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_kinds.h"

namespace tavrix {

namespace {

// This one is compared with > and the other three with >=: a client of exactly 40300 gets no
// parameter count and 40301 does, while 40900 already sends a start position.
constexpr int64_t kParamCountVersion = 40300;
constexpr int64_t kStartPositionVersion = 40900;
constexpr int64_t kPlanVersion = 41100;
constexpr int64_t kTransactionTablesVersion = 40600;
// Longest statement text a client may send.
constexpr int32_t kMaxStatementText = 1024 * 1024;
// Longest table or database name a client may send.
constexpr int32_t kMaxName = 255;

// Lives for one request. The thread must have a session, since the constructor dereferences it.
class TStatementRequests {
 public:
  explicit TStatementRequests(TServerThread& thread) : thread_(thread), session_(*thread.Session()) {}

  void Create() {
    auto* directory = static_cast<TDataDirectory*>(
        session_.Objects.Find(static_cast<uint32_t>(thread_.Request().ReadInt32()), THandleKind::Directory));
    if (!directory) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    // The database frees its statements when it goes: the handle is then refused as stale.
    auto* statement = new TQueryStatement(*directory);
    uint32_t handle = 0;
    // Until Add returns, handle stays 0, which tells the catch block that nothing was registered.
    // After that a failed reply must undo both steps, handle first, so that the session never
    // keeps a handle to a deleted statement.
    try {
      handle = session_.Objects.Add(statement, THandleKind::Statement);
      Begin();
      thread_.Reply().WriteInt32(int32_t(handle));
      End();
    } catch (...) {
      if (handle != 0) session_.Objects.Remove(handle);
      delete statement;
      throw;
    }
  }

  void Prepare() {
    const uint32_t handle = ReadHandle();
    TQueryStatement& statement = Statement(handle);
    TRemoteMessage& request = thread_.Request();
    const int32_t length = request.ReadInt32();
    // Checked before any text is read: 1048576 is still accepted, 1048577 and negative lengths are
    // refused.
    if (length < 0 || length > kMaxStatementText) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    std::string text = request.ReadText(length);
    const bool live = request.ReadByte() != 0;
    const int32_t max_rows = request.ReadInt32();
    uint32_t line = 1;
    int32_t column = 1;
    if (thread_.ClientVersion() >= kStartPositionVersion) {
      line = static_cast<uint32_t>(request.ReadInt32());
      column = request.ReadInt32();
    }
    // By now the whole request has been read, so a malformed one fails with the previous result's
    // handle still in place.
    DropResult(handle);
    statement.RequestLive = live;
    statement.SetMaxRowCount(max_rows);
    statement.Prepare(text, line, column);
    // Whether a SELECT's result will be live is the execution's decision; the client must know
    // it now, to read the result in place rather than copy it.
    bool live_result = statement.ResultIsLive();
    if (statement.Kind() == skSelect && live) {
      TDataQuery& root = *statement.RootQuery();
      // The execution is made only when the query has none, and it stays with the query after
      // being asked.
      if (!root.Execution) root.Execution = std::make_unique<TSelectExecution>(root, nullptr);
      live_result = root.Execution->CanBeLive();
    }
    Begin();
    TRemoteMessage& reply = thread_.Reply();
    reply.WriteByte(statement.Kind());
    reply.WriteByte(live_result ? 1 : 0);
    reply.WriteByte(statement.ResultCursorBorrowed() ? 1 : 0);
    reply.WriteByte(0);
    if (thread_.ClientVersion() > kParamCountVersion) reply.WriteInt32(statement.ParamCount());
    // A SELECT's result cursor is made when it runs: the execute reply describes it.
    if (statement.Kind() != skSelect) reply.WriteText(statement.ResultTableName());
    End();
  }

  void Execute() {
    const uint32_t handle = ReadHandle();
    TQueryStatement& statement = Statement(handle);
    TRemoteMessage& request = thread_.Request();
    // Every parameter buffer and BLOB is the block's: freed on every path.
    const TParamBlock params = ReadParams(request, TAVRIX_REMOTEINVREQUEST);
    // The version test must come first: an older client sends no plan byte, and reading one would
    // take its progress flag for the plan flag and shift the flags after it.
    const bool plan_wanted = thread_.ClientVersion() >= kPlanVersion && request.ReadByte() != 0;
    const bool progress = request.ReadByte() != 0;
    const bool data_lost = request.ReadByte() != 0;
    const bool log = request.ReadByte() != 0;
    DropResult(handle);
    std::string plan;
    const auto started = std::chrono::steady_clock::now();
    {
      // The block ends the relays before the reply is built, and their destructor also clears the
      // callbacks when Execute throws, so none keeps pointing at this thread.
      TStatementRelays relays(thread_, statement, progress, data_lost, log);
      statement.Execute(params.Count(), params.Definitions.data(), params.Record.data(), plan_wanted, plan);
    }
    // Wall time on a steady clock, so it includes any wait for the client's answers to callbacks.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    TDataCursor* result = statement.Kind() == skSelect ? statement.ResultCursor() : nullptr;
    uint32_t result_handle = 0;
    if (result) {
      // A result table of its own is the client's whole; a live result keeps the database's
      // rights of the user.
      if (!statement.ResultIsLive()) {
        TDataDirectory& directory = result->Directory();
        const std::string name = directory.DatabaseName();
        directory.Rights = name.empty() ? TConfiguration::AllRights()
                                        : DatabaseRightsOf(thread_.Server().Configuration(), name,
                                                           thread_.GetUserName());
      }
      result_handle = session_.Objects.Add(result, THandleKind::Cursor);
      // DropResult finds the cursor's handle through this entry, and ReadTableCursor uses it to
      // refuse a statement's result as a table to work on.
      session_.StatementResults[handle] = result_handle;
    }
    Begin();
    TRemoteMessage& reply = thread_.Reply();
    reply.WriteItem(&seconds, sizeof seconds);
    reply.WriteInt32(statement.RowsAffected());
    if (plan_wanted) {
      // The plan's length goes ahead of its text, and neither is sent unless the plan was asked
      // for.
      reply.WriteInt32(int32_t(plan.size()));
      reply.WriteText(plan);
    }
    if (result) TCursorRequests(thread_).WriteResultCursor(result_handle, *result);
    // A count followed by the names: for two tables, 2 and then two texts. Older clients get
    // neither.
    if (statement.Kind() == skStartTransaction && thread_.ClientVersion() >= kTransactionTablesVersion) {
      const std::vector<std::string>& tables = statement.RootQuery()->TransactionTables;
      reply.WriteInt32(int32_t(tables.size()));
      for (const std::string& table : tables) reply.WriteText(table);
    }
    End();
  }

  // 830: the result saved as a table; the target database's create right is checked where
  // the copy opens it, the statement's own here.
  void SaveResult() {
    const uint32_t handle = ReadHandle();
    TQueryStatement& statement = Statement(handle);
    TRemoteMessage& request = thread_.Request();
    const std::string table_name = request.ReadText(kMaxName);
    const std::string database_name = request.ReadText(kMaxName);
    const bool progress = request.ReadByte() != 0;
    CheckClientTableName(table_name);
    CheckDirectoryRight(statement.Directory(), drCreate, thread_.GetUserName());
    // Runs before the save, so a missing drop right is refused while the existing table is still
    // untouched.
    CheckOverwrite(statement.Directory(), table_name, database_name);
    {
      TStatementRelays relays(thread_, statement, progress);
      // No DropResult here: saving leaves the result's handle valid, and the client can go on
      // reading it.
      statement.SaveResult(table_name, database_name, false);
    }
    Begin();
    End();
  }

  void Free() {
    const uint32_t handle = ReadHandle();
    TQueryStatement& statement = Statement(handle);
    // The order matters: the result's handle and its map entry go first, then the statement's own
    // handle, and the object last. The reference is dead after the delete, so the reply uses
    // nothing of the statement.
    DropResult(handle);
    session_.Objects.Remove(handle);
    delete &statement;
    Begin();
    End();
  }

 private:
  // Saving over a table that exists drops it first: the drop right on its database is needed
  // too.
  void CheckOverwrite(TDataDirectory& own, const std::string& table_name, const std::string& database_name) {
    TDataSession& session = *session_.EngineSession;
    const std::string user = thread_.GetUserName();
    // A name of blanks only counts as none and means the statement's own database, whose directory
    // is already open.
    const std::string name = TrimBlanks(database_name);
    if (name.empty() || SameTextAscii(name, own.DatabaseName())) {
      if (own.TableExists(table_name, false, false)) CheckDirectoryRight(own, drDrop, user);
      return;
    }
    // A database the user may not use is refused where the copy opens it.
    std::string folder;
    if (!session.ResolveDatabaseDirectory(name, folder)) return;
    TDataDirectory* target = session.OpenDirectory(name, folder, false);
    try {
      // The directory was opened just for this check, so the user's rights are set on it before
      // the drop right is tested. It is closed again on both the normal and the failing path.
      target->Rights = DatabaseRightsOf(thread_.Server().Configuration(), name, user);
      if (target->TableExists(table_name, false, false)) CheckDirectoryRight(*target, drDrop, user);
    } catch (...) {
      session.CloseDirectory(target);
      throw;
    }
    session.CloseDirectory(target);
  }

  uint32_t ReadHandle() { return static_cast<uint32_t>(thread_.Request().ReadInt32()); }

  TQueryStatement& Statement(uint32_t handle) {
    auto* statement = static_cast<TQueryStatement*>(session_.Objects.Find(handle, THandleKind::Statement));
    if (!statement || !TSafeObject::IsValid(static_cast<TSafeObject*>(statement)))
      RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    return *statement;
  }

  // The previous result's handle goes before the statement replaces or frees the result.
  void DropResult(uint32_t handle) {
    // Having no entry is normal, for a statement not yet run or one without a result cursor, so
    // callers need not test first. Only the handle goes; the cursor itself is not deleted here.
    const auto found = session_.StatementResults.find(handle);
    if (found == session_.StatementResults.end()) return;
    session_.Objects.Remove(found->second);
    session_.StatementResults.erase(found);
  }

  void Begin() { thread_.BeginOkReply(); }
  void End() { thread_.EncodeReply(); }

  TServerThread& thread_;
  TServerSession& session_;
};

}  // namespace

void RunGuardedRequest(TServerThread& thread, const std::function<void()>& handle) {
  try {
    // Raised inside the try, so the refusal reaches the client as an error reply like a handler's
    // own failure.
    if (TCursorRequests::InCallback()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    handle();
  } catch (...) {
    thread.ReplyError(std::current_exception());
  }
}

bool DispatchStatementRequest(TServerThread& thread, uint16_t code) {
  // Returns before anything is read, leaving the request intact for another dispatcher. This list
  // and the branches below must agree: a code listed here without a branch would return true with
  // no reply made.
  if (code != 790 && code != 800 && code != 810 && code != 820 && code != 830 && code != REQUEST_PROCEDURE)
    return false;
  RunGuardedRequest(thread, [&] {
    if (code == REQUEST_PROCEDURE) return HandleProcedure(thread);
    TStatementRequests requests(thread);
    if (code == 790) requests.Create();
    if (code == 800) requests.Prepare();
    if (code == 810) requests.Execute();
    if (code == 820) requests.Free();
    if (code == 830) requests.SaveResult();
  });
  return true;
}

}  // namespace tavrix
