/*
 * Connects a database component to an engine directory by way of a session. Setters store names
 * and paths, unchecked while the component loads; BindSession turns the session name into a joined
 * session, and DoConnect opens the directory through it. The directory pointer is the open state,
 * and transactions, backups and restores go through it. DoDisconnect closes the datasets first,
 * then has the session close the directory, unless it was attached from outside.
 */
#include "engine/dataset/database_component.h"

#include <memory>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/dataset/db_dataset.h"
#include "engine/dataset/engine_component.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/session_component.h"
#include "engine/lib/path_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// The session a new database joins: an auto-session among the owner's components, else the
// owner when it is a session, else the default session.
TTavrixSession* SessionForNewDatabase(TComponent* owner) {
  if (owner != nullptr) {
    for (int i = 0; i < owner->ComponentCount(); ++i)
      if (auto* session = dynamic_cast<TTavrixSession*>(owner->Components(i)); session && session->AutoSessionName())
        return session;
    if (auto* session = dynamic_cast<TTavrixSession*>(owner)) return session;
  }
  TTavrixEngine* engine = GetEngineComponent();
  return engine != nullptr ? engine->DefaultSession() : nullptr;
}

}  // namespace

TTavrixDatabase::TTavrixDatabase(TComponent* owner) : TCustomConnection(owner) {
  JoinSession(SessionForNewDatabase(owner));
}

// Close has to run here, while DoDisconnect still dispatches to this class. An exception leaving a
// destructor would end the program, so it is dropped. Leaving the session last keeps it from
// holding a pointer to a destroyed database.
TTavrixDatabase::~TTavrixDatabase() {
  MarkDestroying();
  try {
    Close();
  } catch (...) {
    // Going away regardless.
  }
  JoinSession(nullptr);
}

std::string_view TTavrixDatabase::EngineVersion() const { return kTavrixEngineVersion; }

// Moves the database from its old session's list to the new one's and takes over the new session's
// name. Joining null leaves session_name_ unchanged.
void TTavrixDatabase::JoinSession(TTavrixSession* session) {
  if (session == session_) return;
  if (session_ != nullptr) session_->RemoveDatabase(this);
  session_ = session;
  if (session_ != nullptr) {
    session_->AddDatabase(this);
    session_name_ = session_->SessionName();
  }
}

void TTavrixDatabase::CheckOpen() const {
  if (directory_object_ == nullptr) DatabaseError("Cannot perform this operation on a closed database", this);
}

void TTavrixDatabase::CheckInactive() const {
  if (directory_object_ != nullptr) DatabaseError("Cannot perform this operation on an open database", this);
}

// ---- naming ----

void TTavrixDatabase::SetDatabaseName(std::string_view name) {
  const std::string value = NormalizePathDelimiters(name);
  // While loading the value is stored unchecked; the duplicate check follows in Loaded, through
  // BindSession.
  if (IsLoading()) {
    database_name_ = value;
    return;
  }
  if (value == database_name_) return;
  CheckInactive();
  if (!temporary_ && HasPathComponents(value)) DatabaseErrorFmt("Database name '%s' is not valid", {value}, this);
  CheckDuplicateName(value);
  database_name_ = value;
}

void TTavrixDatabase::CheckDuplicateName(const std::string& name) {
  if (name.empty() || session_ == nullptr) return;
  // Case does not count in the comparison. A permanent database of that name, or a temporary one
  // in use, raises. After an idle temporary one is freed the walk ends, as the session's list may
  // have changed.
  for (int i = 0; i < session_->DatabaseCount(); ++i) {
    TTavrixDatabase* other = session_->Databases(i);
    if (other == this || CompareShortTextNoCase(other->DatabaseName(), name) != 0) continue;
    if (!other->Temporary() || other->UseCount() > 0) DatabaseErrorFmt("Database name '%s' already exists", {name}, this);
    // An idle temporary database of that name gives way.
    session_->FreeTemporaryDatabase(*other);
    return;
  }
}

void TTavrixDatabase::SetDirectory(std::string_view folder) {
  const std::string value = NormalizePathDelimiters(folder);
  if (IsLoading()) {
    directory_ = value;
    return;
  }
  if (value == directory_) return;
  CheckInactive();
  directory_ = RemovePathDelimiter(value);
}

void TTavrixDatabase::SetRemoteDatabase(std::string_view name) {
  const std::string value = TrimPathDelimiters(NormalizePathDelimiters(name));
  if (IsLoading()) {
    remote_database_ = value;
    return;
  }
  if (value == remote_database_) return;
  CheckInactive();
  remote_database_ = value;
}

void TTavrixDatabase::SetSessionName(std::string_view name) {
  if (IsLoading()) {
    session_name_ = std::string(name);
    return;
  }
  if (name == session_name_) return;
  CheckInactive();
  session_name_ = std::string(name);
  // A name no session has yet is accepted: the old session stays joined until DoConnect binds
  // again with activation, which raises if the name is still unknown.
  BindSession(false);
}

void TTavrixDatabase::SetKeepConnection(bool on) {
  if (on == keep_connection_) return;
  keep_connection_ = on;
  if (!on && use_count_ == 0) Close();
}

void TTavrixDatabase::SetKeepTablesOpen(bool on) {
  if (on == keep_tables_open_) return;
  // The setting is handed over only in OpenDirectory, so a change on an open database would not
  // reach its directory.
  CheckInactive();
  keep_tables_open_ = on;
}

void TTavrixDatabase::BindSession(bool activate) {
  TTavrixEngine* engine = GetEngineComponent();
  if (engine == nullptr) return;
  TTavrixSession* session = activate ? &engine->GetSession(session_name_) : engine->FindSession(session_name_);
  if (session != nullptr && session != session_) {
    // JoinSession overwrites session_name_ with the session's own name, so the configured one is
    // kept aside and put back.
    const std::string name = session_name_;
    JoinSession(session);
    session_name_ = name;
  }
  // The joined session may already have a database of this name. The name is then cleared and the
  // error passed on; the session is started only once this check has passed.
  try {
    CheckDuplicateName(database_name_);
  } catch (...) {
    database_name_.clear();
    throw;
  }
  if (activate && session_ != nullptr) session_->SetActive(true);
}

void TTavrixDatabase::SessionRemoved() {
  try {
    Close();
  } catch (...) {
    // The session is going away; the directory went with its engine session.
  }
  session_->RemoveDatabase(this);
  // Cleared before JoinSession, which would otherwise remove this database from the departing
  // session a second time.
  session_ = nullptr;
  session_name_.clear();
  TTavrixEngine* engine = GetEngineComponent();
  if (engine != nullptr && engine->DefaultSession() != nullptr) JoinSession(engine->DefaultSession());
  session_name_.clear();
}

void TTavrixDatabase::Loaded() {
  TCustomConnection::Loaded();
  // Resolves the names stored during loading, without starting the session. A database that is
  // already open is left as it is.
  if (!Connected()) BindSession(false);
}

// ---- opening and closing ----

void TTavrixDatabase::DoConnect() {
  if (directory_object_ != nullptr) return;
  if (database_name_.empty() && !temporary_) DatabaseError("Database name is missing", this);
  // Must come before the test below: it joins and starts the session whose engine session opens
  // the directory.
  BindSession(true);
  if (session_ == nullptr || session_->EngineSession() == nullptr)
    DatabaseErrorFmt("Session name '%s' is not valid", {session_name_}, this);
  TDataSession& session = *session_->EngineSession();
  std::string name = TrimPathDelimiters(database_name_);
  std::string folder;
  if (session_->SessionType() == TSessionType::stRemote) {
    // The database on the server, by its name there.
    name = remote_database_;
  } else if (IsMemoryDatabase(database_name_)) {
    session.ResolveDatabaseDirectory(name, folder);
  } else {
    folder = directory_;
  }
  directory_object_ = session.OpenDirectory(name, folder.empty() ? folder : AppendPathDelimiter(folder),
                                            keep_tables_open_);
  attached_ = false;
}

void TTavrixDatabase::DoDisconnect() {
  // Disconnecting a dataset can lead back to Close; closing_ makes such a nested call return at
  // once.
  if (directory_object_ == nullptr || closing_) return;
  closing_ = true;
  try {
    CloseDataSets();
  } catch (...) {
    // The directory is still open here, so the flag is reset and a later close can try again.
    closing_ = false;
    throw;
  }
  closing_ = false;
  if (directory_object_ == nullptr) return;
  TDataDirectory* directory = directory_object_;
  // Forgotten before CloseDirectory runs, so the component already counts as closed even if that
  // call raises.
  directory_object_ = nullptr;
  use_count_ = 0;
  // An attached directory was opened elsewhere, so only the pointer to it is dropped.
  if (attached_) {
    attached_ = false;
    return;
  }
  if (session_ != nullptr && session_->EngineSession() != nullptr) session_->EngineSession()->CloseDirectory(directory);
}

void TTavrixDatabase::CloseDataSets() {
  for (int i = DataSetCount() - 1; i >= 0; --i) {
    // Closing one dataset may take others off the list. If closing number 4 of five leaves two,
    // indexes 3 and 2 are skipped and the walk goes on at 1.
    if (i >= DataSetCount()) continue;
    if (auto* dataset = dynamic_cast<TTavrixDBDataSet*>(DataSets(i)))
      dataset->Disconnect();
    else
      DataSets(i)->Close();
  }
  // Datasets still holding the database for another reason let it go: it is closing.
  if (!closing_) return;
  for (int i = DataSetCount() - 1; i >= 0; --i) {
    if (i >= DataSetCount()) continue;
    if (auto* dataset = dynamic_cast<TTavrixDBDataSet*>(DataSets(i)); dataset && dataset->Database() == this)
      dataset->DatabaseClosed();
  }
}

// Assigns the members directly because the setters would refuse: once directory_object_ is set,
// the database counts as open.
void TTavrixDatabase::AttachDirectory(TDataDirectory& directory) {
  directory_object_ = &directory;
  attached_ = true;
  database_name_ = directory.DatabaseName();
  directory_ = RemovePathDelimiter(directory.GetPath());
}

// ---- transactions ----

bool TTavrixDatabase::InTransaction() const {
  return directory_object_ != nullptr && directory_object_->TransactionActive();
}

void TTavrixDatabase::StartTransaction(const TStringList* tables) {
  CheckOpen();
  if (directory_object_->TransactionActive())
    DatabaseErrorFmt("Database '%s' already has an active transaction", {database_name_}, this);
  std::vector<std::string> names;
  if (tables != nullptr) names = tables->Lines();
  // An empty list, like none, takes every table: never less locking than asked for.
  directory_object_->StartTransaction(false, names);
}

void TTavrixDatabase::Commit(bool force_flush) {
  CheckOpen();
  if (!directory_object_->TransactionActive())
    DatabaseErrorFmt("Database '%s' has no active transaction", {database_name_}, this);
  directory_object_->Commit(force_flush, true);
}

void TTavrixDatabase::Rollback() {
  CheckOpen();
  if (!directory_object_->TransactionActive())
    DatabaseErrorFmt("Database '%s' has no active transaction", {database_name_}, this);
  directory_object_->Rollback();
}

// ---- backup and restore ----

namespace {

// Lives on the stack of WithMaintenanceCallbacks for one call. Progress and Log point at the
// component's event members, not at copies.
struct TMaintenanceEvents {
  TTavrixDatabase* Database;
  const TTavrixDatabase::TSteppedProgressEvent* Progress;
  const TTavrixDatabase::TLogEvent* Log;
};

void MaintenanceProgress(void* owner, const std::string& text, int32_t percent) {
  auto* events = static_cast<TMaintenanceEvents*>(owner);
  if (*events->Progress) (*events->Progress)(*events->Database, text, static_cast<uint16_t>(percent));
}

void MaintenanceLog(void* owner, const std::string& text) {
  auto* events = static_cast<TMaintenanceEvents*>(owner);
  if (*events->Log) (*events->Log)(*events->Database, text);
}

}  // namespace

// Installs the engine callbacks around `work` and removes them both on return and on an exception.
// They hold a pointer to the local `events`, so one left installed would later read a dead stack
// frame. `work` also gets two flags telling which events are assigned.
template <class TWork>
bool TTavrixDatabase::WithMaintenanceCallbacks(const TSteppedProgressEvent& progress, const TLogEvent& log,
                                               TWork work) {
  CheckOpen();
  TDataDirectory& directory = *directory_object_;
  TMaintenanceEvents events{this, &progress, &log};
  directory.SetProgressCallback(&events, progress ? &MaintenanceProgress : nullptr);
  directory.SetLogCallback(&events, log ? &MaintenanceLog : nullptr);
  bool result = false;
  try {
    result = work(directory, bool(progress), bool(log));
  } catch (...) {
    directory.SetProgressCallback(nullptr, nullptr);
    directory.SetLogCallback(nullptr, nullptr);
    throw;
  }
  directory.SetProgressCallback(nullptr, nullptr);
  directory.SetLogCallback(nullptr, nullptr);
  return result;
}

bool TTavrixDatabase::Backup(const std::string& backup_name, const std::string& description, uint8_t compression,
                             const TStringList& tables) {
  return WithMaintenanceCallbacks(OnBackupProgress, OnBackupLog, [&](TDataDirectory& directory, bool progress,
                                                                     bool log) {
    return directory.Backup(backup_name, description, compression, tables.Lines(), progress, log);
  });
}

bool TTavrixDatabase::Restore(const std::string& backup_name, const TStringList& tables) {
  return WithMaintenanceCallbacks(OnRestoreProgress, OnRestoreLog, [&](TDataDirectory& directory, bool progress,
                                                                       bool log) {
    return directory.Restore(backup_name, tables.Lines(), progress, log);
  });
}

bool TTavrixDatabase::GetBackupInfo(const std::string& backup_name, std::string& description, TDateTime& backup_time,
                                    TStringList& tables) {
  CheckOpen();
  std::vector<std::string> names;
  const bool read = directory_object_->GetBackupInfo(backup_name, description, names, backup_time);
  if (description.size() > 255) description.resize(255);
  tables.BeginUpdate();
  // The caller's list is replaced whatever the answer, so earlier entries are lost even when the
  // result is false.
  tables.Clear();
  for (const std::string& name : names) tables.Add(name);
  tables.EndUpdate();
  return read;
}

int TTavrixDatabase::Execute(std::string_view sql, const TTavrixParams* params, TTavrixQuery* query) {
  Open();
  // Frees a query made for this call on return, after the affected rows are read. A query passed
  // in keeps the session, database and text set below.
  std::unique_ptr<TTavrixQuery> own;
  if (query == nullptr) {
    own = std::make_unique<TTavrixQuery>();
    query = own.get();
  }
  query->Close();
  query->SetSessionName(session_name_);
  query->SetDatabaseName(database_name_);
  query->SetSQLText(sql);
  // Assigned after the text, so whatever setting the text does to the parameter list, these values
  // are in place when the query runs.
  if (params != nullptr) query->Params().Assign(*params);
  query->ExecSQL();
  return query->RowsAffected();
}

}  // namespace tavrix
