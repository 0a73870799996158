// The administration port's request gate, connect, re-connect, login and logout.
#include "engine/server/admin_thread.h"

#include "engine/core/remote_login_block.h"
#include "engine/lib/error_codes.h"
#include "engine/server/admin_session.h"
#include "engine/server/data_server.h"
#include "engine/server/session_login.h"

namespace tavrix {

// The base part resets the connection state first. With the pointer null, HandleConnect and
// HandleReconnect accept a first attempt; once it is set, both answer TAVRIX_REMOTEINVREQUEST.
void TAdminThread::StartConnection() {
  TBaseThread::StartConnection();
  admin_session_ = nullptr;
}

std::string TAdminThread::SessionUser() { return Server().AdminSessions().UserName(admin_session_); }

void TAdminThread::AdminLog(uint8_t kind, uint8_t category, const std::string& text, const std::string& user_name,
                            uint32_t session_id) {
  TLogEntry entry;
  entry.Kind = kind;
  entry.Category = category;
  // An explicit id wins, then the attached session's handle, then 0. Re-connect refusals pass the
  // handle the client asked for, because no session is attached at that point.
  entry.SessionId = session_id != 0 ? session_id : admin_session_ ? admin_session_->Handle() : 0;
  entry.ThreadId = ThreadId();
  entry.RequestCode = RequestCode();
  entry.UserName = user_name.empty() ? SessionUser() : user_name;
  entry.Encrypted = Encrypted();
  entry.ClientAddress = ClientAddress();
  entry.ClientVersion = ClientVersion();
  entry.Text = text;
  Server().Log(std::move(entry));
}

void TAdminThread::EndConnection() {
  // The base part drops the cipher and trims the buffers but keeps address, version and encryption
  // flag, so the closing log line below still carries them.
  TBaseThread::EndConnection();
  TAdminSessions& sessions = Server().AdminSessions();
  // The session lets go of this thread whatever the log or the configuration raise.
  struct TLetGo {
    TAdminThread& thread;
    ~TLetGo() {
      // Runs after the log line and the release below, on a normal return and on an exception
      // alike. After a logout the pointer is already null and nothing is left to detach.
      if (thread.admin_session_) thread.Server().AdminSessions().Disconnect(thread.admin_session_);
      thread.admin_session_ = nullptr;
    }
  } let_go{*this};
  AdminLog(kLogInformation, kLogCategoryDisconnect, "Admin connection closed");
  // Only a live session with a user gives back a connection count, since the count is taken at
  // login or re-connect. HandleLogout releases its own count and clears the pointer, so it is not
  // released twice.
  if (admin_session_ && sessions.IsLive(admin_session_)) {
    const std::string user_name = sessions.UserName(admin_session_);
    if (!user_name.empty()) Server().Configuration().ReleaseUserConnection(user_name);
  }
}

// The gate has three steps: ping, connect and re-connect need no session, login needs a live
// session, and the rest need a session with a user. A new request must be placed below the check
// it depends on.
void TAdminThread::DispatchRequest(uint16_t code) {
  switch (code) {
    case REQUEST_PING:
      return;
    case REQUEST_CONNECTPARAMS:
      // The refusal is still sent; ProcessRequest closes the connection after the reply has gone
      // out.
      if (!HandleConnect()) SetCloseAfterReply();
      return;
    case REQUEST_RECONNECT:
      if (!HandleReconnect()) SetCloseAfterReply();
      return;
    default:
      break;
  }
  // IsLive is asked on each request because a session can be removed while its connection is still
  // open. HandleLogin and the code after it rely on the pointer having passed this test.
  if (!admin_session_ || !Server().AdminSessions().IsLive(admin_session_)) return RejectRequest();
  if (code == REQUEST_LOGIN) return HandleLogin();
  if (SessionUser().empty()) return RejectRequest();
  if (code == REQUEST_LOGOUT) return HandleLogout();
  if (code == REQUEST_SESSIONPARAMS) return;
  if (!DispatchAdminRequest(code)) RejectRequest();
}

uint16_t TAdminThread::CheckAdmission(bool encrypted, const std::string& what, uint32_t session_id) {
  // Encryption is tested before the address, so an unencrypted connect from a blocked address gets
  // TAVRIX_REMOTEENCRYPTREQ and is logged as a refused connect, not as a blocked address.
  if (!encrypted) {
    AdminLog(kLogWarning, kLogCategoryConnectRefused, what + " rejected, encrypted connection required", {},
             session_id);
    return TAVRIX_REMOTEENCRYPTREQ;
  }
  if (!Server().Configuration().IsAddressAllowed(ClientAddress())) {
    AdminLog(kLogWarning, kLogCategoryAddressBlocked, what + " rejected, address is blocked", {}, session_id);
    return TAVRIX_REMOTEADDRESSBLOCK;
  }
  return 0;
}

bool TAdminThread::HandleConnect() {
  try {
    ReadClientItems(*this);
    const int64_t version = ClientVersion();
    uint16_t status = 0;
    if (admin_session_) {
      // Integer division keeps only the leading part of the version: 40000 to 49999 give 4 and
      // pass, while 39999 gives 3 and 50000 gives 5, and both are refused.
      status = TAVRIX_REMOTEINVREQUEST;
    } else if (version / 10000 != 4) {
      status = TAVRIX_REMOTEVERSION;
      AdminLog(kLogWarning, kLogCategoryConnectRefused, "Connection rejected, incorrect client version");
    } else {
      status = CheckAdmission(Encrypted(), "Admin connection", 0);
    }
    SetStatus(status);
    BeginReply();
    if (status == 0) {
      // The session is made only after every check has passed, so a refused connect leaves none
      // behind and its reply carries the status without items.
      admin_session_ = Server().AdminSessions().Add(*this);
      Reply().WriteInt32(static_cast<int32_t>(admin_session_->Handle()));
      Reply().WriteInt64(kEngineVersion);
      // Clients from 42300 on get one more integer; a 42299 client gets a reply that ends after
      // the engine version.
      if (version >= 42300) Reply().WriteInt32(1);
      AdminLog(kLogInformation, kLogCategoryConnect, "Admin connection accepted");
    }
    EncodeReply();
    return status == 0;
  } catch (...) {
    ReplyError(std::current_exception());
    return false;
  }
}

bool TAdminThread::HandleReconnect() {
  try {
    uint32_t handle = 0;
    ReadClientItems(*this, &handle);
    // The proof is taken from the request before any check, so a block that cannot be read ends in
    // the error reply below.
    const TSecretText proof = ReadSecretBlock(*this);
    uint16_t status =
        admin_session_ ? TAVRIX_REMOTEINVREQUEST : CheckAdmission(Encrypted(), "Admin re-connection", handle);
    if (status == 0) {
      auto* session = static_cast<TAdminSession*>(AttachWhenFree(
          *this, [&](bool& busy) { return Server().AdminSessions().Reconnect(*this, handle, proof, busy); }));
      if (!session) {
        status = TAVRIX_REMOTECONNECT;
        AdminLog(kLogWarning, kLogCategoryReconnectRefused, "Admin re-connection rejected, session not found", {},
                 handle);
      } else if (Server().Configuration().AddUserConnection(Server().AdminSessions().UserName(session))) {
        // The member is set only once the user's connection is counted. EndConnection releases a
        // count for whatever session it finds here, so setting it earlier would give back a count
        // that was never taken.
        admin_session_ = session;
        AdminLog(kLogInformation, kLogCategoryReconnect, "Admin re-connection accepted");
      } else {
        status = TAVRIX_REMOTEMAXCONNECT;
        AdminLog(kLogWarning, kLogCategoryConnectRefused, "Connection rejected, max user connections reached",
                 Server().AdminSessions().UserName(session), handle);
        // The session waits detached again; this connection took no count.
        Server().AdminSessions().Disconnect(session);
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

void TAdminThread::HandleLogin() {
  try {
    std::string user_name;
    TSecretText password;
    // An unreadable block is not answered at once; it joins the wrong password case below and gets
    // the same status.
    const bool readable = ReadLoginBlock(*this, user_name, password);
    TConfiguration& configuration = Server().Configuration();
    uint16_t status = 0;
    // The order of the checks matters. AddUserConnection comes last because it takes a count,
    // which a later refusal would have to give back. A refused login leaves the connection open,
    // so the client may try again.
    if (!SessionUser().empty()) {
      status = TAVRIX_REMOTEINVREQUEST;
    } else if (!readable || !configuration.CheckUserPassword(user_name, password)) {
      status = TAVRIX_REMOTEINVLOGIN;
      AdminLog(kLogWarning, kLogCategoryInvalidLogin, "Invalid admin login", user_name);
    } else if (!configuration.IsAdminUser(user_name)) {
      status = TAVRIX_REMOTENOTADMIN;
      AdminLog(kLogWarning, kLogCategoryInvalidLogin, "Invalid admin login", user_name);
    } else if (!MayLogInFrom(configuration, user_name, ClientAddress())) {
      // The client sees the same status as for a wrong password; only the log text tells the two
      // apart.
      status = TAVRIX_REMOTEINVLOGIN;
      AdminLog(kLogWarning, kLogCategoryInvalidLogin, BuiltInAdminRefusal(), user_name);
    } else if (!configuration.AddUserConnection(user_name)) {
      status = TAVRIX_REMOTEMAXCONNECT;
      AdminLog(kLogWarning, kLogCategoryConnectRefused, "Connection rejected, max user connections reached",
               user_name);
    }
    TSecretText secret;
    if (status == 0) {
      secret = NewReconnectSecret();
      // Naming the user is what opens the last step of the gate in DispatchRequest, because
      // SessionUser() is no longer empty from here on.
      Server().AdminSessions().SetUser(admin_session_, user_name, secret);
      AdminLog(kLogInformation, kLogCategoryLogin, "Admin login", user_name);
    }
    SetStatus(status);
    BeginReply();
    // The secret for a later re-connect is the only item of the reply, and a refused login sends
    // none. It must follow BeginReply, which starts the reply anew.
    if (status == 0) WriteCipheredBlock(Server().Engine(), CipherContext(), Reply(), secret);
    EncodeReply();
  } catch (...) {
    ReplyError(std::current_exception());
  }
}

void TAdminThread::HandleLogout() {
  // The name is copied before the session is removed, since both the log line and the release need
  // it.
  const std::string user_name = SessionUser();
  AdminLog(kLogInformation, kLogCategoryLogout, "Logout", user_name);
  Server().Configuration().ReleaseUserConnection(user_name);
  Server().AdminSessions().Remove(admin_session_);
  // Cleared so that EndConnection neither releases the count a second time nor detaches a session
  // that has been removed.
  admin_session_ = nullptr;
  // No reply: the connection closes.
  Disconnect();
}

}  // namespace tavrix
