// TConfiguration: the database server's persistent configuration: which client addresses may
// connect, the server-wide limits, the temporary directory, the server's users, the databases
// and server procedures it publishes with each user's rights, and the scheduled events.
//
// One reentrant lock guards everything; every public operation holds it for its whole run, so
// any server thread may call any of them. Names of users, databases, procedures and events,
// and the user entries of databases and procedures, are found without regard to case.
//
// Every change is written to the configuration file at once (configuration_file.cpp). A change
// whose save fails stays in memory and the operation raises the save's engine error, so the
// caller can tell the administrator that it did not reach the disk. A text longer than the
// file keeps (255 bytes) is refused with engine error 11308 before anything changes.
//
// The engine and the log must outlive the configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/secret_text.h"
#include "engine/os/sync.h"
#include "engine/server/config_items.h"
#include "engine/server/server_log.h"

namespace tavrix {

// Default password of the built-in administrator that a configuration without a file gets.
// Only a default: the server may set another (SetDefaultAdminPassword).
inline constexpr std::string_view kDefaultAdminPassword = kDefaultServerAdminPassword;
inline constexpr std::string_view kDefaultAdminName = "Admin";

// Default of the most connected main-server sessions at one time.
inline constexpr uint16_t kDefaultMaxConnections = 1024;

// The server-wide values that GetConfig and ModifyConfig pass.
struct TServerSettings {
  bool LoginsRefused = false;
  uint16_t MaxConnections = kDefaultMaxConnections;
  uint16_t ReceiveWait = 300;         // seconds
  uint16_t SweepInterval = 30;        // seconds
  uint16_t DeadSessionExpiry = 43200; // seconds; 0 = never by age
  uint16_t MaxDeadSessions = 64;
  std::string TempDirectory;
  std::vector<std::string> AllowedAddresses;  // patterns, in entry order
  std::vector<std::string> BlockedAddresses;
};

// Everything GetEvent reports of one event.
struct TEventState {
  TEventSchedule Schedule;
  TDateTime LastRun = 0;
  bool Running = false;
};

class TConfiguration {
 public:
  // The numeric defaults and the system temporary directory, every list empty, the key made
  // from the engine's configuration password setting. `log` may be null.
  TConfiguration(TDataEngine& engine, TServerLog* log);
  // Takes the lock while the items are freed.
  ~TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // ---- set up by the server before Load ----
  void SetFileName(const std::string& file_name);
  std::string FileName() const;
  // The file name with its ".scf" extension replaced by (or, for another extension, followed by) ".scb".
  std::string BackupFileName() const;
  // A password equal to the current one without regard to case changes nothing; otherwise it
  // becomes the key (MD5 digest, then the engine's cipher context). An empty one is ignored.
  void SetPassword(const TSecretText& password);
  void SetDefaultAdminPassword(const TSecretText& password);

  // ---- the file ----
  // Reads the file. Only a missing file (in a folder that exists) gives the defaults. A file
  // that cannot be reached or read (a folder at its name, a link that leads nowhere, a folder
  // that may not be searched) or understood (damaged, an older layout, or a wrong
  // configuration password) gives a configuration with no
  // addresses and no users, so nobody can connect; the reason is logged and LoadFailed()
  // answers true until a load succeeds. The modified flag ends cleared.
  void Load();
  bool LoadFailed() const;
  // The built-in defaults: every address allowed and the administrator "Admin".
  void SetDefaults();
  // Writes the file when modified and clears the flag; false (and a log line) when it failed
  // or was refused. After a failed load nothing is written, so the unread file and its backup
  // stay as found.
  bool Save();
  bool Modified() const;
  // Creates the temporary directory with its parents; falls back to the system's on failure.
  void EnsureTempDirectory();

  // ---- addresses, logins, connection counts ----
  // True when an allowed pattern matches and no blocked one does; an empty allowed list
  // refuses every address.
  bool IsAddressAllowed(const std::string& address) const;
  bool CheckUserPassword(const std::string& user_name, const TSecretText& password) const;
  bool AddUserConnection(const std::string& user_name);
  void ReleaseUserConnection(const std::string& user_name);
  bool IsAdminUser(const std::string& user_name) const;
  // True while the built-in administrator still has the published built-in password
  // (kDefaultAdminPassword), whatever the default set for this server.
  bool HasBuiltInPassword(const std::string& user_name) const;

  // ---- listings: names appended in sorted order ----
  void GetUserNames(std::vector<std::string>& names) const;
  void GetEventNames(std::vector<std::string>& names) const;
  // With `filter`, only the items on which the user is an administrator or has right 0.
  void GetDatabaseNames(const std::string& user_name, bool filter, std::vector<std::string>& names) const;
  void GetProcedureNames(const std::string& user_name, bool filter, std::vector<std::string>& names) const;
  bool GetDatabaseUserNames(const std::string& database, std::vector<std::string>& names) const;
  bool GetProcedureUserNames(const std::string& procedure, std::vector<std::string>& names) const;

  // ---- rights ----
  static TRightsSet AllRights();
  // The database's directory, with '/' delimiters, made absolute against the current folder;
  // false when the database is unknown or the user neither administers nor may read it.
  bool GetDatabaseDirectory(const std::string& database, const std::string& user_name, std::string& directory) const;
  TRightsSet GetUserDatabaseRights(const std::string& database, const std::string& user_name) const;
  bool GetUserProcedureRights(const std::string& procedure, const std::string& user_name) const;

  // ---- users ----
  bool AddUser(const std::string& name, const TSecretText& password, const std::string& description,
               bool administrator, uint16_t max_connections);
  bool ModifyUser(const std::string& name, const TSecretText& password, const std::string& description,
                  bool administrator, uint16_t max_connections);
  bool SetUserPassword(const std::string& name, const TSecretText& password);
  // Entries of that name in databases and procedures stay.
  bool DeleteUser(const std::string& name);
  bool GetUser(const std::string& name, TSecretText& password, std::string& description, bool& administrator,
               uint16_t& max_connections) const;

  // ---- databases: directories stored with '\', as the file keeps them ----
  // A non-empty directory must exist or be created (with its parents); when it cannot be,
  // `directory_failed` is set and false returned.
  bool AddDatabase(const std::string& name, const std::string& description, const std::string& directory,
                   bool& directory_failed);
  bool ModifyDatabase(const std::string& name, const std::string& description, const std::string& directory,
                      bool& directory_failed);
  bool DeleteDatabase(const std::string& name);
  bool GetDatabase(const std::string& name, std::string& description, std::string& directory) const;
  bool AddDatabaseUser(const std::string& database, const std::string& user_name, TRightsSet rights);
  bool ModifyDatabaseUser(const std::string& database, const std::string& user_name, TRightsSet rights);
  bool DeleteDatabaseUser(const std::string& database, const std::string& user_name);
  bool GetDatabaseUser(const std::string& database, const std::string& user_name, TRightsSet& rights) const;

  // ---- procedures ----
  bool AddProcedure(const std::string& name, const std::string& description);
  bool ModifyProcedure(const std::string& name, const std::string& description);
  bool DeleteProcedure(const std::string& name);
  bool GetProcedure(const std::string& name, std::string& description) const;
  bool AddProcedureUser(const std::string& procedure, const std::string& user_name, TRightsSet rights);
  bool ModifyProcedureUser(const std::string& procedure, const std::string& user_name, TRightsSet rights);
  bool DeleteProcedureUser(const std::string& procedure, const std::string& user_name);
  bool GetProcedureUser(const std::string& procedure, const std::string& user_name, TRightsSet& rights) const;

  // ---- scheduled events ----
  bool AddEvent(const std::string& name, const TEventSchedule& schedule);
  // Keeps the last run.
  bool ModifyEvent(const std::string& name, const TEventSchedule& schedule);
  bool DeleteEvent(const std::string& name);
  bool GetEvent(const std::string& name, TEventState& state) const;
  // Sets the running flag; setting it also fixes the pending run for `now` (event_schedule.h).
  // Not saved.
  bool SetEventRunState(const std::string& name, bool running, TDateTime now);
  // Sets the running flag when the event is idle and `due` says it is due at `now`, in one
  // step under the lock; true when this call set it.
  bool TryStartEventRun(const std::string& name, TDateTime now, bool (*due)(const TConfigEvent&, TDateTime));
  // Last run := pending run, saved.
  bool CommitEventRun(const std::string& name);

  // ---- server-wide values ----
  void GetConfig(TServerSettings& settings) const;
  // Stores them all (the temporary directory unchecked) and saves.
  void ModifyConfig(const TServerSettings& settings);

  // The lock, for a caller that needs several operations as one step.
  TCriticalSection& Lock() const { return lock_; }

 private:
  using TGuard = std::lock_guard<TCriticalSection>;
  // Marks the change and writes the file; a failed write raises after logging.
  void SaveChange();
  // Writes the file and clears the modified flag, or logs and raises.
  void SaveOrRaise();
  // Builds the file's bytes and puts them in place, backup first; raises on failure.
  void WriteFile();
  // Takes the configuration from the file's bytes; raises without a change when they are damaged.
  void ReadFile(const std::vector<uint8_t>& bytes);
  void ClearItems();
  void LogLine(uint8_t kind, const std::string& text) const;
  bool MayReadDatabase(const TConfigDatabase& database, const std::string& user_name) const;
  const TConfigUser* FindUser(const std::string& name) const;

  TDataEngine& engine_;
  TServerLog* log_;
  mutable TCriticalSection lock_;

  TSecretText password_;
  std::unique_ptr<TCryptoContext> cipher_;
  TSecretText default_admin_password_{kDefaultAdminPassword};
  std::string file_name_;
  bool load_failed_ = false;
  bool modified_ = false;

  TServerSettings settings_;
  TNamedList<TConfigUser> users_;
  TNamedList<TConfigDatabase> databases_;
  TNamedList<TConfigProcedure> procedures_;
  TNamedList<TConfigEvent> events_;
};

}  // namespace tavrix
