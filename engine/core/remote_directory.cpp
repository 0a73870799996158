/*
 * Sends the requests that act on one database at a server and reads their answers. A handle comes
 * from the open and leads the requests that follow, which go through one shared exchange routine
 * that also serves the call-backs arriving before the final reply. Open has no handle yet and
 * close ignores its answer, so these two use the connection directly. Each request function takes
 * the connection's lock first and holds it until the reply is read out, because request and reply
 * live in buffers the connection owns and reuses.
 */
#include "engine/core/remote_directory.h"

#include <exception>

#include "engine/core/remote_connection.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

// The kind decides the layout of a call-back: the first carries a text and a 16-bit percent, the
// second a text alone.
constexpr int16_t kSteppedProgress = 4;
constexpr int16_t kLog = 5;
// Servers from this version take the keep-tables-open flag with an open.
constexpr int64_t kKeepTablesOpenVersion = 41700;
// Servers from this version take a table list with a start of transaction.
constexpr int64_t kTransactionTablesVersion = 40600;

// The request lock for one exchange, and the buffers back to their kept size after it.
struct TExchange {
  explicit TExchange(TRemoteConnection& connection) : connection(connection), guard(connection.Lock()) {}
  // The destructor body runs before the members are destroyed, so the buffers are trimmed while
  // the lock is still held. A reply must be read out before this point.
  ~TExchange() { connection.TrimBuffers(); }
  TRemoteConnection& connection;
  std::unique_lock<std::recursive_mutex> guard;
};

// Sends the request built (after the handle) by `write`; progress and log call-backs go to
// the callbacks while the reply is awaited; raises the reply's error.
template <class Write>
TRemoteMessage& Exchange(TRemoteConnection& connection, uint32_t handle, uint16_t code, TResend resend,
                         const TRemoteBackupCallbacks& callbacks, Write write) {
  // The handle has to be the first item, as items carry no names and are known by their order
  // alone.
  TRemoteMessage& request = connection.BeginRequest();
  request.WriteInt32(static_cast<int32_t>(handle));
  write(request);
  int16_t kind = 0;
  uint16_t status = connection.SendAndReceive(code, resend, &kind);
  // A callback that raises is not called again; its raise waits for the server's answer, so
  // that the connection stays in step.
  std::exception_ptr raised;
  // An empty callback counts as absent, which lets callers without interest in progress pass `{}`.
  // After a first raise the later call-backs are still read from the connection but no longer
  // delivered.
  const auto call = [&raised](const auto& callback, const auto&... arguments) {
    if (!callback || raised) return;
    try {
      callback(arguments...);
    } catch (...) {
      raised = std::current_exception();
    }
  };
  // One request may bring several call-back messages before its real answer. Each round handles
  // one and then fetches the next message, so `status` ends up holding the final status, which may
  // still be an error.
  while (status == kCallbackStatus) {
    TRemoteMessage& reply = connection.Reply();
    if (kind == kSteppedProgress) {
      // The text is read even when no callback is set, because the percent behind it can only be
      // reached in order.
      const std::string step = reply.ReadText(4096);
      const int32_t percent = reply.ReadInt16();
      call(callbacks.Progress, step, percent);
    } else if (kind == kLog) {
      const std::string line = reply.ReadText(4096);
      call(callbacks.Log, line);
    } else {
      // No other call-back belongs to these requests: the exchange is out of step.
      connection.Disconnect();
      RaiseEngineError(TAVRIX_REMOTECOMMLOST);
    }
    status = connection.ReceiveNext(&kind);
  }
  // The callback's own exception wins over an error in the server's reply, which is then not
  // looked at.
  if (raised) std::rethrow_exception(raised);
  connection.CheckReplyError(status);
  return connection.Reply();
}

// An empty list is still sent, as a count of 0.
void WriteNames(TRemoteMessage& request, const std::vector<std::string>& names) {
  request.WriteInt32(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) request.WriteText(name);
}

std::vector<std::string> ReadNames(TRemoteMessage& reply) {
  const int32_t count = reply.ReadInt32();
  // The count comes from the peer, so nothing is reserved from it: a count larger than the names
  // present ends in a raise from ReadText when the items run out.
  if (count < 0) RaiseEngineError(TAVRIX_UNCOMPRESS);
  std::vector<std::string> names;
  for (int32_t i = 0; i < count; ++i) names.push_back(reply.ReadText());
  return names;
}

}  // namespace

TRemoteDirectoryOpen RemoteOpenDirectory(TRemoteConnection& connection, const std::string& name,
                                         bool keep_tables_open) {
  TExchange exchange(connection);
  TRemoteMessage& request = connection.BeginRequest();
  request.WriteText(name);
  // The flag is left out for servers below 41700, so for them `keep_tables_open` has no effect.
  if (connection.ServerVersion() >= kKeepTablesOpenVersion) request.WriteByte(keep_tables_open ? 1 : 0);
  connection.CheckReplyError(connection.SendAndReceive(60, TResend::Never));
  TRemoteDirectoryOpen opened;
  // The handle comes before the read-only byte, and the two reads must stay in that order.
  opened.Handle = static_cast<uint32_t>(connection.Reply().ReadInt32());
  opened.ReadOnly = connection.Reply().ReadByte() != 0;
  return opened;
}

// The reply's status is not checked, and whatever raises, taking the lock included, ends here, so
// this can be called while cleaning up.
void RemoteCloseDirectory(TRemoteConnection& connection, uint32_t handle) noexcept {
  try {
    TExchange exchange(connection);
    connection.BeginRequest().WriteInt32(static_cast<int32_t>(handle));
    connection.SendAndReceive(70, TResend::Never);
  } catch (...) {
  }
}

std::vector<std::string> RemoteTableNames(TRemoteConnection& connection, uint32_t handle) {
  TExchange exchange(connection);
  // The names are copied into the result while the lock is held. Only this request and the backup
  // information, which both just read, are sent with TResend::Safe.
  return ReadNames(Exchange(connection, handle, 50, TResend::Safe, {}, [](TRemoteMessage&) {}));
}

void RemoteStartTransaction(TRemoteConnection& connection, uint32_t handle, const std::vector<std::string>& names) {
  TExchange exchange(connection);
  Exchange(connection, handle, 110, TResend::Never, {}, [&](TRemoteMessage& request) {
    // A server below 40600 gets the handle alone, so the choice of tables does not reach it.
    if (connection.ServerVersion() >= kTransactionTablesVersion) WriteNames(request, names);
  });
}

void RemoteCommit(TRemoteConnection& connection, uint32_t handle, bool end_transaction, bool flush) {
  TExchange exchange(connection);
  Exchange(connection, handle, 120, TResend::Never, {}, [&](TRemoteMessage& request) {
    // The two flags are separate one-byte items, told apart only by their order.
    request.WriteByte(end_transaction ? 1 : 0);
    request.WriteByte(flush ? 1 : 0);
  });
}

void RemoteRollback(TRemoteConnection& connection, uint32_t handle) {
  TExchange exchange(connection);
  Exchange(connection, handle, 130, TResend::Never, {}, [](TRemoteMessage&) {});
}

bool RemoteBackup(TRemoteConnection& connection, uint32_t handle, const std::string& file_name,
                  const std::string& description, uint8_t level, const std::vector<std::string>& table_names,
                  const TRemoteBackupCallbacks& callbacks) {
  TExchange exchange(connection);
  // The returned byte is read before `exchange` goes out of scope and trims the reply.
  return Exchange(connection, handle, 131, TResend::Never, callbacks, [&](TRemoteMessage& request) {
           request.WriteText(file_name);
           request.WriteText(description);
           request.WriteByte(level);
           WriteNames(request, table_names);
           // These bytes tell the server which call-backs the client wants, taken from which
           // callbacks are set.
           request.WriteByte(callbacks.Progress ? 1 : 0);
           request.WriteByte(callbacks.Log ? 1 : 0);
         }).ReadByte() != 0;
}

bool RemoteBackupInfo(TRemoteConnection& connection, uint32_t handle, const std::string& file_name,
                      std::string& description, double& backup_time, std::vector<std::string>& table_names) {
  TExchange exchange(connection);
  TRemoteMessage& reply = Exchange(connection, handle, 132, TResend::Safe, {},
                                   [&](TRemoteMessage& request) { request.WriteText(file_name); });
  // The reads follow the order of the items in the reply. The outputs are filled one by one, so a
  // raise halfway leaves the earlier ones already changed.
  const bool done = reply.ReadByte() != 0;
  description = reply.ReadText(4096);
  reply.ReadItem(&backup_time, sizeof backup_time);
  table_names = ReadNames(reply);
  return done;
}

bool RemoteRestore(TRemoteConnection& connection, uint32_t handle, const std::string& file_name,
                   const std::vector<std::string>& table_names, const TRemoteBackupCallbacks& callbacks) {
  TExchange exchange(connection);
  // The items match a backup's without the description and the level.
  return Exchange(connection, handle, 133, TResend::Never, callbacks, [&](TRemoteMessage& request) {
           request.WriteText(file_name);
           WriteNames(request, table_names);
           request.WriteByte(callbacks.Progress ? 1 : 0);
           request.WriteByte(callbacks.Log ? 1 : 0);
         }).ReadByte() != 0;
}

}  // namespace tavrix
