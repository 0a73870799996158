// The administration port's sessions: made by a successful connect, named on the wire by a
// random 32-bit handle, logged in by a user with the administrator flag. They have no engine
// session; a session whose connection ends keeps its user for a re-connect (with the secret
// its login handed out) and is never swept. The list has its own lock, never held together
// with the main sessions' lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/secret_text.h"
#include "engine/lib/dates.h"
#include "engine/os/sync.h"
#include "engine/server/handle_table.h"

namespace tavrix {

class TBaseThread;
class TConfiguration;

class TAdminSession {
 public:
  explicit TAdminSession(uint32_t handle) : handle_(handle) {}
  uint32_t Handle() const { return handle_; }

  TDateTime Created = 0;
  TDateTime LastAccess = 0;
  std::string UserName;
  std::string ClientAddress;
  std::string ClientProcess;
  int32_t ClientThread = 0;
  TSecretText ReconnectSecret;
  uint64_t ReconnectAttempt = 0;
  TBaseThread* Thread = nullptr;

 private:
  uint32_t handle_;
};

// True when `proof` is made with `secret` for an attempt above `last_attempt`; `attempt` gets
// the attempt it names. An empty secret (no login yet) proves nothing.
bool ReconnectProofAccepted(const TSecretText& secret, uint64_t last_attempt, const TSecretText& proof,
                            uint64_t& attempt);

// True for an address of this machine (IPv4 loopback, IPv6 loopback, or the v4 loopback
// mapped into IPv6).
bool IsLocalAddress(const std::string& address);

// The built-in administrator that keeps its built-in password may log in only from this
// machine; false (the login is refused) for it from anywhere else.
bool MayLogInFrom(const TConfiguration& configuration, const std::string& user_name, const std::string& address);
// The log text of that refusal.
std::string BuiltInAdminRefusal();

class TAdminSessions {
 public:
  TAdminSessions() = default;
  TAdminSessions(const TAdminSessions&) = delete;
  TAdminSessions& operator=(const TAdminSessions&) = delete;

  TAdminSession* Add(TBaseThread& thread);
  bool IsLive(const TAdminSession* session);
  // Empty for none.
  std::string UserName(const TAdminSession* session);
  // Records the login and hands the session its re-connect secret.
  void SetUser(TAdminSession* session, const std::string& user_name, const TSecretText& secret);
  // As the main sessions' re-connect: the client process (without regard to case) and thread
  // must be the session's and the proof made with its secret.
  TAdminSession* Reconnect(TBaseThread& thread, uint32_t handle, const TSecretText& proof, bool& busy);
  // The connection ended: a logged-in session waits for a re-connect, another is freed.
  bool Disconnect(TAdminSession* session);
  bool Remove(TAdminSession* session);
  void FreeAll();
  int32_t Count();

 private:
  TCriticalSection lock_;
  std::vector<std::unique_ptr<TAdminSession>> sessions_;
  THandleTable handles_;
};

}  // namespace tavrix
