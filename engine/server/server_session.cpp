// Server sessions.
#include "engine/server/server_session.h"

#include "engine/core/data_session.h"
#include "engine/os/system_info.h"
#include "engine/server/base_thread.h"

namespace tavrix {

TServerSession::TServerSession(uint32_t handle) : handle_(handle) {
  Created = NowUtc();
  LastAccess = Created;
}

TServerSession::~TServerSession() = default;

// The thread's client items must already be set, since they are copied here once and not followed
// afterwards.
void TServerSession::AttachThread(TBaseThread* thread) {
  thread_ = thread;
  thread->SetSession(this);
  ClientAddress = thread->ClientAddress();
  LastAddress = ClientAddress;
  ClientProcess = thread->ClientProcess();
  ClientThread = thread->ClientThread();
  Encrypted = thread->Encrypted();
  LastAccess = NowUtc();
}

// Clears the address and the encrypted flag but leaves LastAddress, ClientProcess and
// ClientThread, so a waiting session still shows who last held it.
void TServerSession::DetachThread() {
  if (thread_) thread_->SetSession(nullptr);
  thread_ = nullptr;
  ClientAddress.clear();
  Encrypted = false;
  LastAccess = NowUtc();
}

}  // namespace tavrix
