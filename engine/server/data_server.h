// TDataServer: the database server of a server engine. It owns the main and administration
// listeners, the configuration, the main sessions with their counts, the dead-session sweep
// timer and the scheduled events, and writes the server log through the engine's log events.
//
// Lock order: the session lock, then the configuration's lock, then the log lock; the log lock
// is never held while anything else is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_server.h"
#include "engine/core/remote_message.h"
#include "engine/os/sync.h"
#include "engine/os/thread_timer.h"
#include "engine/server/admin_session.h"
#include "engine/server/configuration.h"
#include "engine/server/event_scheduler.h"
#include "engine/server/server_listener.h"
#include "engine/server/server_log.h"
#include "engine/server/server_log_record.h"
#include "engine/server/server_session.h"

namespace tavrix {

class TBaseThread;

// The configuration file name the server uses for `name`: "tvxsrvr.scf" for none; a name with
// the extension ".scf" in any case gets it in lower case; any other gets ".scf" appended.
std::string ServerConfigFileName(const std::string& name);

class TDataServer : public TEngineServer, public TServerLog {
 public:
  // Makes the connection thread of an accepted main-port connection.
  using TThreadFactory =
      std::function<std::unique_ptr<TBaseThread>(TDataServer&, TTcpSocket&, const std::atomic<bool>&)>;

  // Loads the configuration and starts the timers; the listeners stay stopped.
  TDataServer(TDataEngine& engine, const TEngineActivation& settings);
  ~TDataServer() override;

  // ---- listeners (a failure is logged and raised) ----
  void StartServer() override;
  void StopServer();
  void StartAdminServer() override;
  void StopAdminServer();
  // The bound ports (the chosen ones when 0 was configured); 0 while stopped.
  int MainPort() const { return main_listener_.Port(); }
  int AdminPort() const { return admin_listener_.Port(); }
  // For hosts and tests that serve more than the built-in requests; set before StartServer.
  void SetMainThreadFactory(TThreadFactory factory) { main_factory_ = std::move(factory); }

  // ---- log ----
  void Log(uint8_t kind, uint8_t category, const std::string& text) override;
  void Log(TLogEntry entry);
  int32_t GetLogCount();
  void GetLogRecord(int32_t number, TServerLogRecord& record);

  // ---- state ----
  TDataEngine& Engine() { return engine_; }
  TConfiguration& Configuration() { return *configuration_; }
  bool EncryptedOnly() const { return encrypted_only_; }
  // A copy of the server's cipher context for one connection.
  std::unique_ptr<TCryptoContext> CopyCipherContext() const;
  // Largest message (total, and plain after inflating) accepted from a client.
  int32_t MaxMessageSize() const { return max_message_size_.load(); }
  void SetMaxMessageSize(int32_t size) { max_message_size_ = size; }
  int64_t UpTimeSeconds() const;
  int64_t MemoryUsage() const { return 0; }
  bool Stopped() const { return stopped_.load(); }
  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  const std::string& MainAddress() const { return main_address_; }
  const std::string& AdminAddress() const { return admin_address_; }
  // The dead-session sweep runs every `seconds` (at least one) from now on.
  void SetSweepInterval(uint16_t seconds);

  // ---- scheduled events ----
  TEventScheduler& Scheduler() { return *scheduler_; }
  // The clock of the event checks; empty for the local time.
  void SetEventClock(TEventScheduler::TClock clock);

  // ---- administration sessions ----
  TAdminSessions& AdminSessions() { return *admin_sessions_; }

  // ---- main sessions ----
  int32_t SessionCount();
  int32_t ConnectedSessionCount();
  bool CanAcceptConnection();
  void LockSessions() { session_lock_.lock(); }
  void UnlockSessions() { session_lock_.unlock(); }
  TServerSession* AddSession(TBaseThread& thread);
  // The session's user name, read under the session lock.
  std::string SessionUserName(const TServerSession* session);
  // Records the login of the session's user.
  void SetSessionUser(TServerSession* session, const std::string& user_name);
  // Re-attaches the session named by `handle` to the thread when the client's process text
  // (without regard to case) and thread number are the session's and `proof` is made with the
  // secret the session's login handed out, for an attempt number above the last accepted one
  // (checked before anything else is touched). A session still attached to another connection
  // has that connection closed and sets `busy`: ask again.
  TServerSession* ReconnectSession(TBaseThread& thread, uint32_t handle, const TSecretText& proof, bool& busy);
  struct TSessionInfo {
    TServerSession* Session = nullptr;
    uint32_t Id = 0;
    TDateTime Created = 0, LastAccess = 0;
    std::string UserName, Address, LastAddress;
    bool Encrypted = false;
  };
  // Session `number` (1-based, in order of creation); false outside 1..SessionCount.
  bool GetSessionInfo(int32_t number, TSessionInfo& info);
  bool DisconnectSession(TServerSession* session);
  bool RemoveSession(TServerSession* session);
  void FreeAllSessions();
  // For administrators, by session identifier; false for an unknown one. Closing a session's
  // connection leaves its end to the connection thread, and a removed session that is still
  // connected is freed when its connection thread lets it go, so a request under way keeps
  // what it uses.
  bool CloseSessionConnection(uint32_t id);
  bool RemoveSessionById(uint32_t id);
  void SweepDeadSessions();
  bool IsSessionLive(const TServerSession* session);

 private:
  void StartListener(TBindServerSocket& listener, const std::string& address, int port, int cache,
                     const std::string& what);
  void StopListener(TBindServerSocket& listener, const std::string& address, int port, const std::string& what);
  void ServeMain(TTcpSocket& socket, const std::atomic<bool>& stop);
  void ServeAdmin(TTcpSocket& socket, const std::atomic<bool>& stop);
  void WarnAboutDefaultPasswords();
  void FreeSession(std::unique_ptr<TServerSession>& session);

  TDataEngine& engine_;
  std::string name_, description_;
  std::string main_address_, admin_address_;
  int main_port_ = 0, admin_port_ = 0;
  int main_cache_ = 0, admin_cache_ = 0;
  bool encrypted_only_ = false;
  std::unique_ptr<TCryptoContext> cipher_;
  std::atomic<int32_t> max_message_size_{kDefaultMaxMessageSize};
  std::atomic<bool> stopped_{true};
  std::atomic<double> start_time_{0};
  TThreadFactory main_factory_;

  TCriticalSection session_lock_;
  std::vector<std::unique_ptr<TServerSession>> sessions_;
  // Removed while their connection thread still ran; freed when the thread lets them go.
  std::vector<std::unique_ptr<TServerSession>> retired_;
  int32_t session_count_ = 0;
  int32_t connected_count_ = 0;
  THandleTable session_handles_;
  std::unique_ptr<TAdminSessions> admin_sessions_ = std::make_unique<TAdminSessions>();
  std::mutex event_clock_lock_;
  TEventScheduler::TClock event_clock_;
  std::mutex log_lock_;

  std::unique_ptr<TConfiguration> configuration_;
  std::unique_ptr<TEventScheduler> scheduler_;
  std::unique_ptr<TThreadTimer> sweep_timer_;
  // Last members: destroyed first, so no connection runs while the rest goes.
  TBindServerSocket main_listener_;
  TBindServerSocket admin_listener_;
};

// Registers TDataServer as the server that a server engine creates at activation.
void RegisterDataServer();

}  // namespace tavrix
