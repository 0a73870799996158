// TTavrixEngine: creation and release, settings, activation and sessions. The hook routines
// live in engine_component_hooks.cpp.
//
// Settings, with the default ResetDefaults gives and the rule when set (every rule but
// FilterRecordCounts refuses a change while the engine is active):
//   EngineType etClient; EngineSignature the engine's built-in text; LargeFileSupport false;
//   FilterRecordCounts true (stored only); LockFileName "tavrix.lck" (at activation);
//   MaxTableDataBufferSize 32768 (at least 8192), MaxTableDataBufferCount 8192 (at least 16),
//   MaxTableIndexBufferSize 65536 (at least 32768), MaxTableIndexBufferCount 8192 (at least 8),
//   MaxTableBlobBufferSize 32768 (at least 8192), MaxTableBlobBufferCount 8192 (at least 32);
//   the twelve extensions .dat .idx .blb .dbk .ibk .bbk .dup .iup .bup .dat .idx .blb (a "."
//   put in front when missing); CreateTempTablesInDatabase (not reset); TableFilterIndexThreshhold
//   1 (above 100 ignored); the read, write and transaction lock wait times 3 and retry counts
//   32768; TableMaxReadLockCount 100 (0 ignored); server name "TVXSRVR", description "Tavrix
//   Database Server", main port 12005 with 10 cached threads, administration port 12006 with
//   1, not encrypted only, configuration file "tvxsrvr.scf", both passwords "quarnbeltox".
#include "engine/dataset/engine_component.h"

#include <algorithm>
#include <stdexcept>

#include "engine/dataset/session_component.h"
#include "engine/dataset/trigger_record.h"
#include "engine/lib/short_string.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// The process's component and how many acquisitions are outstanding; main thread only.
TTavrixEngine* g_engine_component = nullptr;
int g_creation_count = 0;

// "dat" becomes ".dat", ".dat" stays as it is, and an empty extension becomes a lone ".".
std::string WithLeadingPoint(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') return std::string(extension);
  return "." + std::string(extension);
}

}  // namespace

TTavrixEngine* GetEngineComponent() { return g_engine_component; }

TTavrixEngine& RequireEngineComponent() {
  if (g_engine_component == nullptr) throw std::logic_error("The dataset library has not been started");
  return *g_engine_component;
}

// Applies an Active value that was held back during loading. At run time a failed activation
// reaches the caller; in the designer it goes to HandleException instead, so loading can continue.
void ApplyLoadedActive(TComponent& component, bool stored_active, const std::function<void()>& activate) {
  if (!stored_active) return;
  if (!component.IsDesigning()) return activate();
  try {
    activate();
  } catch (...) {
    HandleException(&component);
  }
}

// Shares one component between at most two holders. The first call creates it and makes the count
// 1, the second returns the same object and makes it 2, and a third fails with the count still 2.
// Each successful call needs its own Release.
TTavrixEngine& TTavrixEngine::Acquire() {
  if (g_engine_component == nullptr) {
    g_engine_component = new TTavrixEngine();
  } else {
    if (g_creation_count >= 2) DatabaseError("An engine component already exists");
    if (g_engine_component->IsDesigning()) {
      // Deactivation has to come first, because the setters that ResetDefaults calls refuse
      // changes while the engine is active.
      g_engine_component->SetActive(false);
      g_engine_component->ResetDefaults();
    }
  }
  ++g_creation_count;
  return *g_engine_component;
}

// Only the release that brings the count to 0 destroys the component: from 2 the first call leaves
// 1 and keeps it. A release without an acquisition does nothing.
void TTavrixEngine::Release() {
  if (g_engine_component == nullptr || g_creation_count <= 0) return;
  if (--g_creation_count > 0) return;
  TTavrixEngine* component = g_engine_component;
  // The global pointer is cleared only after the delete, so code that runs during the destructor
  // can still reach the component through GetEngineComponent.
  delete component;
  g_engine_component = nullptr;
}

// The engine object is created in the initializer list because ResetDefaults writes most settings
// straight into it. GetEngineComponent still returns null here, since Acquire stores the pointer
// only after construction.
TTavrixEngine::TTavrixEngine() : engine_(std::make_unique<TDataEngine>()) {
  engine_->LoadLocales();
  ResetDefaults();
  InstallEngineHooks();
}

// Takes things down in order of dependence: deactivate, destroy owned sessions, detach the others,
// drop the trigger state, and free the engine object last. An exception from deactivation is
// swallowed because a destructor must not let it out.
TTavrixEngine::~TTavrixEngine() {
  MarkDestroying();
  try {
    SetActive(false);
  } catch (...) {
    // Teardown goes on: the engine object below is freed either way.
  }
  // Owned sessions go last first; the application's own are only let go of.
  while (!owned_sessions_.empty()) {
    // The session is moved out and its slot removed before it is destroyed, so owned_sessions_
    // holds no half-destroyed entry while the session's destructor runs.
    std::unique_ptr<TTavrixSession> last = std::move(owned_sessions_.back());
    owned_sessions_.pop_back();
    last.reset();
  }
  {
    std::lock_guard guard(sessions_lock_);
    for (TTavrixSession* session : sessions_) session->DetachFromEngine();
    sessions_.clear();
  }
  trigger_records_.clear();
  trigger_sessions_.clear();
  default_session_ = nullptr;
  engine_.reset();
}

// Goes through the public setters, so their rules apply here too: on an active engine the first
// value that differs from its default raises an error, and the settings after it are not reached.
void TTavrixEngine::ResetDefaults() {
  SetEngineType(TEngineType::etClient);
  SetEngineSignature(kDefaultEngineSignature);
  SetLargeFileSupport(false);
  filter_record_counts_ = true;
  SetLockFileName("tavrix.lck");
  SetMaxTableDataBufferSize(32768);
  SetMaxTableDataBufferCount(8192);
  SetMaxTableIndexBufferSize(65536);
  SetMaxTableIndexBufferCount(8192);
  SetMaxTableBlobBufferSize(32768);
  SetMaxTableBlobBufferCount(8192);
  static constexpr std::string_view kExtensions[] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                                                     ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
  // The index is cast to TExtension, so the array must list its texts in the order of the enum's
  // values.
  for (size_t i = 0; i < std::size(kExtensions); ++i) SetTableExtension(TExtension(i), kExtensions[i]);
  SetTableFilterIndexThreshhold(1);
  SetTableReadLockWaitTime(3);
  SetTableReadLockRetryCount(32768);
  SetTableWriteLockWaitTime(3);
  SetTableWriteLockRetryCount(32768);
  SetTableTransLockWaitTime(3);
  SetTableTransLockRetryCount(32768);
  SetTableMaxReadLockCount(100);
  SetServerName("TVXSRVR");
  SetServerDescription("Tavrix Database Server");
  SetServerMainAddress("");
  SetServerMainPort(12005);
  SetServerMainThreadCacheSize(10);
  SetServerAdminAddress("");
  SetServerAdminPort(12006);
  SetServerAdminThreadCacheSize(1);
  SetServerEncryptedOnly(false);
  SetServerEncryptionPassword(TSecretText(kDefaultEnginePassword));
  SetServerConfigFileName("tvxsrvr.scf");
  SetServerConfigPassword(TSecretText(kDefaultEnginePassword));
  SetOnCryptoInit({});
  SetOnEncryptBlock({});
  SetOnDecryptBlock({});
  SetOnCryptoReset({});
  SetOnCompress({});
  SetOnDecompress({});
  SetOnTextIndexFilter({});
  SetOnTextIndexTokenFilter({});
  SetOnCustomFunction({});
  // The triggers and events from here on are cleared by plain assignment, with no check that the
  // engine is inactive.
  BeforeInsertTrigger = AfterInsertTrigger = BeforeUpdateTrigger = AfterUpdateTrigger = BeforeDeleteTrigger =
      AfterDeleteTrigger = nullptr;
  OnInsertError = OnUpdateError = OnDeleteError = nullptr;
  OnServerStart = OnServerStop = nullptr;
  OnServerLogEvent = nullptr;
  OnServerLogCount = nullptr;
  OnServerLogRecord = nullptr;
  OnServerConnect = nullptr;
  OnServerReconnect = nullptr;
  OnServerLogin = nullptr;
  OnServerLogout = nullptr;
  OnServerDisconnect = nullptr;
  OnServerScheduledEvent = nullptr;
}

// ---- activation ----

bool TTavrixEngine::Active() const { return engine_ && engine_->Active; }

// While loading, the value is only remembered for Loaded to apply. Otherwise a request for the
// current state returns early and fires no event.
void TTavrixEngine::SetActive(bool active) {
  if (IsLoading()) {
    loaded_active_ = active;
    return;
  }
  if (active == Active()) return;
  if (active) {
    // Fires before the settings are copied and while the engine is still inactive, so a handler
    // can change settings and have them used in this activation.
    if (OnStartup) OnStartup(*this);
    // Works on a copy so that only the texts handed to the engine are shortened: a server name of
    // 300 characters goes out as 255, while the property keeps all 300.
    TEngineActivation settings = server_;
    settings.LockFileName = ToShortString(lock_file_name_);
    for (std::string* text : {&settings.ServerName, &settings.ServerDescription, &settings.MainAddress,
                              &settings.AdminAddress, &settings.ConfigFileName})
      *text = ToShortString(*text);
    engine_->Activate(settings);
    engine_->StartAdminServer();
    engine_->StartMainServer();
  } else {
    // Sessions close while the engine is still active. If one of them throws, Deactivate and
    // OnShutdown are not reached and the engine stays active.
    DeactivateSessions();
    engine_->Deactivate();
    if (OnShutdown) OnShutdown(*this);
  }
}

void TTavrixEngine::Loaded() {
  // Must come first: SetActive has to find IsLoading() false, or it would store the value again
  // instead of activating.
  TComponent::Loaded();
  ApplyLoadedActive(*this, loaded_active_, [this] { SetActive(true); });
}

void TTavrixEngine::CheckInactive() const {
  if (Active() && !IsLoading()) DatabaseError("Cannot perform this operation when the engine is active");
}

// Answers whether a setter has work to do. Equal values return false before the check, so writing
// the current value again is allowed even on an active engine; a real change on an active engine
// raises the error.
template <class T>
bool TTavrixEngine::Changing(const T& current, const T& value) {
  if (current == value) return false;
  CheckInactive();
  return true;
}

// ---- settings ----

void TTavrixEngine::SetEngineType(TEngineType type) {
  if (!Changing(engine_type_, type)) return;
  engine_type_ = type;
  engine_->IsServerEngine = type == TEngineType::etServer;
}

void TTavrixEngine::SetEngineSignature(std::string_view signature) {
  if (!Changing(engine_signature_, std::string(signature))) return;
  engine_signature_ = std::string(signature);
  engine_->SetSignature(signature);
}

void TTavrixEngine::SetLargeFileSupport(bool on) {
  if (!Changing(large_file_support_, on)) return;
  large_file_support_ = on;
  engine_->LargeFileSupport = on;
}

void TTavrixEngine::SetLockFileName(std::string_view name) {
  if (!Changing(lock_file_name_, std::string(name))) return;
  // Kept only in this component; SetActive shortens it and passes it to the engine at the next
  // activation.
  lock_file_name_ = std::string(name);
}

namespace {

// A buffer setting: values below `minimum` become the minimum.
void SetBufferSetting(TTavrixEngine& component, int32_t& field, int32_t value, int32_t minimum) {
  // Compares the raw value, not the raised one. With the field at 8192 and a minimum of 8192,
  // writing 1000 still goes through the inactive check and then stores 8192 again.
  if (field == value) return;
  component.CheckInactive();
  field = std::max(value, minimum);
}

// Works by reference on a field of either the engine object or server_, and stores the value as
// given, without a range check.
template <class T>
void SetPlainSetting(TTavrixEngine& component, T& field, T value) {
  if (field == value) return;
  component.CheckInactive();
  field = value;
}

}  // namespace

void TTavrixEngine::SetMaxTableDataBufferSize(int32_t value) {
  SetBufferSetting(*this, engine_->MaxTableDataBufferSize, value, 8192);
}
void TTavrixEngine::SetMaxTableDataBufferCount(int32_t value) {
  SetBufferSetting(*this, engine_->MaxTableDataBufferCount, value, 16);
}
void TTavrixEngine::SetMaxTableIndexBufferSize(int32_t value) {
  SetBufferSetting(*this, engine_->MaxTableIndexBufferSize, value, 32768);
}
void TTavrixEngine::SetMaxTableIndexBufferCount(int32_t value) {
  SetBufferSetting(*this, engine_->MaxTableIndexBufferCount, value, 8);
}
void TTavrixEngine::SetMaxTableBlobBufferSize(int32_t value) {
  SetBufferSetting(*this, engine_->MaxTableBlobBufferSize, value, 8192);
}
void TTavrixEngine::SetMaxTableBlobBufferCount(int32_t value) {
  SetBufferSetting(*this, engine_->MaxTableBlobBufferCount, value, 32);
}

// Returns a reference into the engine object, so SetTableExtension uses it both to compare and to
// store. BlobTemp leaves the switch and shares the final return, which gives every path a result.
std::string& TTavrixEngine::ExtensionField(TExtension which) const {
  TDataEngine& e = *engine_;
  switch (which) {
    case TExtension::Data: return e.TableDataExtension;
    case TExtension::Index: return e.TableIndexExtension;
    case TExtension::Blob: return e.TableBlobExtension;
    case TExtension::DataBackup: return e.TableDataBackupExtension;
    case TExtension::IndexBackup: return e.TableIndexBackupExtension;
    case TExtension::BlobBackup: return e.TableBlobBackupExtension;
    case TExtension::DataUpgrade: return e.TableDataUpgradeExtension;
    case TExtension::IndexUpgrade: return e.TableIndexUpgradeExtension;
    case TExtension::BlobUpgrade: return e.TableBlobUpgradeExtension;
    case TExtension::DataTemp: return e.TableDataTempExtension;
    case TExtension::IndexTemp: return e.TableIndexTempExtension;
    case TExtension::BlobTemp: break;
  }
  return e.TableBlobTempExtension;
}

void TTavrixEngine::SetTableExtension(TExtension which, std::string_view extension) {
  std::string& field = ExtensionField(which);
  // Normalized before the comparison, so "dat" counts as equal to a stored ".dat" and is accepted
  // even while the engine is active.
  const std::string value = ToShortString(WithLeadingPoint(extension));
  if (field == value) return;
  CheckInactive();
  field = value;
}

void TTavrixEngine::SetCreateTempTablesInDatabase(bool on) {
  SetPlainSetting(*this, engine_->CreateTempTablesInDatabase, on);
}

void TTavrixEngine::SetTableFilterIndexThreshhold(uint8_t percent) {
  if (percent == engine_->TableFilterIndexThreshhold) return;
  CheckInactive();
  // A value such as 150 is dropped silently and the old one stays, but only after the inactive
  // check, so on an active engine it raises the error instead.
  if (percent <= 100) engine_->TableFilterIndexThreshhold = percent;
}

void TTavrixEngine::SetTableReadLockWaitTime(uint16_t value) {
  SetPlainSetting(*this, engine_->TableReadLockWaitTime, value);
}
// The default of 32768 needs the unsigned type, since a signed 16-bit value ends at 32767.
void TTavrixEngine::SetTableReadLockRetryCount(uint16_t value) {
  SetPlainSetting(*this, engine_->TableReadLockRetryCount, value);
}
void TTavrixEngine::SetTableWriteLockWaitTime(uint16_t value) {
  SetPlainSetting(*this, engine_->TableWriteLockWaitTime, value);
}
void TTavrixEngine::SetTableWriteLockRetryCount(uint16_t value) {
  SetPlainSetting(*this, engine_->TableWriteLockRetryCount, value);
}
void TTavrixEngine::SetTableTransLockWaitTime(uint16_t value) {
  SetPlainSetting(*this, engine_->TableTransLockWaitTime, value);
}
void TTavrixEngine::SetTableTransLockRetryCount(uint16_t value) {
  SetPlainSetting(*this, engine_->TableTransLockRetryCount, value);
}

void TTavrixEngine::SetTableMaxReadLockCount(uint16_t value) {
  if (value == engine_->TableMaxReadLockCount) return;
  CheckInactive();
  // Zero is skipped without an error and the previous limit stays in force.
  if (value != 0) engine_->TableMaxReadLockCount = value;
}

// The server settings collect in server_ and reach the engine only when SetActive passes a copy to
// Activate.
void TTavrixEngine::SetServerName(std::string_view name) { SetPlainSetting(*this, server_.ServerName, std::string(name)); }
void TTavrixEngine::SetServerDescription(std::string_view text) {
  SetPlainSetting(*this, server_.ServerDescription, std::string(text));
}
void TTavrixEngine::SetServerMainAddress(std::string_view address) {
  SetPlainSetting(*this, server_.MainAddress, std::string(address));
}
void TTavrixEngine::SetServerMainPort(int32_t port) { SetPlainSetting(*this, server_.MainPort, port); }
void TTavrixEngine::SetServerMainThreadCacheSize(int32_t size) {
  SetPlainSetting(*this, server_.MainThreadCacheSize, size);
}
void TTavrixEngine::SetServerAdminAddress(std::string_view address) {
  SetPlainSetting(*this, server_.AdminAddress, std::string(address));
}
void TTavrixEngine::SetServerAdminPort(int32_t port) { SetPlainSetting(*this, server_.AdminPort, port); }
void TTavrixEngine::SetServerAdminThreadCacheSize(int32_t size) {
  SetPlainSetting(*this, server_.AdminThreadCacheSize, size);
}
void TTavrixEngine::SetServerEncryptedOnly(bool on) { SetPlainSetting(*this, server_.EncryptedOnly, on); }
void TTavrixEngine::SetServerConfigFileName(std::string_view name) {
  SetPlainSetting(*this, server_.ConfigFileName, std::string(name));
}

// Unlike the other server settings, both passwords live in the engine object and are not part of
// the activation copy that SetActive makes.
void TTavrixEngine::SetServerEncryptionPassword(const TSecretText& password) {
  if (password == engine_->ServerEncryptionPassword()) return;
  CheckInactive();
  engine_->SetServerEncryptionPassword(password);
}

void TTavrixEngine::SetServerConfigPassword(const TSecretText& password) {
  if (password == engine_->ServerConfigPassword()) return;
  CheckInactive();
  engine_->SetServerConfigPassword(password);
}

// ---- sessions ----

void TTavrixEngine::RegisterSession(TTavrixSession* session) {
  std::lock_guard guard(sessions_lock_);
  if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
}

void TTavrixEngine::UnregisterSession(TTavrixSession* session) {
  {
    std::lock_guard guard(sessions_lock_);
    std::erase(sessions_, session);
    // Keeps the default pointer from outliving its session; afterwards an empty name finds nothing
    // until another default is set.
    if (default_session_ == session) default_session_ = nullptr;
  }
  // Taken apart from the session lock: the trigger hook takes the two the other way round.
  std::lock_guard guard(trigger_lock_);
  // Removes every entry that maps to this session, whatever its key, so no trigger lookup can
  // return a dangling pointer.
  std::erase_if(trigger_sessions_, [session](const auto& entry) { return entry.second == session; });
}

// Takes over ownership only. Lookup by name uses sessions_, which RegisterSession fills.
void TTavrixEngine::AdoptSession(std::unique_ptr<TTavrixSession> session) {
  owned_sessions_.push_back(std::move(session));
}

// Returns a copy, so the caller can walk it without the lock. The pointers do not own the sessions
// and do not keep them alive.
std::vector<TTavrixSession*> TTavrixEngine::Sessions() {
  std::lock_guard guard(sessions_lock_);
  return sessions_;
}

// Closes the sessions in reverse order of registration. It walks a copy, so sessions_lock_ is not
// held while SetActive runs a session's own code.
void TTavrixEngine::DeactivateSessions() {
  std::vector<TTavrixSession*> sessions = Sessions();
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
}

// An empty name means the default session, which may be null. Other names are compared without
// regard to case, and the earliest registered match wins.
TTavrixSession* TTavrixEngine::FindSession(std::string_view name) {
  if (name.empty()) return default_session_;
  std::lock_guard guard(sessions_lock_);
  for (TTavrixSession* session : sessions_)
    if (CompareShortTextNoCase(session->SessionName(), name) == 0) return session;
  return nullptr;
}

TTavrixSession& TTavrixEngine::GetSession(std::string_view name) {
  TTavrixSession* session = FindSession(name);
  // The dereference below relies on this call throwing. An empty name also ends here when there is
  // no default session.
  if (session == nullptr) DatabaseErrorFmt("Session name '%s' is not valid", {name});
  return *session;
}

// Hands out the lowest free number: with 0, 1 and 3 in use it returns 2. Search and insert share
// one lock, so two callers cannot get the same number.
int TTavrixEngine::AllocAutoSessionNumber() {
  std::lock_guard guard(numbers_lock_);
  int number = 0;
  while (auto_session_numbers_.count(number) != 0) ++number;
  auto_session_numbers_.insert(number);
  return number;
}

void TTavrixEngine::FreeAutoSessionNumber(int number) {
  // A negative number is never handed out, so there is nothing to free. Any other number becomes
  // available for reuse.
  if (number < 0) return;
  std::lock_guard guard(numbers_lock_);
  auto_session_numbers_.erase(number);
}

}  // namespace tavrix
