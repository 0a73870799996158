// TTavrixSession: the application's session, one engine session (TDataSession) with its lock
// and progress settings, table passwords and private folder, and the database components that
// belong to it. Datasets and databases find it by SessionName through the engine component.
// The library's start-up makes the default session "Default"; starting any other session
// starts the default one first.
//
// With AutoSessionName on, the session is named after the component ("DBSession_1" for a
// component DBSession that got number 0) and every dataset and database among its owner's
// components follows that name, also after a rename.
//
// Settings marked "session must be inactive" refuse a change while active ("Cannot perform
// this operation on an active session"); the others are stored and, while active, written
// into the engine session at once. A remote session connects to the database server and logs
// in when it starts (a failure leaves it inactive; nothing falls back to a local session), and
// its databases are opened there by name.
//
// Requires the engine component (the library's start-up). Main thread, except sessions the
// engine makes for engine-side sessions (triggers), used on the engine's calling thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/secret_text.h"
#include "engine/dataset/base/component.h"

namespace tavrix {

class TTavrixDatabase;
class TTavrixEngine;
class TTavrixParams;
class TDataDirectory;

enum class TSessionType : uint8_t { stLocal, stRemote };

class TTavrixSession : public TComponent {
 public:
  // "This auto-session already exists" when an owner's other session has AutoSessionName on.
  explicit TTavrixSession(TComponent* owner = nullptr);
  ~TTavrixSession() override;

  using TNotifyEvent = std::function<void(TTavrixSession&)>;
  // Continue starts false; true asks the engine to try the table again.
  using TPasswordEvent = std::function<void(TTavrixSession&, bool& continue_opening)>;
  // The password dialog of the programs: asks the user, adds the password through
  // AddPassword and answers whether to try again. Without one the answer is no.
  using TPasswordDialog = std::function<bool(TTavrixSession&)>;
  static void SetPasswordDialog(TPasswordDialog dialog);

  // ---- state ----
  bool Active() const { return engine_session_ != nullptr; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  std::string_view EngineVersion() const;
  // The engine session while active, else nullptr.
  TDataSession* EngineSession() const { return engine_session_; }
  // Made by the engine for an engine-side session; stopping only forgets it.
  bool Attached() const { return attached_; }

  // ---- naming ----
  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool on);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);
  void SetName(std::string_view name) override;

  // ---- settings passed at once ----
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool on);
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool on) { keep_connections_ = on; }
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t count);
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t milliseconds);
  TLockProtocol LockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol protocol);
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(std::string_view folder);
  uint16_t ProgressSteps() const { return progress_steps_; }
  // Above 100 ignored.
  void SetProgressSteps(uint16_t steps);
  bool StrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool on);

  // ---- remote settings (session must be inactive unless noted) ----
  TSessionType SessionType() const { return session_type_; }
  void SetSessionType(TSessionType type);
  bool RemoteEncryption() const { return remote_encryption_; }
  void SetRemoteEncryption(bool on);
  const TSecretText& RemoteEncryptionPassword() const { return remote_encryption_password_; }
  void SetRemoteEncryptionPassword(const TSecretText& password);
  uint8_t RemoteCompression() const { return remote_compression_; }
  void SetRemoteCompression(uint8_t level) { remote_compression_ = level; }  // passed at once
  const std::string& RemoteHost() const { return remote_host_; }
  void SetRemoteHost(std::string_view host);
  const std::string& RemoteAddress() const { return remote_address_; }
  void SetRemoteAddress(std::string_view address);
  int32_t RemotePort() const { return remote_port_; }
  void SetRemotePort(int32_t port);
  const std::string& RemoteService() const { return remote_service_; }
  void SetRemoteService(std::string_view service);
  bool RemoteTrace() const { return remote_trace_; }
  void SetRemoteTrace(bool on) { remote_trace_ = on; }  // passed at once
  const std::string& RemoteUser() const { return remote_user_; }
  void SetRemoteUser(std::string_view user);
  const TSecretText& RemotePassword() const { return remote_password_; }
  void SetRemotePassword(const TSecretText& password);
  uint16_t RemoteTimeout() const { return remote_timeout_; }
  // Below 60 seconds become 60.
  void SetRemoteTimeout(uint16_t seconds) { remote_timeout_ = std::max<uint16_t>(seconds, 60); }
  bool RemotePing() const { return remote_ping_; }
  void SetRemotePing(bool on) { remote_ping_ = on; }
  uint16_t RemotePingInterval() const { return remote_ping_interval_; }
  // Below 30 seconds become 30.
  void SetRemotePingInterval(uint16_t seconds) { remote_ping_interval_ = std::max<uint16_t>(seconds, 30); }

  TPasswordEvent OnPassword;
  TNotifyEvent OnStartup, OnShutdown;
  // Remote sessions. Login: asked when RemoteUser or RemotePassword is missing or was refused
  // (at most three refusals); may fill both; set `go_on` false to give up.
  using TRemoteLoginEvent = std::function<void(TTavrixSession&, std::string& user, TSecretText& password, bool& go_on)>;
  using TRemoteTimeoutEvent = std::function<void(TTavrixSession&, bool& stay_connected)>;
  using TRemoteProgressEvent = std::function<void(TTavrixSession&, int32_t bytes, uint16_t percent)>;
  using TRemoteTraceEvent = std::function<void(TTavrixSession&, const TRemoteTrace& trace)>;
  using TProcedureProgressEvent =
      std::function<void(TTavrixSession&, const std::string& status, uint16_t percent, bool& abort)>;
  TRemoteLoginEvent OnRemoteLogin;
  TRemoteTimeoutEvent OnRemoteTimeout;
  TRemoteProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
  TRemoteTraceEvent OnRemoteTrace;
  TProcedureProgressEvent OnRemoteProcedureProgress;

  // ---- server procedures ----
  // Runs a procedure of the server (a remote session only, started here): `input` goes to it,
  // `output` is replaced by what it answers. Its progress reaches OnRemoteProcedureProgress.
  void RunServerProcedure(std::string_view name, const TTavrixParams& input, TTavrixParams& output);

  // ---- databases ----
  // Starts the session and returns the database of that name, opened, with one use more:
  // an existing database component, or a temporary one made here (a path name becomes its
  // Directory) that is freed again when opening fails.
  TTavrixDatabase& OpenDatabase(std::string_view name);
  // One use less; at no use and without KeepConnection the database closes (a temporary
  // one is freed).
  void CloseDatabase(TTavrixDatabase& database);
  // The first database of that name without case (a database without a name only when
  // temporary), nullptr when none.
  TTavrixDatabase* FindDatabase(std::string_view name) const;
  // Frees a temporary database made here (closes any other).
  void FreeTemporaryDatabase(TTavrixDatabase& database);
  void AddDatabase(TTavrixDatabase* database);
  void RemoveDatabase(TTavrixDatabase* database);
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TTavrixDatabase* Databases(int index) const { return databases_.at(static_cast<size_t>(index)); }

  // ---- passwords: "Cannot perform this operation on an inactive session" while inactive ----
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  // The engine session's question when a table needs a password: OnPassword, else the
  // installed dialog on a client engine, else no.
  bool AskPassword();

  // ---- engine-side sessions ----
  // Binds to an existing engine session, marks this session attached and active, and copies
  // the engine session's name and settings.
  void AttachEngineSession(TDataSession& session);
  // The database component of an engine directory of an attached session, made once.
  TTavrixDatabase& AttachedDatabase(TDataDirectory& directory);
  // The engine component is going away: forget the engine session without freeing it.
  void DetachFromEngine();

  // "Cannot perform this operation on an active session" / "... on an inactive session".
  void CheckInactive() const;
  void CheckActive() const;

 protected:
  void Loaded() override;

 private:
  void Start();
  void Stop();
  void WriteSettings();
  void MakeAutoSessionName();
  void ApplyAutoSessionName();
  static bool PasswordHook(void* owner);
  // Connects the engine session to the server and logs in with RemoteUser and RemotePassword.
  void StartRemote();
  template <class T>
  void SetInactiveSetting(T& field, const T& value);
  template <class T>
  void SetLiveSetting(T& field, const T& value);

  TTavrixEngine* engine_component_ = nullptr;
  // Unique to this component for the life of the process; its engine sessions are named
  // SessionName, "_" and this number.
  const uint64_t instance_number_;
  TDataSession* engine_session_ = nullptr;
  bool attached_ = false;
  bool loaded_active_ = false;
  bool making_auto_name_ = false;
  bool auto_session_name_ = false;
  int auto_session_number_ = -1;
  std::string session_name_;
  bool force_buffer_flush_ = false;
  bool keep_connections_ = true;
  uint8_t lock_retry_count_ = 15;
  uint16_t lock_wait_time_ = 100;
  TLockProtocol lock_protocol_ = lpPessimistic;
  std::string private_dir_;
  uint16_t progress_steps_ = 20;
  bool strict_change_detection_ = false;
  TSessionType session_type_ = TSessionType::stLocal;
  bool remote_encryption_ = false;
  TSecretText remote_encryption_password_{"quarnbeltox"};
  uint8_t remote_compression_ = 0;
  std::string remote_host_;
  std::string remote_address_ = "127.0.0.1";
  int32_t remote_port_ = 12005;
  std::string remote_service_;
  bool remote_trace_ = false;
  std::string remote_user_;
  TSecretText remote_password_;
  uint16_t remote_timeout_ = 300;
  bool remote_ping_ = false;
  uint16_t remote_ping_interval_ = 60;

  std::vector<TTavrixDatabase*> databases_;
  std::vector<std::unique_ptr<TTavrixDatabase>> temporaries_;
};

}  // namespace tavrix
