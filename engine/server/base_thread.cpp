// The connection thread's frame: receipt, decoding, replies, errors and call-backs.
#include "engine/server/base_thread.h"

#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/system_info.h"
#include "engine/server/data_server.h"

namespace tavrix {

namespace {

// Rethrowing is the way to reach the exception behind the pointer. Anything not derived from
// std::exception gets the fixed text, so callers always have something to log.
std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Limits a text to 255 bytes, counted as bytes and not as characters; shorter and empty texts come
// back unchanged.
std::string Cut(const std::string& text) { return text.substr(0, 255); }

// The table name without folder and without the data file's extension.
std::string BareTableName(const std::string& name, const std::string& data_extension) {
  std::string bare = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  // With the extension ".dat", "folder/Orders.DAT" has become "Orders.DAT" here and leaves as
  // "Orders", because the comparison ignores case. An empty extension cuts nothing.
  if (bare.size() >= data_extension.size() && !data_extension.empty()) {
    const std::string tail = bare.substr(bare.size() - data_extension.size());
    if (std::equal(tail.begin(), tail.end(), data_extension.begin(), data_extension.end(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                               std::tolower(static_cast<unsigned char>(b)); }))
      bare.resize(bare.size() - data_extension.size());
  }
  return bare;
}

}  // namespace

TBaseThread::TBaseThread(TDataServer& server, TTcpSocket& socket, const std::atomic<bool>& terminated)
    : server_(server), socket_(socket), terminated_(terminated) {}

TBaseThread::~TBaseThread() = default;

bool TBaseThread::Connected() const { return !disconnected_ && socket_.IsOpen(); }

void TBaseThread::SetClientParams(int64_t version, bool encrypted, const std::string& process, int32_t thread) {
  client_version_ = version;
  encrypted_ = encrypted;
  client_process_ = Cut(process);
  client_thread_ = thread;
}

// The first request and its reply travel without the cipher even when the client asks for
// encryption, because the flag arrives in that very request. ProcessRequest clears first_message_
// after sending the reply, so enciphering starts with the second message.
TCryptoContext* TBaseThread::ActiveCipher() { return !first_message_ && encrypted_ ? cipher_.get() : nullptr; }

void TBaseThread::LogEvent(uint8_t kind, uint8_t category, const std::string& text, uint16_t request_code) {
  TLogEntry entry;
  entry.Kind = kind;
  entry.Category = category;
  // The pointer is read once into a local, because the server may change it from another thread
  // between the test and the use.
  TServerSession* session = Session();
  entry.SessionId = session ? session->Handle() : 0;
  entry.ThreadId = thread_id_;
  entry.RequestCode = request_code;
  entry.UserName = GetUserName();
  entry.Encrypted = encrypted_;
  entry.ClientAddress = client_address_;
  entry.ClientVersion = client_version_;
  entry.Text = text;
  server_.Log(std::move(entry));
}

// Runs the whole life of a connection: start, one message per turn, end. Each stage catches its
// own exceptions, so none leaves the thread and EndConnection runs however the loop ended.
void TBaseThread::ClientExecute() {
  if (terminated_ || !Connected()) return;
  try {
    StartConnection();
  } catch (...) {
    LogEvent(kLogError, kLogCategoryRequest, "Internal error [" + MessageOf(std::current_exception()) + "]", 0);
  }
  while (!terminated_ && Connected()) {
    int received = kBadMessage;
    try {
      received = ReceiveMessage();
    } catch (...) {
      LogEvent(kLogError, kLogCategoryRequest,
               "Internal error receiving request [" + MessageOf(std::current_exception()) + "]", 0);
      Disconnect();
      continue;
    }
    // A timeout counts the same as a bad message here, so a client that stays silent for the
    // receive wait loses its connection.
    if (received != kMessage) {
      Disconnect();
      continue;
    }
    try {
      ProcessRequest();
    } catch (...) {
      LogEvent(kLogError, kLogCategoryRequest,
               "Internal error processing request [" + MessageOf(std::current_exception()) + "]", request_code_);
      // Handlers normally turn their errors into replies; what still arrives here leaves the
      // exchange in an unknown state, so the connection is closed instead of reading on.
      Disconnect();
    }
  }
  try {
    EndConnection();
  } catch (...) {
    LogEvent(kLogError, kLogCategoryRequest, "Internal error [" + MessageOf(std::current_exception()) + "]", 0);
  }
}

void TBaseThread::StartConnection() {
  first_message_ = true;
  session_ = nullptr;
  close_after_reply_ = false;
  client_address_ = Cut(socket_.RemoteAddress());
  client_process_.clear();
  client_thread_ = 0;
  encrypted_ = false;
  // Taken here and not in the constructor, because this method runs on the thread that serves the
  // connection.
  thread_id_ = CurrentThreadId();
  cipher_ = server_.CopyCipherContext();
  session_level_ = 0;
}

void TBaseThread::EndConnection() {
  cipher_.reset();
  request_.Trim();
  reply_.Trim();
  saved_reply_.Trim();
  first_message_ = false;
  close_after_reply_ = false;
}

void TBaseThread::DispatchRequest(uint16_t) { RejectRequest(); }

int TBaseThread::ReceiveMessage() {
  TServerSettings settings;
  // The settings are fetched for each message, so a changed wait applies from the next receive. A
  // ReceiveWait of 30 gives 30000 milliseconds.
  server_.Configuration().GetConfig(settings);
  const int32_t wait_ms = int32_t{settings.ReceiveWait} * 1000;
  try {
    switch (request_.Receive(server_.Engine(), socket_, wait_ms, wait_ms, server_.MaxMessageSize(), &terminated_)) {
      case TReceiveResult::Received:
        return kMessage;
      case TReceiveResult::TimedOut:
        return kNoData;
      case TReceiveResult::Failed:
        return kBadMessage;
    }
  } catch (...) {
  }
  // An exception while receiving ends here as a bad message, so callers have only the three
  // results to handle.
  return kBadMessage;
}

void TBaseThread::DecodeRequest() {
  // Decoding comes first, since the code and the compression byte are read from the decoded
  // message. The level worked out from that byte is then used to encode the reply.
  request_.Decode(server_.Engine(), ActiveCipher(), server_.MaxMessageSize());
  request_code_ = request_.Code();
  const uint8_t c = request_.CompressionByteOf();
  session_level_ = ConfiguredLevel(c);
}

void TBaseThread::BeginReply() { reply_.Begin(); }

void TBaseThread::EncodeReply() {
  // The status is written at this point, so SetStatus must come before this call; a later change
  // does not reach the client.
  reply_.Encode(server_.Engine(), status_, session_level_, client_version_, ActiveCipher());
}

bool TBaseThread::SendReply() {
  if (terminated_ || !Connected()) return false;
  TServerSettings settings;
  server_.Configuration().GetConfig(settings);
  const auto& bytes = reply_.Bytes();
  return socket_.SendAll(bytes.data(), static_cast<int32_t>(bytes.size()), int32_t{settings.ReceiveWait} * 1000);
}

void TBaseThread::ProcessRequest() {
  struct TTrim {
    TBaseThread& thread;
    // Trims both messages when the request is done, also when the handler throws.
    ~TTrim() {
      thread.request_.Trim();
      thread.reply_.Trim();
    }
  } trim{*this};
  DecodeRequest();
  // A call-back exchange inside the handler receives other requests; this one stays the code.
  const uint16_t code = request_code_;
  // Cleared so that a failure of the previous request does not leak into this reply.
  status_ = 0;
  reply_.Begin();
  DispatchRequest(code);
  // The handler may have closed the connection itself, as the administration logout does; then
  // there is nobody to answer.
  if (terminated_ || !Connected()) return;
  // Leaving here also keeps first_message_ as it was, so a ping sent before the connect request
  // does not switch the cipher on early.
  if (code == REQUEST_PING) return;
  if (!SendReply() || close_after_reply_) Disconnect();
  first_message_ = false;
}

void TBaseThread::LogError(const std::exception_ptr& error) {
  const uint16_t code = TDataEngine::GetErrorCode(error);
  bool engine_error = false;
  try {
    std::rethrow_exception(error);
  } catch (const ETavrixEngineError&) {
    engine_error = true;
  } catch (...) {
  }
  // These four codes reach the client but are kept out of the log. They are skipped only for
  // engine errors; another exception that maps to the same number is logged.
  if (engine_error && (code == 8708 || code == 8709 || code == 8710 || code == 9729)) return;
  LogEvent(kLogError, kLogCategoryRequest, "Engine error [" + MessageOf(error) + "]", request_code_);
}

void TBaseThread::ReplyError(const std::exception_ptr& error) {
  LogError(error);
  // The default for exceptions that are not engine errors; an engine error replaces it with its
  // own code.
  status_ = TAVRIX_REMOTEUNKNOWN;
  try {
    std::rethrow_exception(error);
  } catch (const ETavrixEngineError& e) {
    status_ = e.ErrorCode();
  } catch (...) {
  }
  // Starts the reply over, so items the handler wrote before it failed are not mixed with the
  // error's items.
  BeginReply();
  WriteError(error);
  EncodeReply();
}

void TBaseThread::WriteError(const std::exception_ptr& error) {
  TEngineErrorContext context;
  try {
    std::rethrow_exception(error);
  } catch (const ETavrixEngineError& e) {
    context = e.Context();
    // The client gets the bare table name, without the server's folder.
    context.ErrorTableName = BareTableName(context.ErrorTableName, server_.Engine().TableDataExtension);
  } catch (...) {
    context.ErrorMessage = MessageOf(error);
  }
  // The order of these eight texts is part of the reply format, and RejectRequest writes the same
  // number of empty ones. A change here must be made there too.
  for (const std::string* text :
       {&context.ErrorUserName, &context.ErrorDatabaseName, &context.ErrorTableName, &context.ErrorFieldName,
        &context.ErrorIndexName, &context.ErrorMessage, &context.ErrorProcedureName, &context.ErrorEventName})
    reply_.WriteText(Cut(*text));
  if (client_version_ >= kErrorPositionVersion) {
    reply_.WriteInt32(context.ErrorLine);
    reply_.WriteInt32(context.ErrorColumn);
  }
}

void TBaseThread::RejectRequest() {
  status_ = TAVRIX_REMOTEINVREQUEST;
  BeginReply();
  for (int i = 0; i < 8; ++i) reply_.WriteText("");
  if (client_version_ >= kErrorPositionVersion) {
    reply_.WriteInt32(0);
    reply_.WriteInt32(0);
  }
  EncodeReply();
}

void TBaseThread::SaveReply() {
  // Emptied before the swap, so reply_ is left as a fresh message for the call-back while the
  // handler's half-built reply waits aside.
  saved_reply_ = TRemoteMessage();
  saved_reply_.Swap(reply_);
  saved_status_ = status_;
}

void TBaseThread::RestoreReply() {
  reply_.Swap(saved_reply_);
  saved_reply_.Trim();
  status_ = saved_status_;
}

// Serves requests the client sends before it answers the call-back. They overwrite the reply and
// the status, so a handler with a reply under way needs SaveReply before and RestoreReply after.
int TBaseThread::WaitForCallbackResponse() {
  // The answer and the nested requests have codes of their own; the log and the rest of the
  // handler go on naming the request that called back.
  struct TKeepCode {
    uint16_t& code;
    const uint16_t outer;
    ~TKeepCode() { code = outer; }
  } keep{request_code_, request_code_};
  int result = kNoData;
  while (!terminated_ && Connected()) {
    result = ReceiveMessage();
    if (result != kMessage) return result;
    DecodeRequest();
    // The answer stays in the request message for the caller to read; the handler's own request
    // has been overwritten by now.
    if (request_code_ == REQUEST_CALLBACKRESPONSE) return kMessage;
    const uint16_t nested = request_code_;
    status_ = 0;
    reply_.Begin();
    DispatchRequest(nested);
    if (nested != REQUEST_PING && !SendReply()) Disconnect();
  }
  // When a stop or a disconnect ends the loop after a nested request, result still says kMessage.
  // Returning that would claim an answer that never came, so it becomes kNoData.
  return result == kMessage ? kNoData : result;
}

// The descriptor stays open until the listener lets the connection go, so a stop that shuts
// it down meanwhile never reaches a reused descriptor.
void TBaseThread::Disconnect() {
  // From here on Connected() is false, which ends the request loop and any call-back wait and
  // stops further replies.
  disconnected_ = true;
  socket_.Shutdown();
}

std::string TBaseThread::GetUserName() const { return server_.SessionUserName(Session()); }

}  // namespace tavrix
