/*
 * Starts and stops one engine session, keeps the component's settings in step with it, and turns
 * database names into open database components. A non-null engine_session_ means active, and the
 * setters go by it when they refuse a change, store it or write it through. Start creates the
 * session, writes the settings, installs the password hook and then connects if the session is
 * remote; Stop closes the databases before it gives the session back. databases_ holds plain
 * pointers, while temporaries_ owns the databases made here. OpenDatabase and CloseDatabase are a
 * pair, tied by the database's use count.
 */
#include "engine/dataset/session_component.h"

#include <atomic>
#include <stdexcept>

#include "engine/core/remote_connection.h"
#include "engine/core/remote_procedure.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/db_dataset.h"
#include "engine/dataset/engine_component.h"
#include "engine/dataset/params.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Pre-incremented by the constructor, so the first component gets 1. It is atomic because
// engine-side sessions may be made on another thread than the main one.
std::atomic<uint64_t> g_session_instances{0};

TTavrixSession::TPasswordDialog& PasswordDialog() {
  // A function-local static is built on first use, so a dialog can be installed even during static
  // initialization of another source file.
  static TTavrixSession::TPasswordDialog dialog;
  return dialog;
}

// The session components among `owner`'s components, `except` aside.
std::vector<TTavrixSession*> OtherSessions(const TComponent* owner, const TTavrixSession* except) {
  std::vector<TTavrixSession*> sessions;
  if (owner == nullptr) return sessions;
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* session = dynamic_cast<TTavrixSession*>(owner->Components(i)); session != nullptr && session != except)
      sessions.push_back(session);
  return sessions;
}

}  // namespace

void TTavrixSession::SetPasswordDialog(TPasswordDialog dialog) { PasswordDialog() = std::move(dialog); }

TTavrixSession::TTavrixSession(TComponent* owner)
    : TComponent(owner), engine_component_(&RequireEngineComponent()), instance_number_(++g_session_instances) {
  // Checked before registering: when a constructor throws, the destructor does not run, and
  // nothing would unregister this session.
  for (TTavrixSession* other : OtherSessions(owner, this))
    if (other->AutoSessionName()) DatabaseError("This auto-session already exists");
  engine_component_->RegisterSession(this);
}

TTavrixSession::~TTavrixSession() {
  MarkDestroying();
  // An exception leaving a destructor would end the process, so a failed stop is swallowed here.
  try {
    SetActive(false);
  } catch (...) {
    // Going away regardless; the engine session is freed by the engine when stopping failed.
  }
  // Null after DetachFromEngine, when there is no engine component left to unregister from.
  if (engine_component_ != nullptr) {
    engine_component_->FreeAutoSessionNumber(auto_session_number_);
    engine_component_->UnregisterSession(this);
  }
  temporaries_.clear();
  // Loops over a copy, so a database that removes itself from databases_ on this call does not
  // invalidate the iteration.
  for (TTavrixDatabase* database : std::vector<TTavrixDatabase*>(databases_)) database->SessionRemoved();
  databases_.clear();
}

std::string_view TTavrixSession::EngineVersion() const { return kTavrixEngineVersion; }

void TTavrixSession::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an active session", this);
}

void TTavrixSession::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on an inactive session", this);
}

template <class T>
void TTavrixSession::SetInactiveSetting(T& field, const T& value) {
  // Assigning the value already held passes even while active; only a real change is refused.
  if (field == value) return;
  CheckInactive();
  field = value;
}

template <class T>
void TTavrixSession::SetLiveSetting(T& field, const T& value) {
  if (field == value) return;
  // Stored first because WriteSettings reads the fields and sends the whole group, not just the
  // one that changed.
  field = value;
  if (Active()) WriteSettings();
}

// ---- naming ----

void TTavrixSession::SetAutoSessionName(bool on) {
  if (on == auto_session_name_) return;
  if (on) {
    CheckInactive();
    // The loop body throws, so a single sibling session, active or not, is enough to refuse.
    for (TTavrixSession* other : OtherSessions(Owner(), this)) {
      (void)other;
      DatabaseError("The active auto-session can be the only active session", this);
    }
    auto_session_number_ = engine_component_->AllocAutoSessionNumber();
    auto_session_name_ = true;
    MakeAutoSessionName();
  } else {
    // Turning it off keeps the current session name, which can then be changed by hand; only the
    // number goes back to the engine component.
    auto_session_name_ = false;
    engine_component_->FreeAutoSessionNumber(auto_session_number_);
    auto_session_number_ = -1;
  }
}

void TTavrixSession::MakeAutoSessionName() {
  // Lets SetSessionName past its refusal to rename an auto-session. It is reset on both ways out,
  // or later renames by hand would slip through as well.
  making_auto_name_ = true;
  try {
    // Numbers count from 0 and names from 1: component DBSession with number 2 becomes
    // "DBSession_3".
    SetSessionName(Name() + "_" + std::to_string(auto_session_number_ + 1));
  } catch (...) {
    making_auto_name_ = false;
    throw;
  }
  making_auto_name_ = false;
  ApplyAutoSessionName();
}

void TTavrixSession::ApplyAutoSessionName() {
  if (Owner() == nullptr) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    TComponent* component = Owner()->Components(i);
    if (auto* dataset = dynamic_cast<TTavrixDBDataSet*>(component)) {
      // A name that differs only in case already finds this session's spelling equal, so the
      // dataset is left alone.
      if (CompareShortTextNoCase(dataset->SessionName(), session_name_) != 0) dataset->SetSessionName(session_name_);
    } else if (auto* database = dynamic_cast<TTavrixDatabase*>(component)) {
      if (CompareShortTextNoCase(database->SessionName(), session_name_) != 0)
        database->SetSessionName(session_name_);
    }
  }
}

void TTavrixSession::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  if (auto_session_name_ && !making_auto_name_)
    DatabaseError("Cannot perform this operation on the active auto-session", this);
  CheckInactive();
  if (!name.empty()) {
    // The search can come back with this very session, which is no conflict. An empty name skips
    // the check and is accepted here, but Start refuses it.
    TTavrixSession* other = engine_component_->FindSession(name);
    if (other != nullptr && other != this) DatabaseErrorFmt("Session name '%s' already exists", {name}, this);
  }
  session_name_ = std::string(name);
}

void TTavrixSession::SetName(std::string_view name) {
  TComponent::SetName(name);
  if (auto_session_name_ && !IsLoading()) MakeAutoSessionName();
}

void TTavrixSession::Loaded() {
  TComponent::Loaded();
  // Names are handed out before the deferred activation, so the owner's datasets and databases
  // already carry this session's name when it starts.
  if (auto_session_name_) ApplyAutoSessionName();
  ApplyLoadedActive(*this, loaded_active_, [this] { SetActive(true); });
}

// ---- settings ----

void TTavrixSession::SetForceBufferFlush(bool on) { SetLiveSetting(force_buffer_flush_, on); }
void TTavrixSession::SetLockRetryCount(uint8_t count) { SetLiveSetting(lock_retry_count_, count); }
void TTavrixSession::SetLockWaitTime(uint16_t milliseconds) { SetLiveSetting(lock_wait_time_, milliseconds); }
void TTavrixSession::SetLockProtocol(TLockProtocol protocol) { SetLiveSetting(lock_protocol_, protocol); }
void TTavrixSession::SetPrivateDir(std::string_view folder) { SetLiveSetting(private_dir_, std::string(folder)); }
void TTavrixSession::SetStrictChangeDetection(bool on) { SetLiveSetting(strict_change_detection_, on); }

void TTavrixSession::SetProgressSteps(uint16_t steps) {
  if (steps > 100) return;
  SetLiveSetting(progress_steps_, steps);
}

void TTavrixSession::SetSessionType(TSessionType type) { SetInactiveSetting(session_type_, type); }
void TTavrixSession::SetRemoteEncryption(bool on) { SetInactiveSetting(remote_encryption_, on); }
void TTavrixSession::SetRemoteEncryptionPassword(const TSecretText& password) {
  SetInactiveSetting(remote_encryption_password_, password);
}
void TTavrixSession::SetRemoteHost(std::string_view host) { SetInactiveSetting(remote_host_, std::string(host)); }
void TTavrixSession::SetRemoteAddress(std::string_view address) {
  SetInactiveSetting(remote_address_, std::string(address));
}
void TTavrixSession::SetRemotePort(int32_t port) { SetInactiveSetting(remote_port_, port); }
void TTavrixSession::SetRemoteService(std::string_view service) {
  SetInactiveSetting(remote_service_, std::string(service));
}
void TTavrixSession::SetRemoteUser(std::string_view user) { SetInactiveSetting(remote_user_, std::string(user)); }
void TTavrixSession::SetRemotePassword(const TSecretText& password) {
  SetInactiveSetting(remote_password_, password);
}

// Private folder, strict change detection, flush, lock retries and wait, protocol, progress.
void TTavrixSession::WriteSettings() {
  // Needs a live engine session: SetLiveSetting checks Active first, and Start calls this right
  // after creating one.
  TDataSession& session = *engine_session_;
  session.SetPrivateDir(private_dir_);
  session.SetStrictChangeDetection(strict_change_detection_);
  session.SetForceBufferFlush(force_buffer_flush_);
  session.SetLockRetryCount(lock_retry_count_);
  session.SetLockWaitTime(lock_wait_time_);
  session.SetLockProtocol(lock_protocol_);
  session.SetProgressSteps(progress_steps_);
}

// ---- starting and stopping ----

void TTavrixSession::SetActive(bool active) {
  // While the component is loading, its other properties may not be set yet, so the wish is only
  // remembered and Loaded acts on it.
  if (IsLoading()) {
    loaded_active_ = active;
    return;
  }
  // Makes repeated calls harmless, which OpenDatabase and RunServerProcedure rely on when they
  // start the session unconditionally.
  if (active == Active()) return;
  if (active)
    Start();
  else
    Stop();
}

void TTavrixSession::StartRemote() {
  TRemoteSettings settings;
  settings.Host = remote_host_;
  settings.Address = remote_address_;
  settings.Port = remote_port_;
  settings.Service = remote_service_;
  settings.Timeout = remote_timeout_;
  settings.Encryption = remote_encryption_;
  settings.EncryptionPassword = remote_encryption_password_;
  settings.Compression = remote_compression_;
  settings.Ping = remote_ping_;
  settings.PingInterval = remote_ping_interval_;
  settings.Trace = remote_trace_;
  TRemoteSessionEvents events;
  // Whether a handler exists is tested once, at connect time: one first assigned while connected
  // is not called until the next start. The lambdas read the member when they run, so replacing a
  // handler that was present takes effect at once.
  if (OnRemoteLogin)
    events.Login = [this](std::string& user, TSecretText& password) {
      bool go_on = true;
      OnRemoteLogin(*this, user, password, go_on);
      return go_on;
    };
  if (OnRemoteTimeout) events.Timeout = [this](bool& keep_waiting) { OnRemoteTimeout(*this, keep_waiting); };
  if (OnRemoteSendProgress)
    events.SendProgress = [this](int32_t bytes, uint16_t percent) { OnRemoteSendProgress(*this, bytes, percent); };
  if (OnRemoteReceiveProgress)
    events.ReceiveProgress = [this](int32_t bytes, uint16_t percent) {
      OnRemoteReceiveProgress(*this, bytes, percent);
    };
  if (OnRemoteTrace) events.Trace = [this](const TRemoteTrace& trace) { OnRemoteTrace(*this, trace); };
  if (OnRemoteProcedureProgress)
    events.ProcedureProgress = [this](const std::string& text, uint16_t percent, bool& go_on) {
      // The event speaks of aborting and the connection of going on, so the flag is inverted both
      // ways. An untouched flag keeps its meaning: go_on true gives abort false, which gives go_on
      // true again.
      bool abort = !go_on;
      OnRemoteProcedureProgress(*this, text, percent, abort);
      go_on = !abort;
    };
  engine_session_->StartRemote(settings, remote_user_, remote_password_, events);
}

void TTavrixSession::Start() {
  TTavrixEngine& engine = *engine_component_;
  if (engine.EngineType() == TEngineType::etServer && session_type_ == TSessionType::stRemote)
    DatabaseError("Cannot activate a remote session with the server engine", this);
  engine.SetActive(true);
  // Runs while engine_session_ is still null, so the handler can change settings that need an
  // inactive session. The name is checked only afterwards, which lets the handler supply it.
  if (OnStartup) OnStartup(*this);
  if (session_name_.empty()) DatabaseError("Session name is missing", this);
  // The default session passes through here too; the comparison with this ends the recursion.
  if (TTavrixSession* default_session = engine.DefaultSession(); default_session != nullptr && default_session != this)
    default_session->SetActive(true);
  try {
    engine_session_ = engine.Engine().CreateSession();
    // An auto-session named "DBSession_1" with instance number 3 becomes "DBSession_1_3" in the
    // engine.
    engine_session_->SetSessionName(session_name_ + "_" + std::to_string(instance_number_));
    WriteSettings();
    engine_session_->SetPasswordCallback(this, &PasswordHook);
    if (session_type_ == TSessionType::stRemote) StartRemote();
  } catch (...) {
    // Null only if CreateSession itself failed. After a later failure, such as a refused login,
    // Stop frees the half-started session and also raises OnShutdown.
    if (engine_session_ != nullptr) Stop();
    throw;
  }
}

void TTavrixSession::Stop() {
  // A reversed copy: databases close in the opposite order of their registration, and freeing a
  // temporary one may change databases_ during the loop.
  for (TTavrixDatabase* database : std::vector<TTavrixDatabase*>(databases_.rbegin(), databases_.rend())) {
    if (database->Temporary())
      FreeTemporaryDatabase(*database);
    else
      database->Close();
  }
  TDataSession* session = engine_session_;
  // Cleared before the engine frees the session, so the component already counts as inactive if
  // freeing throws.
  engine_session_ = nullptr;
  // An attached session belongs to the engine and is only forgotten.
  if (!attached_ && engine_component_ != nullptr) engine_component_->Engine().FreeSession(session);
  attached_ = false;
  if (OnShutdown) OnShutdown(*this);
}

void TTavrixSession::DetachFromEngine() {
  // Unlike Stop, this neither frees temporaries nor raises OnShutdown; the temporaries stay owned
  // until the destructor.
  for (TTavrixDatabase* database : std::vector<TTavrixDatabase*>(databases_)) database->Close();
  engine_session_ = nullptr;
  attached_ = false;
  engine_component_ = nullptr;
}

// ---- databases ----

void TTavrixSession::AddDatabase(TTavrixDatabase* database) {
  // Adding a database twice has no effect, so one RemoveDatabase is enough to take it out.
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) databases_.push_back(database);
}

void TTavrixSession::RemoveDatabase(TTavrixDatabase* database) { std::erase(databases_, database); }

TTavrixDatabase* TTavrixSession::FindDatabase(std::string_view name) const {
  for (TTavrixDatabase* database : databases_) {
    // Without this, a search for an empty name would return a database component that has not been
    // named yet.
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (CompareShortTextNoCase(database->DatabaseName(), name) == 0) return database;
  }
  return nullptr;
}

TTavrixDatabase& TTavrixSession::OpenDatabase(std::string_view name) {
  SetActive(true);
  TTavrixDatabase* database = FindDatabase(NormalizePathDelimiters(name));
  bool made_here = false;
  if (database == nullptr) {
    auto temporary = std::make_unique<TTavrixDatabase>(this);
    temporary->MarkTemporary();
    temporary->SetDatabaseName(name);
    // A remote name is resolved by the server, so it is passed on even if it looks like a path.
    // Locally, a path becomes the Directory, while a plain or in-memory name stays just a name.
    if (session_type_ == TSessionType::stRemote)
      temporary->SetRemoteDatabase(name);
    else if (HasPathComponents(name) && !IsMemoryDatabase(name))
      temporary->SetDirectory(name);
    // Copied at creation, so changing KeepConnections later does not reach this database. With
    // true, CloseDatabase leaves it open at zero uses.
    temporary->SetKeepConnection(keep_connections_);
    database = temporary.get();
    temporaries_.push_back(std::move(temporary));
    made_here = true;
  }
  try {
    database->Open();
  } catch (...) {
    // Only a database made by this call is freed; one found by name stays as it was.
    if (made_here) FreeTemporaryDatabase(*database);
    throw;
  }
  // Counted after a successful open, so a failed call leaves no use for the caller to give back.
  database->AddUse();
  return *database;
}

void TTavrixSession::CloseDatabase(TTavrixDatabase& database) {
  database.ReleaseUse();
  // After two opens the first close leaves one use and returns here; the second reaches zero and
  // goes on unless the connection is kept. Closing() stops a release that arrives during the
  // database's own close from closing it again.
  if (database.UseCount() > 0 || database.KeepConnection() || database.Closing()) return;
  if (database.Temporary()) {
    // A database already in its destructor must not be deleted a second time.
    if (!database.IsDestroying()) FreeTemporaryDatabase(database);
  } else {
    database.Close();
  }
}

void TTavrixSession::FreeTemporaryDatabase(TTavrixDatabase& database) {
  for (auto it = temporaries_.begin(); it != temporaries_.end(); ++it) {
    if (it->get() != &database) continue;
    // Taken out of the vector before it is destroyed, so its destructor can call back into this
    // session without meeting temporaries_ in the middle of an erase. The reference `database` is
    // dead after the reset.
    std::unique_ptr<TTavrixDatabase> freed = std::move(*it);
    temporaries_.erase(it);
    freed.reset();
    return;
  }
  database.Close();
}

TTavrixDatabase& TTavrixSession::AttachedDatabase(TDataDirectory& directory) {
  // Matched by the directory object's address, not by name, so the same directory gets the same
  // component back.
  for (TTavrixDatabase* database : databases_)
    if (database->Attached() && database->EngineDirectory() == &directory) return *database;
  auto made = std::make_unique<TTavrixDatabase>(this);
  // Marked temporary so that Stop destroys it instead of merely closing it.
  made->MarkTemporary();
  made->AttachDirectory(directory);
  TTavrixDatabase& database = *made;
  temporaries_.push_back(std::move(made));
  return database;
}

// ---- passwords ----

void TTavrixSession::RunServerProcedure(std::string_view name, const TTavrixParams& input, TTavrixParams& output) {
  // Started before the type check, since the connection exists only on a running session; a local
  // session is therefore started too before the call is refused.
  Open();
  TRemoteConnection* connection = engine_session_->Connection();
  if (session_type_ != TSessionType::stRemote || connection == nullptr)
    DatabaseError("Server procedures run only on a remote session", this);
  TPackedParams packed;
  input.Pack(packed);
  const TParamBlock answer = RemoteRunProcedure(*connection, std::string(name), packed.Records, packed.Buffer);
  // Reached only once the answer has arrived, so `output` keeps its old contents when the call
  // throws.
  output.Unpack(answer.Count(), answer.Definitions.data(), answer.Record.data(), answer.Record.size());
}

void TTavrixSession::AddPassword(std::string_view password) {
  CheckActive();
  engine_session_->AddPassword(std::string(password));
}

void TTavrixSession::RemovePassword(std::string_view password) {
  CheckActive();
  engine_session_->RemovePassword(std::string(password));
}

void TTavrixSession::RemoveAllPasswords() {
  CheckActive();
  engine_session_->RemoveAllPasswords();
}

bool TTavrixSession::AskPassword() {
  if (OnPassword) {
    // Starts as no, so a handler that does nothing ends the attempt. An assigned handler also has
    // the last word: the dialog is not tried after it.
    bool continue_opening = false;
    OnPassword(*this, continue_opening);
    return continue_opening;
  }
  const bool server = engine_component_ != nullptr && engine_component_->EngineType() == TEngineType::etServer;
  if (server || !PasswordDialog()) return false;
  return PasswordDialog()(*this);
}

// The owner pointer must be the TTavrixSession given to SetPasswordCallback, as the cast from
// void* checks nothing.
bool TTavrixSession::PasswordHook(void* owner) { return static_cast<TTavrixSession*>(owner)->AskPassword(); }

// ---- engine-side sessions ----

void TTavrixSession::AttachEngineSession(TDataSession& session) {
  engine_session_ = &session;
  attached_ = true;
  // The fields are assigned directly because the setters would refuse the name on a now active
  // session and write the settings back while they are still being read.
  session_name_ = session.SessionName();
  private_dir_ = session.GetPrivateDir();
  strict_change_detection_ = session.StrictChangeDetection();
  force_buffer_flush_ = session.ForceBufferFlush();
  lock_retry_count_ = session.LockRetryCount();
  lock_wait_time_ = session.LockWaitTime();
  lock_protocol_ = session.LockProtocol();
  progress_steps_ = session.ProgressSteps();
  session.SetPasswordCallback(this, &PasswordHook);
}

}  // namespace tavrix
