// The administration session list and the checks that its login shares with the main port's.
#include "engine/server/admin_session.h"

#include <algorithm>

#include "engine/core/remote_login_block.h"
#include "engine/lib/text_utils.h"
#include "engine/os/system_info.h"
#include "engine/server/base_thread.h"
#include "engine/server/configuration.h"

namespace tavrix {

// After an accepted attempt 3, a proof for 3 or 2 is refused and one for 4 or 7 may pass, so
// numbers can be skipped but not reused. The caller must store `attempt` on success; on refusal
// its value means nothing.
bool ReconnectProofAccepted(const TSecretText& secret, uint64_t last_attempt, const TSecretText& proof,
                            uint64_t& attempt) {
  if (secret.Empty()) return false;
  // A proof of an attempt already accepted is a replay.
  attempt = ReconnectProofAttempt(proof);
  return attempt > last_attempt && MakeReconnectProof(secret, attempt) == proof;
}

bool IsLocalAddress(const std::string& address) {
  std::string v4 = address;
  if (v4.rfind("::ffff:", 0) == 0) v4 = v4.substr(7);
  return address == "::1" || v4.rfind("127.", 0) == 0;
}

bool MayLogInFrom(const TConfiguration& configuration, const std::string& user_name, const std::string& address) {
  return IsLocalAddress(address) || !configuration.HasBuiltInPassword(user_name);
}

std::string BuiltInAdminRefusal() {
  return "Invalid login: the built-in administrator keeps its built-in password and may log in from this "
         "machine only until the password is changed";
}

// The returned pointer stays good while the list grows, since the vector moves only the owning
// pointers, not the sessions.
TAdminSession* TAdminSessions::Add(TBaseThread& thread) {
  std::lock_guard guard(lock_);
  // The handle is taken with no object at first, because the session needs it in its constructor;
  // Set then ties the two together.
  const uint32_t handle = handles_.Add(nullptr, THandleKind::Session);
  auto session = std::make_unique<TAdminSession>(handle);
  handles_.Set(handle, session.get());
  session->Created = session->LastAccess = NowUtc();
  session->ClientAddress = thread.ClientAddress();
  session->ClientProcess = thread.ClientProcess();
  session->ClientThread = thread.ClientThread();
  session->Thread = &thread;
  sessions_.push_back(std::move(session));
  return sessions_.back().get();
}

// Only compares addresses and never looks into the session, so a pointer whose session has been
// freed may be passed.
bool TAdminSessions::IsLive(const TAdminSession* session) {
  std::lock_guard guard(lock_);
  return session && std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
}

std::string TAdminSessions::UserName(const TAdminSession* session) {
  std::lock_guard guard(lock_);
  return session ? session->UserName : std::string();
}

void TAdminSessions::SetUser(TAdminSession* session, const std::string& user_name, const TSecretText& secret) {
  std::lock_guard guard(lock_);
  session->UserName = user_name;
  session->ReconnectSecret = secret;
  // Attempts count from zero again for each new secret.
  session->ReconnectAttempt = 0;
  session->LastAccess = NowUtc();
}

TAdminSession* TAdminSessions::Reconnect(TBaseThread& thread, uint32_t handle, const TSecretText& proof,
                                         bool& busy) {
  std::lock_guard guard(lock_);
  busy = false;
  auto* session = static_cast<TAdminSession*>(handles_.Find(handle, THandleKind::Session));
  uint64_t attempt = 0;
  if (!session || !SameTextAscii(session->ClientProcess, thread.ClientProcess()) ||
      session->ClientThread != thread.ClientThread() ||
      !ReconnectProofAccepted(session->ReconnectSecret, session->ReconnectAttempt, proof, attempt))
    return nullptr;
  // The session still has a connection. If it is another thread's, that one is told to disconnect
  // and `busy` is set. The attempt is not recorded, so the same proof can succeed once the old
  // thread has let go.
  if (session->Thread) {
    if (session->Thread == &thread) return session;
    session->Thread->Disconnect();
    busy = true;
    return nullptr;
  }
  session->Thread = &thread;
  session->ReconnectAttempt = attempt;
  session->ClientAddress = thread.ClientAddress();
  session->LastAccess = NowUtc();
  return session;
}

bool TAdminSessions::Disconnect(TAdminSession* session) {
  std::lock_guard guard(lock_);
  const auto found =
      std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
  if (found == sessions_.end()) return false;
  session->Thread = nullptr;
  session->LastAccess = NowUtc();
  // With no user there is no secret to re-connect with, so the session is freed and the caller's
  // pointer must not be used again.
  if (!session->UserName.empty()) return true;
  handles_.Remove(session->Handle());
  sessions_.erase(found);
  return true;
}

// Frees the session even when a user is logged in. A Disconnect that comes later for the same
// pointer finds nothing and returns false.
bool TAdminSessions::Remove(TAdminSession* session) {
  std::lock_guard guard(lock_);
  const auto found =
      std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
  if (found == sessions_.end()) return false;
  if (session->Thread) session->Thread->Disconnect();
  // The handle goes first, as erasing destroys the session it is read from.
  handles_.Remove(session->Handle());
  sessions_.erase(found);
  return true;
}

// Unlike Remove, it does not tell attached threads to disconnect.
void TAdminSessions::FreeAll() {
  std::lock_guard guard(lock_);
  for (const auto& session : sessions_) handles_.Remove(session->Handle());
  sessions_.clear();
}

int32_t TAdminSessions::Count() {
  std::lock_guard guard(lock_);
  return static_cast<int32_t>(sessions_.size());
}

}  // namespace tavrix
