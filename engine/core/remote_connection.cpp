// The client side of the remote protocol.
#include "engine/core/remote_connection.h"

#include <chrono>

#include "engine/core/data_engine.h"
#include "engine/core/remote_login_block.h"
#include "engine/core/md5.h"
#include "engine/lib/error_codes.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {
constexpr int16_t kCallbackPassword = 0;
constexpr int16_t kCallbackProcedureProgress = 7;
constexpr uint16_t kCallbackStatus = 11284;
}  // namespace

TRemoteConnection::TRemoteConnection(TDataEngine& engine, TRemoteSettings settings)
    : engine_(engine), settings_(std::move(settings)) {
  if (settings_.EncryptionPassword.Empty()) settings_.EncryptionPassword = engine.RemoteEncryptionPassword();
}

TRemoteConnection::~TRemoteConnection() {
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
  if (!socket_.Connect(target, settings_.Port, settings_.Timeout * 1000)) {
    Disconnect();
    engine_.RaiseError(TAVRIX_REMOTECONNECT, RemoteContext());
  }
  connected_ = true;
}

void TRemoteConnection::Connect() {
  auto guard = Lock();
  if (connected_) return;
  OpenSocket();
  cipher_ = engine_.CryptoInit(MD5Of(settings_.EncryptionPassword.Reveal()));
  Handshake(REQUEST_CONNECTPARAMS);
}

void TRemoteConnection::Reconnect() {
  auto guard = Lock();
  Disconnect();
  OpenSocket();
  if (!cipher_) cipher_ = engine_.CryptoInit(MD5Of(settings_.EncryptionPassword.Reveal()));
  // The request being built stays as it was.
  TRemoteMessage kept;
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
  plain_messages_ = true;
  struct TPlain {
    bool& flag;
    ~TPlain() { flag = false; }
  } plain{plain_messages_};
  request_.Begin();
  request_.WriteInt64(kEngineVersion);
  if (code == REQUEST_RECONNECT) request_.WriteInt32(static_cast<int32_t>(session_id_));
  request_.WriteByte(settings_.Encryption ? 1 : 0);
  request_.WriteText(ComputerNameStr() + std::to_string(CurrentProcessId()));
  request_.WriteInt32(static_cast<int32_t>(CurrentThreadId()));
  if (code == REQUEST_RECONNECT) WriteCipheredBlock(engine_, *cipher_, request_, reconnect_secret_);
  request_.Encode(engine_, code, settings_.Compression, server_version_, nullptr);
  if (!SendEncoded()) RaiseLost();
  const TReceiveResult result = ReceiveOne();
  if (result != TReceiveResult::Received) RaiseLost();
  const uint16_t status = reply_.Code();
  if (status != 0) {
    Disconnect();
    engine_.RaiseError(status, RemoteContext());
  }
  if (code == REQUEST_CONNECTPARAMS) {
    session_id_ = static_cast<uint32_t>(reply_.ReadInt32());
    server_version_ = reply_.ReadInt64();
  }
}

void TRemoteConnection::Disconnect() {
  socket_.Close();
  connected_ = false;
}

TRemoteMessage& TRemoteConnection::BeginRequest() {
  request_.Begin();
  return request_;
}

bool TRemoteConnection::SendEncoded() {
  const auto& bytes = request_.Bytes();
  return connected_ && socket_.SendAll(bytes.data(), static_cast<int32_t>(bytes.size()), settings_.Timeout * 1000);
}

TReceiveResult TRemoteConnection::ReceiveOne() {
  const int32_t wait_ms = settings_.Timeout * 1000;
  const TReceiveResult result = reply_.Receive(engine_, socket_, wait_ms, wait_ms, settings_.MaxMessageSize, nullptr);
  if (result == TReceiveResult::Received) reply_.Decode(engine_, Cipher(), settings_.MaxMessageSize);
  return result;
}

void TRemoteConnection::RaiseLost() {
  Disconnect();
  engine_.RaiseError(TAVRIX_REMOTECOMMLOST, RemoteContext());
}

void TRemoteConnection::SendOnly(uint16_t code) {
  auto guard = Lock();
  if (!connected_) Reconnect();
  request_.Encode(engine_, code, settings_.Compression, server_version_, Cipher());
  if (!SendEncoded()) RaiseLost();
}

uint16_t TRemoteConnection::SendAndReceive(uint16_t code, TResend resend, int16_t* callback_kind) {
  auto guard = Lock();
  if (!connected_) Reconnect();
  const std::vector<uint8_t> plain = request_.Bytes();
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) request_.Bytes() = plain;
    request_.Encode(engine_, code, settings_.Compression, server_version_, Cipher());
    bool lost = !SendEncoded();
    while (!lost) {
      const TReceiveResult result = ReceiveOne();
      // A reply that does not come in time is not waited for again: the request may have run.
      if (result == TReceiveResult::TimedOut) RaiseLost();
      if (result == TReceiveResult::Failed) {
        lost = true;
        break;
      }
      const uint16_t status = reply_.Code();
      if (status != kCallbackStatus) return status;
      const int16_t kind = reply_.ReadInt16();
      if (kind == kCallbackPassword) {
        const uint8_t retry = password_request_ && password_request_() ? 1 : 0;
        request_.Begin();
        request_.WriteByte(retry);
      } else if (kind == kCallbackProcedureProgress) {
        const std::string text = reply_.ReadText();
        const auto percent = static_cast<uint16_t>(reply_.ReadInt16());
        bool go_on = reply_.ReadByte() != 0;
        if (procedure_progress_) procedure_progress_(text, percent, go_on);
        request_.Begin();
        request_.WriteByte(go_on ? 1 : 0);
      } else {
        if (callback_kind) *callback_kind = kind;
        return status;
      }
      request_.Encode(engine_, REQUEST_CALLBACKRESPONSE, settings_.Compression, server_version_, Cipher());
      lost = !SendEncoded();
    }
    // The connection broke. Only a request that changes nothing goes again, once.
    Disconnect();
    if (resend == TResend::Safe && attempt == 0) {
      Reconnect();
      continue;
    }
    RaiseLost();
  }
}

void TRemoteConnection::CheckReplyError(uint16_t status) {
  if (status == 0) return;
  TEngineErrorContext context = RemoteContext();
  try {
    for (std::string* text : {&context.ErrorUserName, &context.ErrorDatabaseName, &context.ErrorTableName,
                              &context.ErrorFieldName, &context.ErrorIndexName, &context.ErrorMessage,
                              &context.ErrorProcedureName, &context.ErrorEventName})
      *text = reply_.ReadText();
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
    ping_stop_ = false;
  }
  ping_thread_ = std::thread([this] { PingLoop(); });
}

void TRemoteConnection::StopPing() {
  {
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
  std::unique_lock guard(ping_lock_);
  const auto interval = std::chrono::seconds(std::max(settings_.PingInterval, 1));
  while (!ping_wake_.wait_for(guard, interval, [this] { return ping_stop_; })) {
    guard.unlock();
    // The thread that stops the pings may hold the request lock meanwhile: try for the lock
    // and look at the stop between the tries.
    std::unique_lock request(request_lock_, std::defer_lock);
    while (!request.try_lock()) {
      if (PingStopping()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Ping();
    request.unlock();
    guard.lock();
  }
}

}  // namespace tavrix
