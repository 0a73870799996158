// Login and logout of a remote connection.
#include "engine/core/data_engine.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_login_block.h"

namespace tavrix {

void TRemoteConnection::Login(const std::string& user_name, const TSecretText& password) {
  auto guard = Lock();
  if (!connected_) Connect();
  BeginRequest();
  WriteCipheredBlock(engine_, *cipher_, request_, MakeLoginBlock(user_name, password));
  const uint16_t status = SendAndReceive(REQUEST_LOGIN, TResend::Never);
  CheckReplyError(status);
  TSecretText secret = ReadCipheredBlock(engine_, *cipher_, reply_, kReconnectSecretSize);
  reconnect_secret_ = secret;
  reconnect_attempt_ = 0;
}

void TRemoteConnection::Logout() {
  // A ping after the logout would re-connect the session just ended.
  StopPing();
  auto guard = Lock();
  // A dropped connection is re-connected first, so the session still ends.
  if (!connected_ && reconnect_secret_.Empty()) return;
  BeginRequest();
  try {
    SendOnly(REQUEST_LOGOUT);
  } catch (...) {
    // The server ends a session whose connection is gone by itself.
  }
  Disconnect();
  reconnect_secret_ = TSecretText();
}

}  // namespace tavrix
