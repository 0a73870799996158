// TDataDirectory: one open database of a session, a folder whose tables are the files with
// the data extension in it, or the in-memory database ("Memory"). Everything that works on
// tables goes through it: it keeps one shared TDataTable per table in use, creates, renames
// and deletes tables' files, runs transactions over all or some tables, and owns the
// database's lock file. A database whose lock file cannot be used is read-only.
//
// Made and freed by its session (OpenDirectory / CloseDirectory); used by the session's
// thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/lock_file.h"
#include "engine/lib/dates.h"

namespace tavrix {

class TDataSession;
class TStagedFiles;
struct TBackupStreams;
struct TRemoteBackupCallbacks;

// What a database keeps of the cursors and SQL statements made on it. It frees those still
// registered when it is freed (each removes itself while being freed), and on a server points
// their callbacks at the serving thread.
class TDirectoryCursor {
 public:
  virtual ~TDirectoryCursor() = default;
  virtual void SetCallbackOwner(void* owner) = 0;
};

class TDirectoryStatement {
 public:
  virtual ~TDirectoryStatement() = default;
  virtual void RetargetCallbacks(void* new_owner) = 0;
};

// Backup and restore report through these (owner first).
using TDirectoryProgressRoutine = void(void* owner, const std::string& text, int32_t percent);
using TDirectoryLogRoutine = void(void* owner, const std::string& text);

class TDataDirectory : public TLockFileDirectory {
 public:
  // `folder` has its trailing delimiter (empty for the in-memory database without a path).
  // Opens the lock file.
  TDataDirectory(TDataSession& session, const std::string& database_name, const std::string& folder);
  // Rolls back an open transaction, frees statements, cursors and tables.
  ~TDataDirectory() override;
  // Rolls back an open transaction and frees the statements made on this database.
  void FreeStatements();
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session() const { return session_; }
  TDataEngine& Engine() const override;
  const std::string& DatabaseName() const { return name_; }
  std::string GetPath() const override { return path_; }
  bool IsInMemory() const override;
  bool IsRemote() const;
  // The tables of the folder (files with the data extension), without extensions. An empty
  // data file under a temporary table name is none: the claim on a work table's name that a
  // process killed before making the table left behind.
  void GetTableNames(std::vector<std::string>& names);
  // Every file with the data extension, without extensions, claims left behind too.
  void GetTableFileNames(std::vector<std::string>& names) override;
  // The database name on a server or with database names, else the folder without its
  // trailing delimiter: the database text of every error about this database.
  std::string GetNameOrPath() const override;
  [[noreturn]] void RaiseDatabaseError(uint16_t code, const std::string& table_name) const;

  bool ReadOnly() const { return read_only_; }
  TDataDirectoryLocks& Locks() { return locks_; }
  uint16_t GetProgressStepPercent() const;

  // The server's handle of the database on a remote session (0: a client-side database), and
  // the handles of its further opens there, one per use beyond the first: each close gives
  // the last one back.
  uint32_t RemoteHandle = 0;
  std::vector<uint32_t> FurtherRemoteHandles;
  // Set by the remote session with what the server answered at the open.
  void AdoptRemote(uint32_t handle, bool read_only) {
    RemoteHandle = handle;
    read_only_ = read_only;
  }
  // A database on the server (not a client-side one of a remote session).
  bool RemoteOnServer() const { return IsRemote() && RemoteHandle != 0; }
  int32_t UseCount = 0;
  bool KeepTablesOpen = false;
  // The client's rights on a server (bit n = right n); unused by local sessions.
  uint32_t Rights = 0;
  void AddUse() { ++UseCount; }
  void ReleaseUse() {
    if (UseCount > 0) --UseCount;
  }

  // ---- cursors and statements ----
  void AddCursor(TDirectoryCursor* cursor);
  void RemoveCursor(TDirectoryCursor* cursor);
  void AddStatement(TDirectoryStatement* statement);
  void RemoveStatement(TDirectoryStatement* statement);
  size_t CursorCount() const { return cursors_.size(); }
  size_t StatementCount() const { return statements_.size(); }
  void BindCallbacksToThread(void* thread);

  // ---- callbacks ----
  void SetProgressCallback(void* owner, TDirectoryProgressRoutine* routine);
  void SetLogCallback(void* owner, TDirectoryLogRoutine* routine);
  THook<TDirectoryLogRoutine> LogCallback() const { return log_callback_; }
  // Reports a copy's progress under the name of the table file copied: "NAME (data)",
  // "NAME (indexes)" or "NAME (BLOBs)"; a file of any other extension is not reported.
  void DoProgress(const std::string& file_name, int32_t percent);
  void DoLog(const std::string& text);

  // ---- backup and restore (data_directory_backup.cpp) ----
  // Each commits an active transaction first, logs its steps and reports the copies'
  // progress; every failure is logged and gives false, no error passes. The progress and log
  // flags ask a server to relay those lines; locally the callbacks set are used.
  //
  // Copies the tables named (in that order) into the backup file, plain (level 0) or
  // compressed (1..9), while no other session may write to the database. The file appears
  // only complete: an existing one is replaced at the end, and a failure leaves it as it was.
  bool Backup(const std::string& file_name, const std::string& description, uint8_t level,
              const std::vector<std::string>& table_names, bool progress_wanted, bool log_wanted);
  // The backup file's header; false when it cannot be read or is no backup file.
  bool GetBackupInfo(const std::string& file_name, std::string& description, std::vector<std::string>& table_names,
                     TDateTime& backup_time);
  // Puts back the tables of the backup that are named here (tables not in the backup are
  // ignored), while no other session may read or write the database. The tables are written
  // beside their files and moved into place together once the backup has been read to its
  // end, so a failure leaves every table as it was. A table open anywhere (in use here, or
  // open in another session or process) is refused with 11013.
  bool Restore(const std::string& file_name, const std::vector<std::string>& table_names, bool progress_wanted,
               bool log_wanted);
  // The error that the last backup or restore logged; null after a success.
  std::exception_ptr LastMaintenanceError() const { return last_maintenance_error_; }

  // ---- tables ----
  // Binary search by trimmed name without case; `index` is where the name would go.
  bool FindOpenTable(const std::string& name, size_t& index) const;
  TDataTable* FindOpenTable(const std::string& name) const;
  size_t OpenTableCount() const { return tables_.size(); }
  TDataTable& OpenTableAt(size_t index) const { return *tables_[index]; }
  // The shared table of `table_name`, opened or joined. 11013 when it is in use and either it
  // or this open is exclusive. A private open (`private_open`) counts no file user.
  TDataTable* OpenTable(const std::string& table_name, const std::string& display_name, bool exclusive,
                        bool temporary, bool in_statement, bool commit_allowed, bool private_open,
                        bool validate_headers);
  // One user less; the table is freed when nobody, no transaction and no keep-open setting
  // holds it. 11010 when it is not registered here.
  void CloseTable(TDataTable* table, bool close_temporary_unwritten, bool in_statement, bool commit_allowed,
                  bool private_open);
  // A new table with its files open exclusively (one file user); close it with CloseTable.
  TDataTable* CreateTable(const std::string& table_name, bool temporary, const TTableCreation& creation);
  // 11013 in a read-only database or while the table has users here; the OS refuses files
  // that another process has open.
  // `name_claimed`: `new_name` is held by an empty data file in `target` that the caller made,
  // which the move replaces (TDataTable::RenameFiles).
  void RenameTableFiles(const std::string& table_name, TDataDirectory& target, bool to_backup,
                        const std::string& new_name, bool name_claimed = false);
  void DeleteTable(const std::string& table_name);
  // `temporary`: a temporary table's name, which the engine makes (its files are looked for as
  // spelled and folded, without listing the folder).
  bool TableExists(const std::string& name, bool open_tables_only, bool temporary);
  // A table name no table of this database has yet, with the data extension. With `claim`, on
  // disk, the data file of a temporary table of the name is made empty before the name is
  // handed out, so that no other process or thread takes it before the caller creates the
  // table over it; a caller that creates none deletes the file. True when a file was made.
  bool GetTempTableName(std::string& name, bool claim = false);
  void CheckWritable(const std::string& table_name) const;
  void CloseIdleTables();

  // ---- transactions ----
  // With names: a transaction over those tables, their transaction bytes taken in lock-slot
  // order; without: over the whole database. Nothing when read-only or already active. A
  // failure leaves no table in a transaction and no transaction byte held.
  void StartTransaction(bool already_on_server, const std::vector<std::string>& table_names = {});
  // Writes every change. With `end_transaction` the transaction ends. When a table's write
  // fails, with or without `end_transaction`, the whole transaction is abandoned (the tables
  // not yet written drop their changes, so no later commit writes them) and the error passes.
  void Commit(bool flush, bool end_transaction, bool already_on_server = false);
  void Rollback(bool already_on_server = false);
  void CommitActiveTransaction();
  bool TransactionActive() const { return transaction_active_; }
  bool TransactionNamesTables() const { return transaction_names_tables_; }
  const std::vector<TDataTable*>& TransactionTables() const { return transaction_tables_; }

 private:
  std::unique_ptr<TDataTable> TakeTable(TDataTable* table);
  void InsertTable(std::unique_ptr<TDataTable> table);
  // Ends a transaction whose commit failed: the rest is rolled back, the locks released.
  void AbandonTransaction();
  void CloseFilesForMaintenance(TDataTable& table);
  // Backup and restore: the whole work under the error trap, and one restored table.
  void WriteBackup(const std::string& file_name, const std::string& description, uint8_t level,
                   const std::vector<std::string>& table_names);
  void ReadRestore(const std::string& file_name, const std::vector<std::string>& table_names);
  // Copies one table's files into the backup, adding each stream to `streams`.
  void BackupTable(TEngineFile& backup, const std::string& table_name, uint8_t level, TBackupStreams& streams);
  // Reads one table's files from the backup into staging files, adding each stream to
  // `streams`.
  void StageTable(TStagedFiles& staged, TEngineFile& backup, const std::string& table_name,
                  const std::string& data_name, uint32_t blob_fields, uint64_t data_size, TBackupStreams& streams);
  // 11308 for a database on a server: its tables are reached through remote cursors.
  void CheckLocalFiles(const std::string& table_name) const;
  bool TrapMaintenanceError(const std::string& what, const std::function<void()>& work);
  TRemoteBackupCallbacks RelayCallbacks(bool progress_wanted, bool log_wanted);

  TDataSession& session_;
  std::string name_;
  std::string path_;
  bool read_only_ = false;
  TDataDirectoryLocks locks_;
  std::vector<std::unique_ptr<TDataTable>> tables_;  // sorted by folded name
  std::vector<TDataTable*> transaction_tables_;      // by lock slot
  std::vector<TDirectoryCursor*> cursors_;
  std::vector<TDirectoryStatement*> statements_;
  bool transaction_active_ = false;
  bool transaction_names_tables_ = false;
  THook<TDirectoryProgressRoutine> progress_callback_;
  THook<TDirectoryLogRoutine> log_callback_;
  std::exception_ptr last_maintenance_error_;
};

}  // namespace tavrix
