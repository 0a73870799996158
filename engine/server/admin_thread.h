// TAdminThread: the connection thread of the administration port. Ping gets no reply; connect
// (encryption required) makes an administration session; login needs a user with the
// administrator flag; every other request needs a logged-in session (else status 11308). The
// administration requests read and change the configuration, read the log, start and stop
// the main server and list, disconnect and remove its sessions (admin_requests.cpp).
#pragma once

#include <string>

#include "engine/server/base_thread.h"

namespace tavrix {

class TAdminSession;

class TAdminThread : public TBaseThread {
 public:
  using TBaseThread::TBaseThread;

  void StartConnection() override;
  void EndConnection() override;
  void DispatchRequest(uint16_t code) override;

 private:
  bool HandleConnect();
  bool HandleReconnect();
  void HandleLogin();
  void HandleLogout();
  // A log line with this connection's context and `user_name` (the session's when empty).
  void AdminLog(uint8_t kind, uint8_t category, const std::string& text, const std::string& user_name = {},
                uint32_t session_id = 0);
  std::string SessionUser();
  // The refusal status of a connect or re-connect for encryption or address, logged; 0 to go on.
  uint16_t CheckAdmission(bool encrypted, const std::string& what, uint32_t session_id);

  // 850 to 1250; false for a code not served here.
  bool DispatchAdminRequest(uint16_t code);
  void UserRequest(uint16_t code);
  void DatabaseRequest(uint16_t code);
  void ProcedureRequest(uint16_t code);
  void EventRequest(uint16_t code);
  void ServerRequest(uint16_t code);
  void SessionRequest(uint16_t code);
  [[noreturn]] void Raise(uint16_t code, const std::string& user = {}, const std::string& database = {},
                          const std::string& procedure = {}, const std::string& event = {});

  TAdminSession* admin_session_ = nullptr;
};

}  // namespace tavrix
