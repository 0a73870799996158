// Test requests of TEchoThread.
#include "engine/server/tests/echo_thread_helpers.h"

#include <string>

#include "engine/lib/error_codes.h"
#include "engine/server/data_server.h"

namespace tavrix::testing {

// Serves three test requests on a connection thread and hands any other code to the base class.
// Each branch reads its items, then sets a status and encodes a reply, or raises; whatever is
// thrown, also by the base class, ends in ReplyError. EchoThreadFactory gives a server the means
// to create these threads.
void TEchoThread::DispatchSessionRequest(uint16_t code) {
  try {
    if (code == kEchoRequest) {
      const int32_t size = Request().ReadInt32();
      if (size < 0 || size > (1 << 20)) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
      std::string data(static_cast<size_t>(size), '\0');
      // Cycles through a to g, so a size of 9 gives "abcdefgab".
      for (int32_t i = 0; i < size; ++i) data[static_cast<size_t>(i)] = static_cast<char>('a' + i % 7);
      SetStatus(0);
      BeginReply();
      Reply().WriteText(data);
      EncodeReply();
    } else if (code == kCallbackRequest) {
      const uint16_t raise_after = Request().AtEnd() ? 0 : static_cast<uint16_t>(Request().ReadInt16());
      // The call-back is written through the same Reply() as the final answer, so the pending
      // reply is set aside here and put back before the answer or the raise.
      SaveReply();
      SetStatus(kCallbackStatus);
      BeginReply();
      Reply().WriteInt16(0);
      EncodeReply();
      if (!SendReply()) Disconnect();
      uint8_t answer = 255;
      if (WaitForCallbackResponse() == kMessage) answer = Request().ReadByte();
      RestoreReply();
      if (raise_after != 0) RaiseEngineError(raise_after);
      SetStatus(0);
      BeginReply();
      Reply().WriteByte(answer);
      EncodeReply();
    } else if (code == kRaiseRequest) {
      const auto error = static_cast<uint16_t>(Request().ReadInt16());
      TEngineErrorContext context;
      context.ErrorTableName = "/data/firm/cari.dat";
      context.ErrorMessage = "raised on request";
      Server().Engine().RaiseError(error, context);
    } else {
      TServerThread::DispatchSessionRequest(code);
    }
  } catch (...) {
    ReplyError(std::current_exception());
  }
}

TDataServer::TThreadFactory EchoThreadFactory() {
  return [](TDataServer& server, TTcpSocket& socket, const std::atomic<bool>& terminated) {
    return std::make_unique<TEchoThread>(server, socket, terminated);
  };
}

}  // namespace tavrix::testing
