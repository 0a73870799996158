// The client side of the remote protocol.
#include "engine/core/remote_connection.h"

#include <algorithm>
#include <chrono>

#include "engine/core/data_engine.h"
#include "engine/core/remote_login_block.h"
#include "engine/core/md5.h"
#include "engine/lib/error_codes.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {
constexpr int16_t kCallbackPassword = 0;
// Longest status text of a procedure's progress taken from a server.
constexpr int32_t kMaxCallbackText = 64 * 1024;

TRemoteTrace TraceOf(TRemoteTraceKind kind) {
  TRemoteTrace trace;
  trace.Kind = kind;
  return trace;
}
}  // namespace

TRemoteConnection::TRemoteConnection(TDataEngine& engine, TRemoteSettings settings)
    : engine_(engine), settings_(std::move(settings)) {
  // Filled in once here, so that Connect and Reconnect derive the cipher from the same password.
  if (settings_.EncryptionPassword.Empty()) settings_.EncryptionPassword = engine.RemoteEncryptionPassword();
}

TRemoteConnection::~TRemoteConnection() {
  // The ping thread works on this object's members, so it has to end before the socket is closed
  // and they are destroyed.
  StopPing();
  Disconnect();
}

TEngineErrorContext TRemoteConnection::RemoteContext() const {
  TEngineErrorContext context;
  context.ErrorRemoteName = ServerName();
  return context;
}

std::string TRemoteConnection::ServerName() const {
  return !settings_.Host.empty() ? settings_.Host : settings_.Address;
}

void TRemoteConnection::OpenSocket() {
  const std::string target = !settings_.Host.empty() ? settings_.Host : settings_.Address;
  // The setting is in seconds and the socket wants milliseconds: 300 becomes 300000.
  if (!socket_.Connect(target, settings_.Port, settings_.Timeout * 1000)) {
    Disconnect();
    engine_.RaiseError(TAVRIX_REMOTECONNECT, RemoteContext());
  }
  connected_ = true;
}

void TRemoteConnection::Connect() {
  auto guard = Lock();
  if (connected_) return;
  const uint32_t start = TickCount();
  OpenSocket();
  Trace(TraceOf(TRemoteTraceKind::Connect), start);
  cipher_ = engine_.CryptoInit(MD5Of(settings_.EncryptionPassword.Reveal()));
  Handshake(REQUEST_CONNECTPARAMS);
}

void TRemoteConnection::Reconnect() {
  auto guard = Lock();
  Disconnect();
  const uint32_t start = TickCount();
  OpenSocket();
  Trace(TraceOf(TRemoteTraceKind::Reconnect), start);
  // The cipher outlives a disconnect and is made here only when Connect never got that far.
  // Handshake dereferences it for the re-connect proof.
  if (!cipher_) cipher_ = engine_.CryptoInit(MD5Of(settings_.EncryptionPassword.Reveal()));
  // The request being built stays as it was.
  TRemoteMessage kept;
  // Reconnect is called from the send methods with a finished request waiting in request_, and
  // Handshake builds its own message in the same place. The swap sets the caller's request aside;
  // both ways out put it back.
  kept.Swap(request_);
  try {
    Handshake(REQUEST_RECONNECT);
  } catch (...) {
    request_.Swap(kept);
    throw;
  }
  request_.Swap(kept);
}

void TRemoteConnection::Handshake(uint16_t code) {
  // While this is set, Cipher() returns null and ReceiveOne decodes the reply as plain. The guard
  // object clears it on every way out, exceptions included; left set, later requests would be sent
  // unencrypted.
  plain_messages_ = true;
  struct TPlain {
    bool& flag;
    ~TPlain() { flag = false; }
  } plain{plain_messages_};
  request_.Begin();
  request_.WriteInt64(settings_.Version);
  if (code == REQUEST_RECONNECT) request_.WriteInt32(static_cast<int32_t>(session_id_));
  request_.WriteByte(settings_.Encryption ? 1 : 0);
  request_.WriteText(ComputerNameStr() + std::to_string(CurrentProcessId()));
  request_.WriteInt32(static_cast<int32_t>(CurrentThreadId()));
  // The message itself goes plain, but the proof inside it is ciphered. The attempt number grows
  // before each use, even if the attempt then fails, so the next proof carries a new number.
  if (code == REQUEST_RECONNECT)
    WriteCipheredBlock(engine_, *cipher_, request_, MakeReconnectProof(reconnect_secret_, ++reconnect_attempt_));
  request_.Encode(engine_, code, settings_.Compression, server_version_, nullptr);
  if (!SendEncoded(code)) RaiseLost();
  const TReceiveResult result = ReceiveWaiting();
  if (result != TReceiveResult::Received) RaiseLost();
  const uint16_t status = reply_.Code();
  if (status != 0) {
    Disconnect();
    engine_.RaiseError(status, RemoteContext());
  }
  // A re-connect continues the same session, so the id and server version from the first connect
  // stay in force.
  if (code == REQUEST_CONNECTPARAMS) {
    session_id_ = static_cast<uint32_t>(reply_.ReadInt32());
    server_version_ = reply_.ReadInt64();
  }
}

void TRemoteConnection::Disconnect() {
  const uint32_t start = TickCount();
  socket_.Close();
  // Disconnect may run several times for one loss, as when SendAndReceive calls it and then
  // RaiseLost does. The exchange lets one of these calls see true, so the event is traced once.
  if (connected_.exchange(false)) Trace(TraceOf(TRemoteTraceKind::Disconnect), start);
}

void TRemoteConnection::Trace(TRemoteTrace trace, uint32_t start_tick) {
  if (!settings_.Trace || !trace_) return;
  trace.Time = NowUtc();
  trace.DurationMs = TickDifference(start_tick, TickCount());
  trace.Encryption = settings_.Encryption;
  trace.Compression = settings_.Compression;
  trace.Host = settings_.Host;
  trace.Address = settings_.Address;
  trace.Port = settings_.Port;
  trace.Service = settings_.Service;
  trace.User = settings_.User;
  try {
    trace_(trace);
  } catch (...) {
    // A trace never changes what the connection does.
  }
}

void TRemoteConnection::ReportProgress(const TTransferProgress& handler, int32_t done, int32_t total,
                                       uint16_t& reported) {
  if (!handler || total <= 0) return;
  // Rounds to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67. The 64-bit product is needed
  // because done * 100 passes the 32-bit range from about 21 MB on.
  const auto percent = static_cast<uint16_t>((static_cast<int64_t>(done) * 100 + total / 2) / total);
  // With a step of 10, 9 percent stays silent, 10 is told and the next report comes at 20 or
  // later. 100 is left to the callers, which report it themselves when the transfer is complete.
  if (percent < 100 && percent - reported >= std::max<int>(settings_.ProgressStepPercent, 1)) {
    reported = percent;
    handler(done, percent);
  }
}

TRemoteMessage& TRemoteConnection::BeginRequest() {
  request_.Begin();
  return request_;
}

bool TRemoteConnection::SendEncoded(uint16_t code) {
  const uint32_t start = TickCount();
  const auto& bytes = request_.Bytes();
  const auto total = static_cast<int32_t>(bytes.size());
  int32_t sent = 0;
  try {
    if (send_progress_) send_progress_(0, 0);
    uint16_t reported = 0;
    // connected_ is looked at before each piece, so a Disconnect made meanwhile, for instance by
    // the progress call-back, stops the transfer. The check after the loop then reports it as
    // failed.
    while (connected_ && sent < total) {
      const int32_t piece = std::min(total - sent, kSocketChunk);
      if (!socket_.SendAll(bytes.data() + sent, piece, settings_.Timeout * 1000)) return false;
      sent += piece;
      ReportProgress(send_progress_, sent, total, reported);
    }
    if (sent != total) return false;
    if (send_progress_) send_progress_(sent, 100);
  } catch (...) {
    // A progress call-back that raises ends the transfer as a failed one.
    return false;
  }
  TRemoteTrace trace = TraceOf(TRemoteTraceKind::RequestSent);
  trace.RequestCode = code;
  trace.RequestName = TDataEngine::GetRequestTraceName(code);
  trace.RequestSize = total;
  Trace(trace, start);
  return true;
}

TReceiveResult TRemoteConnection::ReceiveOne() {
  const uint32_t start = TickCount();
  const int32_t wait_ms = settings_.Timeout * 1000;
  uint16_t reported = 0;
  // The lambda calls receive_progress_ without testing it, so it is handed to Receive only when a
  // handler is set.
  const TReceiveProgress progress = [&](int32_t received, int32_t total) {
    if (total == 0) {
      receive_progress_(0, 0);
    } else {
      ReportProgress(receive_progress_, received, total, reported);
      if (received == total) receive_progress_(received, 100);
    }
  };
  TReceiveResult result;
  try {
    result = reply_.Receive(engine_, socket_, wait_ms, wait_ms, settings_.MaxMessageSize, nullptr,
                            receive_progress_ ? progress : TReceiveProgress());
  } catch (...) {
    // An error raised by the progress call-back also ends up here and counts as a broken
    // connection.
    return TReceiveResult::Failed;
  }
  if (result == TReceiveResult::Received) {
    const int32_t size = reply_.Total();
    // Decode stands outside the try block: an error it raises goes to the caller instead of
    // becoming Failed.
    reply_.Decode(engine_, Cipher(), settings_.MaxMessageSize);
    TRemoteTrace trace = TraceOf(TRemoteTraceKind::ReplyReceived);
    trace.ReplyStatus = reply_.Code();
    trace.ReplyText = TDataEngine::GetReplyTraceName(reply_.Code());
    trace.ReplySize = size;
    Trace(trace, start);
  }
  return result;
}

TReceiveResult TRemoteConnection::ReceiveWaiting() {
  for (int32_t waits = 0;; ++waits) {
    const TReceiveResult result = ReceiveOne();
    if (result != TReceiveResult::TimedOut) return result;
    // Without a call-back, or once it had the client wait as often as allowed, the reply is lost.
    if (!timeout_ask_ || waits >= settings_.MaxTimeoutWaits) RaiseLost();
    bool keep_waiting = false;
    try {
      timeout_ask_(keep_waiting);
    } catch (...) {
      // The reply may still arrive later. On an open socket it would be read as the answer to the
      // next request.
      Disconnect();
      throw;
    }
    if (!keep_waiting) {
      Disconnect();
      throw ERemoteAbort();
    }
  }
}

void TRemoteConnection::RaiseLost() {
  Disconnect();
  engine_.RaiseError(TAVRIX_REMOTECOMMLOST, RemoteContext());
}

void TRemoteConnection::SendOnly(uint16_t code) {
  auto guard = Lock();
  if (!connected_) Reconnect();
  request_.Encode(engine_, code, settings_.Compression, server_version_, Cipher());
  if (!SendEncoded(code)) RaiseLost();
}

uint16_t TRemoteConnection::SendAndReceive(uint16_t code, TResend resend, int16_t* callback_kind) {
  auto guard = Lock();
  // Counts calls, not transmissions: a re-send does not add to it, and a request that fails still
  // does.
  ++requests_sent_;
  if (!connected_) Reconnect();
  // Encode works on request_ in place, and AwaitReply builds its call-back answers there too. The
  // second attempt therefore needs this copy of the plain bytes.
  const std::vector<uint8_t> plain = request_.Bytes();
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) request_.Bytes() = plain;
    request_.Encode(engine_, code, settings_.Compression, server_version_, Cipher());
    uint16_t status = 0;
    // A false result means the connection failed. A time-out does not come back here:
    // ReceiveWaiting raises, so even a request marked Safe is not sent again after one.
    if (SendEncoded(code) && AwaitReply(status, callback_kind)) return status;
    // The connection broke. Only a request that changes nothing goes again, once.
    Disconnect();
    if (resend == TResend::Safe && attempt == 0) {
      Reconnect();
      continue;
    }
    RaiseLost();
  }
}

uint16_t TRemoteConnection::ReceiveNext(int16_t* callback_kind) {
  auto guard = Lock();
  uint16_t status = 0;
  // No re-connect here: the reply awaited belongs to an exchange that ended with the old socket.
  if (connected_ && AwaitReply(status, callback_kind)) return status;
  Disconnect();
  RaiseLost();
}

bool TRemoteConnection::AwaitReply(uint16_t& status, int16_t* callback_kind) {
  for (;;) {
    // A reply that does not come in time is not asked for again: the request may have run.
    if (ReceiveWaiting() == TReceiveResult::Failed) return false;
    status = reply_.Code();
    if (status != kCallbackStatus) return true;
    const int16_t kind = reply_.ReadInt16();
    // Other kinds are left to the caller. The kind has already been read, so the caller goes on in
    // reply_ with what follows it.
    if (kind != kCallbackPassword && kind != kProcedureProgressCallbackKind) {
      if (callback_kind) *callback_kind = kind;
      return true;
    }
    try {
      if (kind == kCallbackPassword) {
        // Without a handler the answer is 0, which declines the retry.
        const uint8_t retry = password_request_ && password_request_() ? 1 : 0;
        request_.Begin();
        request_.WriteByte(retry);
      } else {
        const std::string text = reply_.ReadText(kMaxCallbackText);
        const auto percent = static_cast<uint16_t>(std::clamp<int64_t>(reply_.ReadSizedInt(), 0, 100));
        // The server's own value is the default: with no handler, or one that leaves it alone, it
        // is sent back unchanged.
        bool go_on = reply_.ReadByte() != 0;
        if (procedure_progress_) procedure_progress_(text, percent, go_on);
        request_.Begin();
        request_.WriteByte(go_on ? 1 : 0);
      }
    } catch (...) {
      // The server waits for this answer: a later request would be taken for it, and the
      // reply to this one for the later one's.
      Disconnect();
      throw;
    }
    request_.Encode(engine_, REQUEST_CALLBACKRESPONSE, settings_.Compression, server_version_, Cipher());
    if (!SendEncoded(REQUEST_CALLBACKRESPONSE)) return false;
  }
}

void TRemoteConnection::CheckReplyError(uint16_t status) {
  if (status == 0) return;
  TEngineErrorContext context = RemoteContext();
  try {
    // The texts carry no labels, so the order of this list is the order in the reply. If reading
    // breaks off, those already read stay in the context.
    for (std::string* text : {&context.ErrorUserName, &context.ErrorDatabaseName, &context.ErrorTableName,
                              &context.ErrorFieldName, &context.ErrorIndexName, &context.ErrorMessage,
                              &context.ErrorProcedureName, &context.ErrorEventName})
      *text = reply_.ReadText();
    // Older servers do not send the two numbers, and reading them would run past the reply's
    // texts.
    if (server_version_ >= kErrorPositionVersion) {
      context.ErrorLine = reply_.ReadInt32();
      context.ErrorColumn = reply_.ReadInt32();
    }
  } catch (const ETavrixEngineError&) {
    // A reply without its texts still reports its status.
  }
  engine_.RaiseError(status, context);
}

void TRemoteConnection::TrimBuffers() {
  auto guard = Lock();
  request_.Trim();
  reply_.Trim();
}

// ---- keep-alive ----

void TRemoteConnection::Ping() {
  auto guard = Lock();
  // A failed first try closes the connection, which makes SendOnly re-connect on the second. If
  // that fails too, the error is dropped and the connection stays closed until a later request
  // opens it again. BeginRequest is repeated because encoding changed the message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      BeginRequest();
      SendOnly(REQUEST_PING);
      return;
    } catch (...) {
      Disconnect();
    }
  }
}

void TRemoteConnection::StartPing() {
  if (!settings_.Ping || ping_thread_.joinable()) return;
  {
    std::lock_guard guard(ping_lock_);
    // Cleared before the thread starts; a stop left from an earlier StopPing would end the new
    // thread at once.
    ping_stop_ = false;
  }
  ping_thread_ = std::thread([this] { PingLoop(); });
}

void TRemoteConnection::StopPing() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between the thread's check of
    // the flag and its wait. The lock is released before the join, since the thread needs it to
    // finish.
    std::lock_guard guard(ping_lock_);
    ping_stop_ = true;
  }
  ping_wake_.notify_all();
  if (ping_thread_.joinable()) ping_thread_.join();
}

bool TRemoteConnection::PingStopping() {
  std::lock_guard guard(ping_lock_);
  return ping_stop_;
}

void TRemoteConnection::PingLoop() {
  LowerCurrentThreadPriority();
  std::unique_lock guard(ping_lock_);
  const auto interval = std::chrono::seconds(std::max(settings_.PingInterval, 1));
  // The wait returns false when the interval passes without a stop, and then a ping is due. It
  // returns true as soon as the stop is set, which ends the loop.
  while (!ping_wake_.wait_for(guard, interval, [this] { return ping_stop_; })) {
    // Released for the whole ping, so that StopPing can set the flag while the network is slow.
    guard.unlock();
    // The thread that stops the pings may hold the request lock meanwhile: try for the lock
    // and look at the stop between the tries.
    std::unique_lock request(request_lock_, std::defer_lock);
    while (!request.try_lock()) {
      if (PingStopping()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Ping();
    // Given up before ping_lock_ is taken again, so this thread does not hold both. A thread
    // calling StopPing may own the request lock.
    request.unlock();
    guard.lock();
  }
}

}  // namespace tavrix
