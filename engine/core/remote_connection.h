// TRemoteConnection: the client side of the engine's remote protocol, the connection that a
// remote session does all its work through. It connects (request 0, plain), re-connects to
// the same server session (request 10), exchanges one request and its reply at a time under
// the request lock, answers the server's password and procedure-progress call-backs, and
// keeps an idle connection open with pings (request 1, no reply) on a thread of its own.
//
// A request whose reply is lost is re-sent only when it changes nothing on the server; for any
// other request the loss is reported (engine error 11276), since the server may have run it.
// Every wait is bounded by the timeout setting; a time-out call-back may wait again, at most
// MaxTimeoutWaits times for one reply.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/remote_message.h"
#include "engine/core/secret_text.h"
#include "engine/lib/engine_error.h"
#include "engine/os/tcp_socket.h"

namespace tavrix {

class TDataEngine;

struct TRemoteSettings {
  std::string Host;       // a name or address; empty = Address
  std::string Address;    // empty with an empty host = 127.0.0.1
  int32_t Port = 12005;
  int32_t Timeout = 300;  // seconds to wait for a reply
  bool Encryption = false;
  // Empty = the engine's remote encryption password setting.
  TSecretText EncryptionPassword;
  uint8_t Compression = 0;  // 0..9
  bool Ping = false;
  int32_t PingInterval = 60;  // seconds
  int32_t MaxMessageSize = kDefaultMaxMessageSize;
  bool Trace = false;  // hand a trace record to the trace call-back
  std::string Service;
  std::string User;
  // Progress call-backs are told again once the percent has grown by this much.
  uint16_t ProgressStepPercent = 10;
  // How often the time-out call-back may have the client wait again for one reply.
  int32_t MaxTimeoutWaits = 10;
  // The engine version told to the server at connect; the server answers in that version's forms.
  int64_t Version = kEngineVersion;
};

// Ends an operation without an error message: the user chose to stop it.
class ERemoteAbort : public std::runtime_error {
 public:
  ERemoteAbort() : std::runtime_error("Operation aborted") {}
};

enum class TRemoteTraceKind : uint8_t { Connect = 0, Reconnect = 1, Disconnect = 2, RequestSent = 3, ReplyReceived = 4 };

// One event of the connection. Fields that do not apply to a kind are 0 or empty.
struct TRemoteTrace {
  double Time = 0;  // UTC date-time
  TRemoteTraceKind Kind = TRemoteTraceKind::Connect;
  uint32_t DurationMs = 0;
  bool Encryption = false;
  uint8_t Compression = 0;
  std::string Host;
  std::string Address;
  int32_t Port = 0;
  std::string Service;
  std::string User;
  uint16_t RequestCode = 0;
  std::string RequestName;
  int32_t RequestSize = 0;
  uint16_t ReplyStatus = 0;
  std::string ReplyText;
  int32_t ReplySize = 0;
};

// Whether a request may be sent again after its reply was lost.
enum class TResend { Never, Safe };

class TRemoteConnection {
 public:
  // Answers a password call-back (kind 0): true to retry with the password just added.
  using TPasswordRequest = std::function<bool()>;
  // Server procedure progress (kind 7): the text, the percent; set `go_on` false to stop.
  using TProcedureProgress = std::function<void(const std::string& text, uint16_t percent, bool& go_on)>;
  // No reply within the timeout: set `keep_waiting` to wait once more; else the operation is
  // abandoned (ERemoteAbort) and the connection closed.
  using TTimeoutAsk = std::function<void(bool& keep_waiting)>;
  // Bytes sent or received of the current message, and the percent.
  using TTransferProgress = std::function<void(int32_t bytes, uint16_t percent)>;
  // Errors it raises are swallowed. Pings trace on the ping thread.
  using TTraceHandler = std::function<void(const TRemoteTrace& trace)>;

  TRemoteConnection(TDataEngine& engine, TRemoteSettings settings);
  ~TRemoteConnection();
  TRemoteConnection(const TRemoteConnection&) = delete;
  TRemoteConnection& operator=(const TRemoteConnection&) = delete;

  // Nothing when connected. Raises 11280 when the socket cannot be opened, or the server's
  // refusal status.
  void Connect();
  // A new socket to the same server session; raises as Connect.
  void Reconnect();
  void Disconnect();
  bool Connected() const { return connected_.load(); }
  uint32_t SessionId() const { return session_id_; }
  int64_t ServerVersion() const { return server_version_; }
  // The version whose forms both sides speak: the server answers in the forms of the version
  // told to it, and an older server knows no newer ones.
  int64_t ProtocolVersion() const { return std::min(settings_.Version, server_version_); }
  // Request 20: raises the server's refusal (11281, 11287, 11282). Keeps the re-connect
  // secret the server hands out, which Reconnect shows again.
  void Login(const std::string& user_name, const TSecretText& password);
  // Request 30: the server ends the session and closes the connection without a reply.
  void Logout();
  // The host, else the address (the name errors carry).
  std::string ServerName() const;

  // ---- one exchange: hold the lock from BeginRequest to the last reply item ----
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(request_lock_); }
  TRemoteMessage& BeginRequest();
  TRemoteMessage& Request() { return request_; }
  // Sends the request and waits for its reply (serving password and progress call-backs);
  // the reply status, or 11284 with `callback_kind` for a call-back the caller serves.
  uint16_t SendAndReceive(uint16_t code, TResend resend, int16_t* callback_kind = nullptr);
  // After a call-back that wants no answer: waits for the next reply as SendAndReceive does.
  uint16_t ReceiveNext(int16_t* callback_kind = nullptr);
  // Sends the request without waiting for a reply (ping, logout).
  void SendOnly(uint16_t code);
  // How many requests SendAndReceive sent so far: a request since a cursor's last reply may
  // have changed its table on the server.
  uint64_t RequestsSent() const { return requests_sent_.load(); }
  TRemoteMessage& Reply() { return reply_; }
  // Raises the reply's error (its eight texts and two numbers) when the status is not 0.
  void CheckReplyError(uint16_t status);
  // Back to the buffers' kept size; call when the exchange is over.
  void TrimBuffers();

  // ---- keep-alive ----
  void StartPing();
  // May be called while holding the request lock.
  void StopPing();
  void Ping();

  void SetPasswordRequest(TPasswordRequest handler) { password_request_ = std::move(handler); }
  void SetProcedureProgress(TProcedureProgress handler) { procedure_progress_ = std::move(handler); }
  void SetTimeoutAsk(TTimeoutAsk handler) { timeout_ask_ = std::move(handler); }
  void SetSendProgress(TTransferProgress handler) { send_progress_ = std::move(handler); }
  void SetReceiveProgress(TTransferProgress handler) { receive_progress_ = std::move(handler); }
  void SetTrace(TTraceHandler handler) { trace_ = std::move(handler); }

 private:
  TEngineErrorContext RemoteContext() const;
  void OpenSocket();
  // Sends request 0 or 10 plain and checks the status.
  void Handshake(uint16_t code);
  bool SendEncoded(uint16_t code);
  // Receives until a reply the caller must see (serving password and progress call-backs);
  // false when the connection broke.
  bool AwaitReply(uint16_t& status, int16_t* callback_kind);
  TReceiveResult ReceiveOne();
  // ReceiveOne, asking the time-out call-back when nothing came: Received or Failed, or raises.
  TReceiveResult ReceiveWaiting();
  void ReportProgress(const TTransferProgress& handler, int32_t done, int32_t total, uint16_t& reported);
  void Trace(TRemoteTrace trace, uint32_t start_tick);
  TCryptoContext* Cipher() { return settings_.Encryption && !plain_messages_ ? cipher_.get() : nullptr; }
  [[noreturn]] void RaiseLost();
  void PingLoop();
  bool PingStopping();

  TDataEngine& engine_;
  TRemoteSettings settings_;
  std::recursive_mutex request_lock_;
  TTcpSocket socket_;
  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> requests_sent_{0};
  bool plain_messages_ = false;
  std::unique_ptr<TCryptoContext> cipher_;
  uint32_t session_id_ = 0;
  int64_t server_version_ = 0;
  TSecretText reconnect_secret_;
  // The number of the last re-connect attempt with this secret.
  uint64_t reconnect_attempt_ = 0;
  TRemoteMessage request_;
  TRemoteMessage reply_;
  TPasswordRequest password_request_;
  TProcedureProgress procedure_progress_;
  TTimeoutAsk timeout_ask_;
  TTransferProgress send_progress_;
  TTransferProgress receive_progress_;
  TTraceHandler trace_;

  std::thread ping_thread_;
  std::mutex ping_lock_;
  std::condition_variable ping_wake_;
  bool ping_stop_ = false;
};

}  // namespace tavrix
