// TDataEngine: the list of sessions.
#include <mutex>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"

namespace tavrix {

TDataSession* TDataEngine::CreateSession() {
  std::lock_guard lock(sessions_lock_);
  sessions_.push_back(std::make_unique<TDataSession>(*this));
  return sessions_.back().get();
}

void TDataEngine::FreeSession(TDataSession* session) {
  std::lock_guard lock(sessions_lock_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->get() == session) {
      // Out of the list first, so a session that looks at the list while it is freed no
      // longer finds itself.
      std::unique_ptr<TDataSession> freed = std::move(*it);
      sessions_.erase(it);
      return;
    }
  }
}

void TDataEngine::FreeSessions() {
  std::lock_guard lock(sessions_lock_);
  while (!sessions_.empty()) {
    std::unique_ptr<TDataSession> freed = std::move(sessions_.back());
    sessions_.pop_back();
  }
}

size_t TDataEngine::SessionCount() {
  std::lock_guard lock(sessions_lock_);
  return sessions_.size();
}

}  // namespace tavrix
