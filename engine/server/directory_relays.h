// Relays of the engine's call-backs to the remote client while a request runs. A database's
// backup and restore progress lines (call-back kind 4: the step text and the percent) and log
// lines (kind 5) go to the client that asked for them, installed for one request only: the
// database's callbacks are cleared again when the relays go. The client keeps waiting for the
// final reply.
//
// A table that needs a password the server session does not hold asks the client (kind 0) and
// waits for its answer; meanwhile the client may send the password (request 80), which is
// served first. Installed on every server session's engine session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrix {

class TBaseThread;
class TDataDirectory;
class TRemoteMessage;

inline constexpr int16_t kSteppedProgressCallbackKind = 4;
inline constexpr int16_t kLogCallbackKind = 5;
inline constexpr int16_t kPasswordCallbackKind = 0;

// Sends one call-back that awaits no answer: the kind, then the items `items` writes. The reply
// being built is put aside meanwhile; a client that is gone gets nothing, and a failed send
// closes the connection.
// Sends a call-back and waits for its answer, read by `answer`. False when none came (the
// client is gone, did not answer in time or answered badly): the caller keeps its fallback.
// Requests the client sends meanwhile are refused.
bool AskClient(TBaseThread& thread, int16_t kind, const std::function<void(TRemoteMessage&)>& items,
               const std::function<void(TRemoteMessage&)>& answer);

// Sends a call-back message of `kind` with `items` as the reply being built (the caller puts the
// real reply aside); a failed send disconnects and answers false.
bool WriteCallback(TBaseThread& thread, int16_t kind, const std::function<void(TRemoteMessage&)>& items);
void SendCallback(TBaseThread& thread, int16_t kind, const std::function<void(TRemoteMessage&)>& items);

// The engine session's password callback; `owner` is the server session. True when the client
// asks to try again; false when it says no, does not answer or is gone.
bool RelayPasswordRequest(void* owner);

class TDirectoryRelays {
 public:
  TDirectoryRelays(TBaseThread& thread, TDataDirectory& directory, bool progress, bool log);
  ~TDirectoryRelays();
  TDirectoryRelays(const TDirectoryRelays&) = delete;
  TDirectoryRelays& operator=(const TDirectoryRelays&) = delete;

  static void RelaySteppedProgress(void* owner, const std::string& text, int32_t percent);
  static void RelayLog(void* owner, const std::string& text);

 private:
  TDataDirectory& directory_;
};

}  // namespace tavrix
