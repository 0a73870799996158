// The main port's request gate, connect and re-connect.
#include "engine/server/server_thread.h"

#include <chrono>
#include <thread>

#include "engine/lib/error_codes.h"
#include "engine/os/safe_object.h"
#include "engine/server/data_server.h"
#include "engine/server/session_login.h"

namespace tavrix {

void TServerThread::EndConnection() {
  TBaseThread::EndConnection();
  // The session lets go of this thread whatever the log or the configuration raise: the thread
  // object goes once the connection has ended, and a re-connect would reach it through the session.
  struct TLetGo {
    TServerThread& thread;
    // The guard is declared before the log call, so its destructor runs on a normal return and
    // also when a later line raises. It asks for the session again at that moment rather than
    // keeping an earlier pointer.
    ~TLetGo() {
      if (TServerSession* session = thread.Session()) thread.Server().DisconnectSession(session);
    }
  } let_go{*this};
  LogEvent(kLogInformation, kLogCategoryDisconnect, "Connection closed", 0);
  if (TServerSession* session = Session()) {
    const std::string user_name = Server().SessionUserName(session);
    if (!user_name.empty()) Server().Configuration().ReleaseUserConnection(user_name);
  }
}

// Ping, connect and re-connect are let through without asking for a session first. A connect or
// re-connect that fails still sends its reply, and the connection closes after it.
void TServerThread::DispatchRequest(uint16_t code) {
  switch (code) {
    case REQUEST_PING:
      return;
    case REQUEST_CONNECTPARAMS:
      if (!HandleConnectParams()) SetCloseAfterReply();
      return;
    case REQUEST_RECONNECT:
      if (!HandleReconnect()) SetCloseAfterReply();
      return;
    default:
      if (RequireSession()) DispatchSessionRequest(code);
  }
}

bool TServerThread::RequireSession() {
  // The null test comes first; the server must then still count the session as live and the object
  // must still be valid, since this thread's pointer alone does not show that.
  if (Session() && Server().IsSessionLive(Session()) && TSafeObject::IsValid(Session())) return true;
  RejectRequest();
  return false;
}

// The first failing test decides the status and the log line, so where encryption is required an
// unencrypted connect from a blocked address is answered with the encryption status. `what` opens
// the log text, as in "Re-connection rejected, address is blocked".
uint16_t TServerThread::CheckAdmission(bool encrypted, const std::string& what) {
  if (Server().EncryptedOnly() && !encrypted) {
    LogEvent(kLogWarning, kLogCategoryConnectRefused, what + " rejected, encrypted connection required", 0);
    return TAVRIX_REMOTEENCRYPTREQ;
  }
  if (!Server().CanAcceptConnection()) {
    LogEvent(kLogWarning, kLogCategoryConnectRefused, what + " rejected, max connections reached", 0);
    return TAVRIX_REMOTEMAXCONNECT;
  }
  if (!Server().Configuration().IsAddressAllowed(ClientAddress())) {
    LogEvent(kLogWarning, kLogCategoryAddressBlocked, what + " rejected, address is blocked", 0);
    return TAVRIX_REMOTEADDRESSBLOCK;
  }
  return 0;
}

bool TServerThread::HandleConnectParams() {
  try {
    ReadClientItems(*this);
    const int64_t version = ClientVersion();
    uint16_t status = 0;
    // A second connect on a connection that already has a session is refused, and the false result
    // closes the connection.
    if (Session()) {
      status = TAVRIX_REMOTEINVREQUEST;
    } else if (version / 10000 != 4) {
      // The integer division accepts versions 40000 to 49999: 42300 / 10000 is 4 and passes, 50000
      // / 10000 is 5 and ends here.
      status = TAVRIX_REMOTEVERSION;
      LogEvent(kLogWarning, kLogCategoryConnectRefused, "Connection rejected, incorrect client version", 0);
    } else {
      status = CheckAdmission(Encrypted(), "Connection");
    }
    SetStatus(status);
    BeginReply();
    if (status == 0) {
      TServerSession* session = Server().AddSession(*this);
      Reply().WriteInt32(static_cast<int32_t>(session->Handle()));
      Reply().WriteInt64(kEngineVersion);
      // An older client, such as 42200, gets the handle and the engine version and no third item.
      if (version >= 42300) Reply().WriteInt32(1);
      LogEvent(kLogInformation, kLogCategoryConnect, "Connection accepted", 0);
    }
    EncodeReply();
    return status == 0;
  } catch (...) {
    ReplyError(std::current_exception());
    return false;
  }
}

bool TServerThread::HandleReconnect() {
  try {
    uint32_t handle = 0;
    ReadClientItems(*this, &handle);
    const TSecretText proof = ReadSecretBlock(*this);
    // A connection that already has a session skips the admission checks, so this refusal leaves
    // no log line from them.
    const uint16_t refused = Session() ? TAVRIX_REMOTEINVREQUEST : CheckAdmission(Encrypted(), "Re-connection");
    uint16_t status = refused;
    if (refused == 0) {
      auto* session = static_cast<TServerSession*>(AttachWhenFree(
          *this, [&](bool& busy) { return Server().ReconnectSession(*this, handle, proof, busy); }));
      if (!session) {
        status = TAVRIX_REMOTECONNECT;
        LogEvent(kLogWarning, kLogCategoryReconnectRefused, "Re-connection rejected, session not found", 0);
      } else if (Server().Configuration().AddUserConnection(Server().SessionUserName(session))) {
        LogEvent(kLogInformation, kLogCategoryReconnect, "Re-connection accepted", 0);
      } else {
        status = TAVRIX_REMOTEMAXCONNECT;
        LogEvent(kLogWarning, kLogCategoryConnectRefused, "Connection rejected, max user connections reached", 0);
        // The session waits detached again; this connection took no count, so its end lowers none.
        Server().DisconnectSession(session);
      }
    }
    SetStatus(status);
    BeginReply();
    EncodeReply();
    return status == 0;
  } catch (...) {
    ReplyError(std::current_exception());
    return false;
  }
}

}  // namespace tavrix
