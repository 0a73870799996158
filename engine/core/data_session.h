// TDataSession: one engine session, made and freed only through the engine's session list
// (TDataEngine::CreateSession / FreeSession). The session settings, its databases and its
// table passwords build on this object.
#pragma once

#include "engine/core/engine_hooks.h"

namespace tavrix {

class TDataEngine;

class TDataSession : public TEventHandlerFlag {
 public:
  // `engine` must outlive the session.
  explicit TDataSession(TDataEngine& engine) : engine_(engine) {}
  virtual ~TDataSession() = default;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const { return engine_; }

 private:
  TDataEngine& engine_;
};

}  // namespace tavrix
