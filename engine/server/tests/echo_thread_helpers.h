// A main-port connection thread for tests, with three requests of its own beside the frame's:
// an echo of N bytes, a password call-back round trip, and a request that raises a given
// engine error.
#pragma once

#include <cstdint>

#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"

namespace tavrix::testing {

// Items: N (i32). Reply: one item of N bytes, a repeating pattern that compresses well.
inline constexpr uint16_t kEchoRequest = 60001;
// Items: none, or an engine error code (i16) to raise once the answer came. Sends a password
// call-back (kind 0); the reply is the client's answer byte (255 when none came).
inline constexpr uint16_t kCallbackRequest = 60002;
// Items: an engine error code (i16). Raises it.
inline constexpr uint16_t kRaiseRequest = 60003;

class TEchoThread : public TServerThread {
 public:
  using TServerThread::TServerThread;

 protected:
  void DispatchSessionRequest(uint16_t code) override;
};

// The factory a server takes for TEchoThread.
TDataServer::TThreadFactory EchoThreadFactory();

}  // namespace tavrix::testing
