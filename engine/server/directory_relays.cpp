#include "engine/server/directory_relays.h"

#include <algorithm>
#include <functional>

#include "engine/core/data_directory.h"
#include "engine/core/remote_message.h"
#include "engine/server/base_thread.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/server_session.h"

namespace tavrix {

void SendCallback(TBaseThread& thread, int16_t kind, const std::function<void(TRemoteMessage&)>& items) {
  if (thread.Terminated() || !thread.Connected()) return;
  thread.SaveReply();
  try {
    thread.SetStatus(kCallbackStatus);
    thread.BeginReply();
    thread.Reply().WriteInt16(kind);
    items(thread.Reply());
    thread.EncodeReply();
    if (!thread.SendReply()) thread.Disconnect();
  } catch (...) {
    thread.Disconnect();
  }
  thread.RestoreReply();
}

bool RelayPasswordRequest(void* owner) {
  TBaseThread* thread = static_cast<TServerSession*>(owner)->Thread();
  if (thread == nullptr || thread->Terminated() || !thread->Connected()) return false;
  bool retry = false;
  // Meanwhile the client may send passwords; the cursor and database the engine works through stay.
  const TCursorRequests::TCallbackWait wait;
  thread->SaveReply();
  try {
    thread->SetStatus(kCallbackStatus);
    thread->BeginReply();
    thread->Reply().WriteInt16(kPasswordCallbackKind);
    thread->EncodeReply();
    if (!thread->SendReply())
      thread->Disconnect();
    else if (thread->WaitForCallbackResponse() == TBaseThread::kMessage)
      retry = thread->Request().ReadByte() != 0;
  } catch (...) {
    // A bad answer counts as no.
    retry = false;
  }
  thread->RestoreReply();
  return retry;
}

TDirectoryRelays::TDirectoryRelays(TBaseThread& thread, TDataDirectory& directory, bool progress, bool log)
    : directory_(directory) {
  directory.SetProgressCallback(progress ? &thread : nullptr, progress ? &RelaySteppedProgress : nullptr);
  directory.SetLogCallback(log ? &thread : nullptr, log ? &RelayLog : nullptr);
}

TDirectoryRelays::~TDirectoryRelays() {
  directory_.SetProgressCallback(nullptr, nullptr);
  directory_.SetLogCallback(nullptr, nullptr);
}

void TDirectoryRelays::RelaySteppedProgress(void* owner, const std::string& text, int32_t percent) {
  SendCallback(*static_cast<TBaseThread*>(owner), kSteppedProgressCallbackKind, [&](TRemoteMessage& reply) {
    reply.WriteText(text);
    reply.WriteInt16(static_cast<int16_t>(std::clamp(percent, 0, 100)));
  });
}

void TDirectoryRelays::RelayLog(void* owner, const std::string& text) {
  SendCallback(*static_cast<TBaseThread*>(owner), kLogCallbackKind,
               [&](TRemoteMessage& reply) { reply.WriteText(text); });
}

}  // namespace tavrix
