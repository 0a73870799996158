/*
 * Carries engine call-backs to the remote client in the middle of a request, using the connection
 * thread's own reply buffer. Both senders put the unfinished reply aside, write the call-back
 * through WriteCallback and then restore the reply. SendCallback returns once the message is sent,
 * while AskClient also waits for the client's answer. Progress and log lines take the first route
 * and password requests the second.
 */
#include "engine/server/directory_relays.h"

#include <algorithm>
#include <functional>

#include "engine/core/data_directory.h"
#include "engine/core/remote_message.h"
#include "engine/server/base_thread.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/server_session.h"

namespace tavrix {

bool WriteCallback(TBaseThread& thread, int16_t kind, const std::function<void(TRemoteMessage&)>& items) {
  thread.SetStatus(kCallbackStatus);
  thread.BeginReply();
  thread.Reply().WriteInt16(kind);
  items(thread.Reply());
  thread.EncodeReply();
  if (thread.SendReply()) return true;
  thread.Disconnect();
  return false;
}

void SendCallback(TBaseThread& thread, int16_t kind, const std::function<void(TRemoteMessage&)>& items) {
  if (thread.Terminated() || !thread.Connected()) return;
  // BeginReply starts a new message in the buffer the running request is filling, so save and
  // restore must enclose every path, including a throw.
  thread.SaveReply();
  try {
    WriteCallback(thread, kind, items);
  } catch (...) {
    // The exception stops here, so a failed relay ends the connection without unwinding the engine
    // operation that reported progress.
    thread.Disconnect();
  }
  thread.RestoreReply();
}

bool AskClient(TBaseThread& thread, int16_t kind, const std::function<void(TRemoteMessage&)>& items,
               const std::function<void(TRemoteMessage&)>& answer) {
  if (thread.Terminated() || !thread.Connected()) return false;
  // Requests that come while the client is asked are refused: the statement or transfer still
  // uses what they could free.
  const TCursorRequests::TCallbackWait wait;
  bool answered = false;
  thread.SaveReply();
  try {
    if (WriteCallback(thread, kind, items) && thread.WaitForCallbackResponse() == TBaseThread::kMessage) {
      answer(thread.Request());
      // Set only after the reader returns, so an answer that throws while being read counts as
      // none.
      answered = true;
    }
  } catch (...) {
    answered = false;
  }
  thread.RestoreReply();
  return answered;
}

bool RelayPasswordRequest(void* owner) {
  TBaseThread* thread = static_cast<TServerSession*>(owner)->Thread();
  // A session waiting for a re-connect has no thread, hence nobody to ask.
  if (thread == nullptr) return false;
  // Meanwhile the client may send passwords; the cursor and database the engine works through
  // stay. No answer, or a bad one, counts as no.
  bool retry = false;
  AskClient(*thread, kPasswordCallbackKind, [](TRemoteMessage&) {},
            [&](TRemoteMessage& request) { retry = request.ReadByte() != 0; });
  return retry;
}

TDirectoryRelays::TDirectoryRelays(TBaseThread& thread, TDataDirectory& directory, bool progress, bool log)
    : directory_(directory) {
  directory.SetProgressCallback(progress ? &thread : nullptr, progress ? &RelaySteppedProgress : nullptr);
  directory.SetLogCallback(log ? &thread : nullptr, log ? &RelayLog : nullptr);
}

TDirectoryRelays::~TDirectoryRelays() {
  // Clears both callbacks whatever the constructor installed, so two relay objects on one
  // directory must not overlap.
  directory_.SetProgressCallback(nullptr, nullptr);
  directory_.SetLogCallback(nullptr, nullptr);
}

void TDirectoryRelays::RelaySteppedProgress(void* owner, const std::string& text, int32_t percent) {
  SendCallback(*static_cast<TBaseThread*>(owner), kSteppedProgressCallbackKind, [&](TRemoteMessage& reply) {
    reply.WriteText(text);
    // Clamping also keeps the value within 16 bits: 130 is sent as 100 and -5 as 0.
    reply.WriteInt16(static_cast<int16_t>(std::clamp(percent, 0, 100)));
  });
}

void TDirectoryRelays::RelayLog(void* owner, const std::string& text) {
  SendCallback(*static_cast<TBaseThread*>(owner), kLogCallbackKind,
               [&](TRemoteMessage& reply) { reply.WriteText(text); });
}

}  // namespace tavrix
