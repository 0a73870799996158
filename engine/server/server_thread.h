// TServerThread: the connection thread of the main port. Ping gets no reply; connect makes a
// session; every other request needs a session (else status 11308). The session's requests
// (login and everything after it) go to DispatchSessionRequest, which rejects them here.
#pragma once

#include <string>

#include "engine/server/base_thread.h"

namespace tavrix {

class TServerThread : public TBaseThread {
 public:
  using TBaseThread::TBaseThread;

  void EndConnection() override;
  void DispatchRequest(uint16_t code) override;

  bool HandleConnectParams();
  bool HandleReconnect();
  // True, or the request is rejected and false.
  bool RequireSession();
  // 0 when a connect or re-connect (`what`: "Connection" or "Re-connection") may go on, else the
  // refusal's status, logged: encryption required, connection limit, blocked address.
  uint16_t CheckAdmission(bool encrypted, const std::string& what);

 protected:
  // A request of a connection with a session; base: rejected.
  virtual void DispatchSessionRequest(uint16_t code);
};

}  // namespace tavrix
