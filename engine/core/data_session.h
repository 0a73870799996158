// TDataSession: one engine session, made and freed only through the engine's session list
// (TDataEngine::CreateSession / FreeSession). It owns its open databases, the settings that
// govern how their tables are locked, written and shown, and the table passwords the
// application gave. Used by one thread at a time.
//
// Passwords are never freed while the session lives: an open table keeps the cipher context
// of the password that opened it, so a removed password moves to a second list and comes
// back as the same object when its text is added again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_password.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/secret_text.h"

namespace tavrix {

class TDataEngine;
class TDataDirectory;
class TRemoteConnection;
struct TRemoteSettings;
struct TRemoteTrace;

// Callbacks of a session, each called with its owner first and only when set.
// The password callback: true when a password may have been added and opening should retry.
using TPasswordRoutine = bool(void* owner);
// Maps a database name to its folder (a server's clients open databases by name).
using TDatabaseDirectoryRoutine = void(void* owner, const std::string& database_name, std::string& folder);
using TDatabaseRightsRoutine = void(void* owner, const std::string& database_name, uint32_t& rights);
// Raises when the right is missing.
using TRightCheckRoutine = void(void* owner, TDataDirectory* database, int32_t right);
// A server procedure's progress: the status text and percent; set `abort` to ask it to stop.
using TProcedureProgressRoutine = void(void* owner, const std::string& text, int32_t percent, bool& abort);

enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// What a remote session asks its maker while it connects and works.
struct TRemoteSessionEvents {
  // Credentials are missing or were refused: may fill both; false gives up.
  std::function<bool(std::string& user, TSecretText& password)> Login;
  std::function<void(bool& keep_waiting)> Timeout;
  std::function<void(int32_t bytes, uint16_t percent)> SendProgress;
  std::function<void(int32_t bytes, uint16_t percent)> ReceiveProgress;
  std::function<void(const std::string& text, uint16_t percent, bool& go_on)> ProcedureProgress;
  std::function<void(const TRemoteTrace& trace)> Trace;
};

class TDataSession : public TEventHandlerFlag {
 public:
  // `engine` must outlive the session.
  explicit TDataSession(TDataEngine& engine);
  // Frees every open database, first to last.
  ~TDataSession() override;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const { return engine_; }
  bool IsRemote() const { return remote_; }
  // The name its maker gives it (the session component's name and a number of that
  // component); what components made for it inside the engine's handlers are called.
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& name) { session_name_ = name; }

  // ---- settings ----
  uint16_t ProgressSteps() const { return progress_steps_; }
  void SetProgressSteps(uint16_t steps) { Change(progress_steps_, steps); }
  // 100 div the steps; 100 when there are none.
  uint16_t GetProgressStepPercent() const;
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool force) { Change(force_buffer_flush_, force); }
  bool StrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool strict) { Change(strict_change_detection_, strict); }
  // Retries of record locks, table locks and semaphores, and the milliseconds between them:
  // 15 and 100, so a record lock gives up after 16 attempts.
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t count) { Change(lock_retry_count_, count); }
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t milliseconds) { Change(lock_wait_time_, milliseconds); }
  TLockProtocol LockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol protocol) { Change(lock_protocol_, protocol); }
  // The auto-increment value a record stored through this session last raised a table to.
  uint32_t LastAutoIncValue() const { return last_auto_inc_; }
  void SetLastAutoIncValue(uint32_t value) { last_auto_inc_ = value; }

  // The private folder (temporary tables) with a trailing delimiter: the system's temporary
  // folder at first, the current folder once cleared.
  std::string GetPrivateDir() const;
  // Where unnamed scratch files go (a transaction's spill, a build's sorted runs): the private
  // folder, or the system's temporary folder (TMPDIR, else /tmp) once the private one is
  // cleared, never the current folder.
  std::string GetScratchDir() const;
  // Empty text clears it; otherwise trimmed and given a trailing delimiter.
  void SetPrivateDir(const std::string& folder);

  // ---- passwords ----
  // Nothing for an empty text or one already in force; a removed password with the text
  // comes back. A failing cipher set-up adds nothing and passes.
  void AddPassword(const std::string& text);
  void RemovePassword(const std::string& text);
  void RemoveAllPasswords();
  bool HasPassword(const std::string& text) const { return FindPassword(text) != nullptr; }
  TDataPassword* FindPassword(const std::string& text) const;
  // The first password in force that the check value fits.
  TDataPassword* FindPasswordDigest(const TMD5Digest& check_value) const;
  // Takes the first removed password with the text out of the removed list.
  std::unique_ptr<TDataPassword> TakeRemovedPassword(const std::string& text);
  void FreeRemovedPasswords() { removed_passwords_.clear(); }
  size_t PasswordCount() const { return passwords_.size(); }
  size_t RemovedPasswordCount() const { return removed_passwords_.size(); }
  // Asks the password callback; false without one.
  bool AskPassword();

  // ---- databases ----
  // A database by name and folder: an open one with the same folder (and, with
  // `match_name`, the same name) gains a use; otherwise a new one is opened with its lock
  // file. "Memory" is the in-memory database; an empty folder means the current one for
  // every other name.
  TDataDirectory* OpenDirectory(const std::string& database_name, const std::string& path, bool keep_tables_open,
                                bool client_side = false, bool match_name = false);
  // One use less; the last use frees the database.
  void CloseDirectory(TDataDirectory* database, bool closed_on_server = false);
  void FreeDirectories();
  size_t DirectoryCount() const { return databases_.size(); }
  TDataDirectory* Directory(size_t index) const { return databases_[index].get(); }

  // ---- remote (data_session_remote.cpp) ----
  // Makes the session remote: connects to the server, logs in and sends the settings above.
  // From then on databases are opened on the server by name, passwords live there, and a
  // changed setting is sent at once. Missing or refused credentials are asked of the login
  // event; the third refusal, or no credentials, raise 11287. Raises the connection's or the
  // server's refusal and stays local then. Only while no database is open.
  void StartRemote(const TRemoteSettings& settings, const std::string& user, const TSecretText& password,
                   const TRemoteSessionEvents& events = {});
  // Frees the databases, logs out and makes the session local again.
  void StopRemote() noexcept;
  // The connection while remote, else nullptr.
  TRemoteConnection* Connection() const { return connection_.get(); }
  // Request 40 with the settings.
  void SendSessionParams();

  // ---- callbacks ----
  void SetPasswordCallback(void* owner, TPasswordRoutine* routine);
  void SetDatabaseDirectoryCallback(void* owner, TDatabaseDirectoryRoutine* routine);
  void SetDatabaseRightsCallback(void* owner, TDatabaseRightsRoutine* routine);
  void SetRightCheckCallback(void* owner, TRightCheckRoutine* routine);
  void SetRemoteProcedureProgressCallback(void* owner, TProcedureProgressRoutine* routine);

  // ---- server procedures (data_session_procedures.cpp) ----
  // Runs the engine's server-procedure event for this session; `output` is empty without one.
  void RunServerProcedure(const std::string& procedure_name, const TProcedureParams& input, TProcedureParams& output);
  // Called by a running procedure: tells the procedure progress callback, which may set
  // `abort`; without a callback `abort` stays as it is.
  void SendProcedureProgress(const std::string& text, int32_t percent, bool& abort);

  // The folder of a database name, from the callback; false without one.
  bool ResolveDatabaseDirectory(const std::string& database_name, std::string& folder) const;
  bool GetDatabaseRights(const std::string& database_name, uint32_t& rights) const;
  void CheckDatabaseRight(TDataDirectory* database, int32_t right) const;
  // Entering an event handler keeps a copy of the password callback; leaving restores it.
  void SetInEventHandler(bool inside) override;
  // True on a server engine outside event handlers: databases are shown by name.
  bool UsesDatabaseNames() const;

 private:
  template <typename T>
  void Change(T& field, T value) {
    if (field == value) return;
    field = value;
    if (connection_) SendSessionParams();
  }
  TDataDirectory* OpenRemoteDirectory(const std::string& database_name, bool keep_tables_open, bool client_side);
  // Requests 80, 90 and 100.
  void SendPassword(uint16_t code, const std::string& text);

  TDataEngine& engine_;
  std::string session_name_;
  std::vector<std::unique_ptr<TDataDirectory>> databases_;
  std::string private_dir_;
  uint16_t progress_steps_ = 20;
  std::vector<std::unique_ptr<TDataPassword>> passwords_;
  std::vector<std::unique_ptr<TDataPassword>> removed_passwords_;
  bool force_buffer_flush_ = false;
  bool strict_change_detection_ = false;
  uint8_t lock_retry_count_ = 15;
  uint16_t lock_wait_time_ = 100;
  TLockProtocol lock_protocol_ = lpPessimistic;
  uint32_t last_auto_inc_ = 0;
  bool remote_ = false;
  THook<TPasswordRoutine> password_callback_;
  THook<TPasswordRoutine> saved_password_callback_;
  THook<TDatabaseDirectoryRoutine> database_directory_callback_;
  THook<TDatabaseRightsRoutine> database_rights_callback_;
  THook<TRightCheckRoutine> right_check_callback_;
  THook<TProcedureProgressRoutine> procedure_progress_callback_;
  std::unique_ptr<TRemoteConnection> connection_;
};

}  // namespace tavrix
