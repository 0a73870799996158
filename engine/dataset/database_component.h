// TTavrixDatabase: a database for the datasets of one session: a folder (Directory), the
// in-memory database ("Memory"), or a database on a server (RemoteDatabase). Opening
// it opens the engine's database directory through its session; the component then runs
// transactions over the database's tables and backs its tables up and restores them.
//
// Names: DatabaseName is what datasets refer to; it may not be a path unless the session
// made the database for a path (temporary). '\' in names and folders is read as '/'.
// Settings that name the database refuse a change while it is open ("Cannot perform this
// operation on an open database").
//
// Main thread, except databases the engine makes for triggers (on the engine's thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/dataset/base/connection.h"
#include "engine/dataset/base/string_list.h"
#include "engine/lib/dates.h"

namespace tavrix {

class TTavrixParams;
class TTavrixQuery;
class TTavrixSession;
class TDataDirectory;

class TTavrixDatabase : public TCustomConnection {
 public:
  // Joins the auto-session among the owner's components, else the owner when it is a
  // session, else the default session.
  explicit TTavrixDatabase(TComponent* owner = nullptr);
  ~TTavrixDatabase() override;

  using TSteppedProgressEvent = std::function<void(TTavrixDatabase&, const std::string& step, uint16_t percent)>;
  using TLogEvent = std::function<void(TTavrixDatabase&, const std::string& message)>;

  std::string_view EngineVersion() const;

  // ---- naming ----
  const std::string& DatabaseName() const { return database_name_; }
  // "Database name '%s' is not valid" for a path (outside temporary databases); "Database
  // name '%s' already exists" for another database of the session with that name.
  void SetDatabaseName(std::string_view name);
  const std::string& Directory() const { return directory_; }
  // Stored without a trailing delimiter.
  void SetDirectory(std::string_view folder);
  const std::string& RemoteDatabase() const { return remote_database_; }
  // Stored without leading and trailing delimiters.
  void SetRemoteDatabase(std::string_view name);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);
  TTavrixSession* Session() const { return session_; }
  bool KeepConnection() const { return keep_connection_; }
  // Turning it off while nothing uses the database closes it.
  void SetKeepConnection(bool on);
  bool KeepTablesOpen() const { return keep_tables_open_; }
  void SetKeepTablesOpen(bool on);

  // ---- state ----
  TDataDirectory* EngineDirectory() const { return directory_object_; }
  bool Temporary() const { return temporary_; }
  void MarkTemporary() { temporary_ = true; }
  bool Attached() const { return attached_; }
  int UseCount() const { return use_count_; }
  // True while closing (its datasets are being disconnected).
  bool Closing() const { return closing_; }
  void AddUse() { ++use_count_; }
  void ReleaseUse() {
    if (use_count_ > 0) --use_count_;
  }
  // "Cannot perform this operation on a closed database" / "... on an open database".
  void CheckOpen() const;
  void CheckInactive() const;

  // ---- transactions ----
  // Over the listed tables, or every table of the database without a list; "Database '%s'
  // already has an active transaction" when one runs.
  virtual void StartTransaction(const TStringList* tables = nullptr);
  // "Database '%s' has no active transaction" without one; `force_flush` also flushes the
  // operating system's buffers.
  virtual void Commit(bool force_flush);
  virtual void Rollback();
  bool InTransaction() const;

  // ---- backup and restore: the engine's answer; failures are logged, not raised ----
  // Progress and log lines reach the events only when they are assigned, for the call only.
  bool Backup(const std::string& backup_name, const std::string& description, uint8_t compression,
              const TStringList& tables);
  bool GetBackupInfo(const std::string& backup_name, std::string& description, TDateTime& backup_time,
                     TStringList& tables);
  bool Restore(const std::string& backup_name, const TStringList& tables);
  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;

  // Opens the database and runs the SQL text (a script of several statements too) through
  // `query`, or a query of its own; the rows affected, summed over the statements. `params`
  // are copied into the query's parameters.
  int Execute(std::string_view sql, const TTavrixParams* params = nullptr, TTavrixQuery* query = nullptr);

  // Disconnects every dataset of the database, last first.
  void CloseDataSets();
  // Binds to an open engine directory (trigger calls); closing only forgets it.
  void AttachDirectory(TDataDirectory& directory);
  // Finds the session named by SessionName and joins it; with `activate` an unknown name
  // raises and the session is started, without it an unknown name changes nothing.
  void BindSession(bool activate);
  // The session is going away: close and fall back to the default session.
  void SessionRemoved();

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return directory_object_ != nullptr; }
  void Loaded() override;

 private:
  void CheckDuplicateName(const std::string& name);
  void JoinSession(TTavrixSession* session);
  template <class TWork>
  bool WithMaintenanceCallbacks(const TSteppedProgressEvent& progress, const TLogEvent& log, TWork work);

  TTavrixSession* session_ = nullptr;
  TDataDirectory* directory_object_ = nullptr;
  std::string database_name_;
  std::string directory_;
  std::string remote_database_;
  std::string session_name_;
  bool keep_connection_ = true;
  bool keep_tables_open_ = false;
  bool temporary_ = false;
  bool attached_ = false;
  bool closing_ = false;
  int use_count_ = 0;
};

}  // namespace tavrix
