// TBaseThread: the connection thread of the database server. It owns one accepted connection
// from the first byte to the close: it receives one message at a time, deciphers and inflates
// it, hands the request code to DispatchRequest, and sends back the reply the handler built,
// compressed, padded and enciphered. The main port's thread (TServerThread) and the
// administration port's derive from it.
//
// Every wait is bounded: the first byte of a request by the configuration's receive wait,
// every later piece of it by the same wait, so a stalled client holds its thread at most that
// long. A message whose length is below the header or above the server's message limit is
// dropped with the connection before anything is allocated for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/core/engine_hooks.h"
#include "engine/core/remote_message.h"
#include "engine/os/tcp_socket.h"

namespace tavrix {

class TDataServer;
class TServerSession;

class TBaseThread {
 public:
  enum TReceive : int { kNoData = 0, kMessage = 1, kBadMessage = 2 };

  TBaseThread(TDataServer& server, TTcpSocket& socket, const std::atomic<bool>& terminated);
  virtual ~TBaseThread();
  TBaseThread(const TBaseThread&) = delete;
  TBaseThread& operator=(const TBaseThread&) = delete;

  // The request loop; returns when the connection has ended.
  void ClientExecute();

  virtual void StartConnection();
  virtual void EndConnection();
  // Base: every request is rejected.
  virtual void DispatchRequest(uint16_t code);

  // ---- the frame ----
  int ReceiveMessage();
  void DecodeRequest();
  void ProcessRequest();
  TRemoteMessage& Request() { return request_; }
  uint16_t RequestCode() const { return request_code_; }
  void SetStatus(uint16_t status) { status_ = status; }
  void BeginReply();
  // A reply with status 0 (the request succeeded), its items to follow.
  void BeginOkReply() {
    SetStatus(0);
    BeginReply();
  }
  TRemoteMessage& Reply() { return reply_; }
  void EncodeReply();
  bool SendReply();
  void ReplyError(const std::exception_ptr& error);
  void WriteError(const std::exception_ptr& error);
  void LogError(const std::exception_ptr& error);
  void RejectRequest();

  // ---- call-backs ----
  void SaveReply();
  void RestoreReply();
  int WaitForCallbackResponse();

  void Disconnect();
  bool Connected() const;
  bool Terminated() const { return terminated_.load(); }
  std::string GetUserName() const;
  // A log line with this connection's context (session, thread, request, user, address, versions).
  void LogEvent(uint8_t kind, uint8_t category, const std::string& text, uint16_t request_code);

  // ---- per-connection state ----
  TDataServer& Server() { return server_; }
  TServerSession* Session() const { return session_.load(); }
  // Also called by the server on another thread, under its session lock.
  void SetSession(TServerSession* session) { session_ = session; }
  bool FirstMessage() const { return first_message_; }
  void SetCloseAfterReply() { close_after_reply_ = true; }
  int64_t ClientVersion() const { return client_version_; }
  bool Encrypted() const { return encrypted_; }
  const std::string& ClientAddress() const { return client_address_; }
  const std::string& ClientProcess() const { return client_process_; }
  int32_t ClientThread() const { return client_thread_; }
  uint32_t ThreadId() const { return thread_id_; }
  uint8_t SessionLevel() const { return session_level_; }
  // The connection's cipher context, whether or not its messages are enciphered.
  TCryptoContext& CipherContext() { return *cipher_; }
  // Set by the connect and re-connect handlers.
  void SetClientParams(int64_t version, bool encrypted, const std::string& process, int32_t thread);

 private:
  TCryptoContext* ActiveCipher();

  TDataServer& server_;
  TTcpSocket& socket_;
  const std::atomic<bool>& terminated_;
  std::atomic<TServerSession*> session_{nullptr};
  std::atomic<bool> disconnected_{false};
  bool first_message_ = true;
  bool close_after_reply_ = false;
  int64_t client_version_ = 0;
  bool encrypted_ = false;
  std::string client_address_;
  std::string client_process_;
  int32_t client_thread_ = 0;
  uint32_t thread_id_ = 0;
  std::unique_ptr<TCryptoContext> cipher_;
  uint8_t session_level_ = 0;
  uint16_t request_code_ = 0;
  uint16_t status_ = 0;
  TRemoteMessage request_;
  TRemoteMessage reply_;
  TRemoteMessage saved_reply_;
  uint16_t saved_status_ = 0;
};

}  // namespace tavrix
