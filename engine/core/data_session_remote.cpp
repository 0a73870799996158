// The remote branch of a session: its connection, its settings and passwords on the server,
// and its databases opened there by name.
#include <algorithm>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_directory.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// The third refusal is passed to the caller. With credentials given at the start, the login event
// is asked after refusals 1 and 2; without them it is also asked before the first attempt.
constexpr int kLoginRefusals = 3;

// Logs in, asking the login event for missing or refused credentials.
void LogIn(TRemoteConnection& connection, std::string user, TSecretText password,
           const TRemoteSessionEvents& events) {
  for (int refusals = 0;;) {
    if (user.empty() || password.Empty()) {
      if (!events.Login || !events.Login(user, password) || user.empty() || password.Empty()) {
        TEngineErrorContext context;
        context.ErrorRemoteName = connection.ServerName();
        RaiseEngineError(TAVRIX_REMOTEINVLOGIN, context);
      }
    }
    try {
      connection.Login(user, password);
      return;
    } catch (const ETavrixEngineError& error) {
      // Only refused credentials earn another try; any other error leaves at once, uncounted.
      if (error.ErrorCode() != TAVRIX_REMOTEINVLOGIN || ++refusals == kLoginRefusals) throw;
    }
    // Emptied so that the next pass must ask the event instead of sending the refused pair again.
    user.clear();
    password = TSecretText();
  }
}

}  // namespace

void TDataSession::StartRemote(const TRemoteSettings& settings, const std::string& user,
                               const TSecretText& password, const TRemoteSessionEvents& events) {
  // A session that is already remote or has databases open is left as it is, without an error.
  if (connection_ || !databases_.empty()) return;
  TRemoteSettings chosen = settings;
  chosen.User = user;
  chosen.ProgressStepPercent = GetProgressStepPercent();
  // Held locally until the login succeeds, so a failed connect or login leaves the session without
  // a connection and not marked remote.
  auto connection = std::make_unique<TRemoteConnection>(engine_, chosen);
  connection->SetPasswordRequest([this] { return AskPassword(); });
  if (events.Timeout) connection->SetTimeoutAsk(events.Timeout);
  if (events.SendProgress) connection->SetSendProgress(events.SendProgress);
  if (events.ReceiveProgress) connection->SetReceiveProgress(events.ReceiveProgress);
  if (events.ProcedureProgress) connection->SetProcedureProgress(events.ProcedureProgress);
  if (events.Trace) connection->SetTrace(events.Trace);
  connection->Connect();
  try {
    LogIn(*connection, user, password, events);
  } catch (...) {
    connection->Disconnect();
    throw;
  }
  // Handed over before the parameters are sent, because SendSessionParams returns at once while
  // connection_ is null.
  connection_ = std::move(connection);
  remote_ = true;
  try {
    SendSessionParams();
    if (settings.Ping) connection_->StartPing();
  } catch (...) {
    // The login has succeeded by now, so undoing takes the full stop with its logout, not just a
    // disconnect.
    StopRemote();
    throw;
  }
}

void TDataSession::StopRemote() noexcept {
  if (!connection_) return;
  // The server frees the session's databases, cursors and statements with the session.
  FreeDirectories();
  // A logout that fails, as on a broken line, must not keep the connection from being dropped
  // below.
  try {
    connection_->Logout();
  } catch (...) {
  }
  connection_->Disconnect();
  connection_.reset();
  remote_ = false;
}

// Does nothing in a session without a connection. The order and width of the writes are the
// message's layout: three bytes, a 16-bit value, a byte, a 16-bit value.
void TDataSession::SendSessionParams() {
  if (!connection_) return;
  auto guard = connection_->Lock();
  TRemoteMessage& request = connection_->BeginRequest();
  request.WriteByte(force_buffer_flush_ ? 1 : 0);
  request.WriteByte(strict_change_detection_ ? 1 : 0);
  request.WriteByte(lock_retry_count_);
  request.WriteInt16(static_cast<int16_t>(lock_wait_time_));
  request.WriteByte(lock_protocol_);
  request.WriteInt16(static_cast<int16_t>(progress_steps_));
  const uint16_t status = connection_->SendAndReceive(40, TResend::Safe);
  // Trimmed before the status is checked, so that an error raised by the check cannot skip it.
  connection_->TrimBuffers();
  connection_->CheckReplyError(status);
}

void TDataSession::SendPassword(uint16_t code, const std::string& text) {
  auto guard = connection_->Lock();
  TRemoteMessage& request = connection_->BeginRequest();
  // Request 100 carries no text, so the text argument is ignored for it.
  if (code != 100) request.WriteText(text);
  const uint16_t status = connection_->SendAndReceive(code, TResend::Safe);
  connection_->TrimBuffers();
  connection_->CheckReplyError(status);
}

// Keeps one directory object per name, compared without ASCII case or outer blanks. Opening
// "Sales" and then "sales " gives the same object with UseCount 2, the second server handle going
// to FurtherRemoteHandles. With client_side set, nothing is asked of the server.
TDataDirectory* TDataSession::OpenRemoteDirectory(const std::string& database_name, bool keep_tables_open,
                                                  bool client_side) {
  const auto same_name = [&](const std::unique_ptr<TDataDirectory>& database) {
    return SameTextAscii(TrimBlanks(database->DatabaseName()), TrimBlanks(database_name));
  };
  TRemoteDirectoryOpen opened;
  if (!client_side) opened = RemoteOpenDirectory(*connection_, database_name, keep_tables_open);
  const auto found = std::find_if(databases_.begin(), databases_.end(), same_name);
  if (found != databases_.end()) {
    if (opened.Handle != 0) (*found)->FurtherRemoteHandles.push_back(opened.Handle);
    // The existing object keeps its own KeepTablesOpen; a repeated open passes the new value to
    // the server only.
    ++(*found)->UseCount;
    return found->get();
  }
  try {
    databases_.push_back(std::make_unique<TDataDirectory>(*this, database_name, std::string()));
  } catch (...) {
    // No directory object exists to hold the handle just opened, so it is closed here before the
    // error goes on.
    if (!client_side) RemoteCloseDirectory(*connection_, opened.Handle);
    throw;
  }
  TDataDirectory* database = databases_.back().get();
  database->AdoptRemote(opened.Handle, opened.ReadOnly);
  database->UseCount = 1;
  database->KeepTablesOpen = keep_tables_open;
  return database;
}

}  // namespace tavrix
