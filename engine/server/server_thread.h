// TServerThread: the connection thread of the main port. Ping gets no reply; connect makes a
// session; every other request needs a session (else status 11308). The session's requests
// (login and everything after it) go to DispatchSessionRequest (session_login.cpp).
#pragma once

#include <functional>
#include <string>

#include "engine/server/base_thread.h"

namespace tavrix {

class TDataDirectory;

class TServerThread : public TBaseThread {
 public:
  using TBaseThread::TBaseThread;

  void EndConnection() override;
  // For tests: called at each connection's end after its log line, before the session lets go
  // of the connection (empty for none), to hold it there while another thread acts.
  static void SetEndConnectionHook(std::function<void(TServerThread&)> hook);
  void DispatchRequest(uint16_t code) override;

  bool HandleConnectParams();
  bool HandleReconnect();
  void HandleLogin();
  void HandleLogout();
  void HandleOpenDataDir();
  // 131 backup, 132 backup info, 133 restore, on an open database.
  void HandleBackupRequest(uint16_t code, TDataDirectory& directory);
  void DeleteOwnMemoryTables(const std::string& process);
  // True, or the request is rejected and false.
  bool RequireSession();
  bool RequireLogin();
  // 0 when a connect or re-connect (`what`: "Connection" or "Re-connection") may go on, else the
  // refusal's status, logged: encryption required, connection limit, blocked address.
  uint16_t CheckAdmission(bool encrypted, const std::string& what);

 protected:
  // A request of a connection with a session: login, or with a logged-in user the rest.
  virtual void DispatchSessionRequest(uint16_t code);
  // A request of a logged-in user other than logout (session_requests.cpp); a code without
  // a handler here is rejected.
  virtual void DispatchUserRequest(uint16_t code);
};

}  // namespace tavrix
