// Login, logout and the gate in front of a logged-in user's requests.
#include "engine/server/session_login.h"

#include <chrono>
#include <thread>

#include "engine/core/remote_login_block.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/admin_session.h"
#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"

namespace tavrix {

TSecretText ReadSecretBlock(TBaseThread& thread) {
  // A request that ends after the client items has no proof, which must be found out before a
  // block is read. ReadClientItems has to run first, since both take their items from the same
  // request in order.
  if (thread.Request().AtEnd()) return {};
  return ReadCipheredBlock(thread.Server().Engine(), thread.CipherContext(), thread.Request(), kReconnectProofSize);
}

// The items come in a fixed order: version, handle (re-connect only), encrypted flag, process,
// client thread. They go to the connection in one call after the last read, so a read that raises
// leaves its earlier values in place.
void ReadClientItems(TBaseThread& thread, uint32_t* handle) {
  TRemoteMessage& request = thread.Request();
  const int64_t version = request.ReadInt64();
  if (handle) *handle = static_cast<uint32_t>(request.ReadInt32());
  const bool encrypted = request.ReadByte() != 0;
  const std::string process = request.ReadText();
  const int32_t client_thread = request.ReadInt32();
  thread.SetClientParams(version, encrypted, process, client_thread);
}

void* AttachWhenFree(TBaseThread& thread, const std::function<void*(bool& busy)>& attach) {
  constexpr int kAttempts = 25;
  constexpr int kRetryMs = 200;
  bool busy = false;
  void* session = nullptr;
  // At most 25 tries with 200 ms after each busy one, about 5 seconds in all. If the thread is
  // already being ended, `attach` is not asked at all and the result is null.
  for (int attempt = 0; attempt < kAttempts && !thread.Terminated(); ++attempt) {
    session = attach(busy);
    // The flag is not reset between tries, so `attach` must clear it itself to end the wait.
    if (!busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
  return session;
}

bool ReadLoginBlock(TBaseThread& thread, std::string& user_name, TSecretText& password) {
  return ParseLoginBlock(
      ReadCipheredBlock(thread.Server().Engine(), thread.CipherContext(), thread.Request(), kMaxLoginBlockSize),
      user_name, password);
}

// Login is the one request let through before the session has a user. RequireLogin rejects the
// others itself, so nothing is left to do when it returns false.
void TServerThread::DispatchSessionRequest(uint16_t code) {
  if (code == REQUEST_LOGIN) {
    HandleLogin();
  } else if (RequireLogin()) {
    if (code == REQUEST_LOGOUT)
      HandleLogout();
    else
      DispatchUserRequest(code);
  }
}

bool TServerThread::RequireLogin() {
  if (!Server().SessionUserName(Session()).empty()) return true;
  RejectRequest();
  return false;
}

void TServerThread::HandleLogin() {
  try {
    std::string user_name;
    TSecretText password;
    // An unreadable block is not an error by itself: it is judged below as an invalid login, after
    // the tests for a second login and for refused logins.
    const bool readable = ReadLoginBlock(*this, user_name, password);
    TConfiguration& configuration = Server().Configuration();
    TServerSettings settings;
    configuration.GetConfig(settings);
    uint16_t status = 0;
    if (!Server().SessionUserName(Session()).empty()) {
      // A second login on one session would count the user twice.
      status = TAVRIX_REMOTEINVREQUEST;
    } else if (settings.LoginsRefused) {
      status = TAVRIX_REMOTENOLOGIN;
      LogEvent(kLogWarning, kLogCategoryLoginRefused, "Login denied", 0);
    } else if (!readable || !configuration.CheckUserPassword(user_name, password)) {
      status = TAVRIX_REMOTEINVLOGIN;
      LogEvent(kLogWarning, kLogCategoryInvalidLogin, "Invalid login", 0);
    } else if (!MayLogInFrom(configuration, user_name, ClientAddress())) {
      status = TAVRIX_REMOTEINVLOGIN;
      LogEvent(kLogWarning, kLogCategoryInvalidLogin, BuiltInAdminRefusal(), 0);
    } else if (!configuration.AddUserConnection(user_name)) {
      // Taking the count is the last test because it changes state: a login refused by an earlier
      // test has taken none.
      status = TAVRIX_REMOTEMAXCONNECT;
      LogEvent(kLogWarning, kLogCategoryConnectRefused, "Connection rejected, max user connections reached", 0);
    }
    TSecretText secret;
    if (status == 0) {
      secret = NewReconnectSecret();
      // The secret and the attempt number change under one hold of the session lock, so no other
      // holder of the lock sees the new secret with the old number.
      Server().LockSessions();
      Session()->ReconnectSecret = secret;
      Session()->ReconnectAttempt = 0;
      Server().UnlockSessions();
      Server().SetSessionUser(Session(), user_name);
      LogEvent(kLogInformation, kLogCategoryLogin, "Login", 0);
    }
    SetStatus(status);
    BeginReply();
    if (status == 0) WriteCipheredBlock(Server().Engine(), CipherContext(), Reply(), secret);
    EncodeReply();
  } catch (...) {
    ReplyError(std::current_exception());
  }
}

void TServerThread::HandleLogout() {
  TServerSession* session = Session();
  LogEvent(kLogInformation, kLogCategoryLogout, "Logout", 0);
  Server().Configuration().ReleaseUserConnection(Server().SessionUserName(session));
  // Removing the session closes this connection; the count is not lowered again at its end.
  Server().RemoveSession(session);
  SetCloseAfterReply();
}

}  // namespace tavrix
