/*
 * Sends backup, backup information and restore requests over a database's remote connection. Each
 * public function locks the connection, arranges for its buffers to be trimmed and calls Exchange,
 * which serves call-backs until the final reply. That reply belongs to the connection, so it is
 * read before the lock is released. Items carry no names here: the order of writes and reads is
 * the protocol.
 */
#include "engine/cursor/remote_backup.h"

#include "engine/core/remote_connection.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

constexpr int16_t kSteppedProgress = 4;
constexpr int16_t kLog = 5;

// One exchange: the database handle, the items `write` puts; progress and log call-backs are
// handed to the callbacks while the reply is awaited; the reply's error raised.
template <class Write>
TRemoteMessage& Exchange(TRemoteDatabase& database, uint16_t code, const TRemoteBackupCallbacks& callbacks,
                         Write write) {
  TRemoteConnection& connection = database.Connection();
  TRemoteMessage& request = connection.BeginRequest();
  request.WriteInt32(static_cast<int32_t>(database.Handle()));
  write(request);
  int16_t kind = 0;
  // A backup or restore sent twice could run twice, so the request is not repeated.
  uint16_t status = connection.SendAndReceive(code, TResend::Never, &kind);
  while (status == kCallbackStatus) {
    TRemoteMessage& reply = connection.Reply();
    if (kind == kSteppedProgress) {
      // The items are read even when no callback is set, and in this order: text, then percent.
      const std::string step = reply.ReadText(4096);
      const int32_t percent = reply.ReadInt16();
      if (callbacks.Progress) callbacks.Progress(step, percent);
    } else if (kind == kLog) {
      const std::string line = reply.ReadText(4096);
      if (callbacks.Log) callbacks.Log(line);
    } else {
      // No other call-back belongs to these requests: the exchange is out of step.
      connection.Disconnect();
      RaiseEngineError(TAVRIX_REMOTECOMMLOST);
    }
    status = connection.ReceiveNext(&kind);
  }
  // Reached only with a final status; an error is raised here, so callers read just successful
  // replies.
  connection.CheckReplyError(status);
  return connection.Reply();
}

// The count goes first; an empty list is sent as 0.
void WriteNames(TRemoteMessage& request, const std::vector<std::string>& names) {
  request.WriteInt32(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) request.WriteText(name);
}

// As a destructor, the trimming also happens when an exchange throws.
struct TTrim {
  TRemoteConnection& connection;
  ~TTrim() { connection.TrimBuffers(); }
};

}  // namespace

bool RemoteBackup(TRemoteDatabase& database, const std::string& file_name, const std::string& description,
                  uint8_t level, const std::vector<std::string>& table_names,
                  const TRemoteBackupCallbacks& callbacks) {
  auto guard = database.Connection().Lock();
  // Declared after the guard and so destroyed before it: the buffers are trimmed while the lock is
  // still held.
  TTrim trim{database.Connection()};
  // The result byte is read inside the return expression, before the trimming and the unlocking.
  return Exchange(database, 131, callbacks, [&](TRemoteMessage& request) {
           request.WriteText(file_name);
           request.WriteText(description);
           request.WriteByte(level);
           WriteNames(request, table_names);
           request.WriteByte(callbacks.Progress ? 1 : 0);
           request.WriteByte(callbacks.Log ? 1 : 0);
         }).ReadByte() != 0;
}

bool RemoteBackupInfo(TRemoteDatabase& database, const std::string& file_name, std::string& description,
                      double& backup_time, std::vector<std::string>& table_names) {
  auto guard = database.Connection().Lock();
  TTrim trim{database.Connection()};
  // The empty callbacks mean that progress or log messages would be read and dropped.
  TRemoteMessage& reply =
      Exchange(database, 132, {}, [&](TRemoteMessage& request) { request.WriteText(file_name); });
  const bool done = reply.ReadByte() != 0;
  description = reply.ReadText(4096);
  reply.ReadItem(&backup_time, sizeof backup_time);
  const int32_t count = reply.ReadInt32();
  // Raised before the caller's name list is cleared, though the description and time have been set
  // by then.
  if (count < 0) RaiseEngineError(TAVRIX_UNCOMPRESS);
  table_names.clear();
  for (int32_t i = 0; i < count; ++i) table_names.push_back(reply.ReadText());
  return done;
}

bool RemoteRestore(TRemoteDatabase& database, const std::string& file_name,
                   const std::vector<std::string>& table_names, const TRemoteBackupCallbacks& callbacks) {
  auto guard = database.Connection().Lock();
  TTrim trim{database.Connection()};
  // The two closing bytes tell the other side which callbacks are set.
  return Exchange(database, 133, callbacks, [&](TRemoteMessage& request) {
           request.WriteText(file_name);
           WriteNames(request, table_names);
           request.WriteByte(callbacks.Progress ? 1 : 0);
           request.WriteByte(callbacks.Log ? 1 : 0);
         }).ReadByte() != 0;
}

}  // namespace tavrix
