// The server object: listeners, log, sessions, sweep.
#include "engine/server/data_server.h"

#include <algorithm>
#include <cmath>

#include "engine/core/md5.h"
#include "engine/core/remote_login_block.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"
#include "engine/os/system_info.h"
#include "engine/server/admin_thread.h"
#include "engine/server/database_rights.h"
#include "engine/server/server_thread.h"

namespace tavrix {

namespace {

// With an empty address the text names all addresses: "Starting", "server", "" and port 9000 give
// "Starting server on all addresses and port 9000".
std::string ListenerText(const std::string& verb, const std::string& what, const std::string& address, int port) {
  const std::string where = address.empty() ? "all addresses" : "address " + address;
  return verb + " " + what + " on " + where + " and port " + std::to_string(port);
}

std::string LowerAscii(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for a negative char
  // value, which bytes above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool SameText(const std::string& a, const std::string& b) { return LowerAscii(a) == LowerAscii(b); }

// Has the signature SetEngineServerFactory takes, so the engine can create a server through the
// base type without naming TDataServer.
std::unique_ptr<TEngineServer> MakeDataServer(TDataEngine& engine, const TEngineActivation& settings) {
  return std::make_unique<TDataServer>(engine, settings);
}

}  // namespace

// Turns a configured name into a file name that carries the extension exactly once. An empty name
// falls back to the default base.
std::string ServerConfigFileName(const std::string& name) {
  const std::string base = name.empty() ? "tvxsrvr" : name;
  const std::string extension = kServerConfigExtension;
  // The tail is lowered before the comparison, so a name with the extension in capitals matches
  // too and gets it back in the constant's spelling. The size test comes first because substr
  // would otherwise start from a wrapped-around offset.
  if (base.size() >= extension.size() && LowerAscii(base.substr(base.size() - extension.size())) == extension)
    return base.substr(0, base.size() - extension.size()) + extension;
  return base + extension;
}

// Has to run before the engine asks for a server, since the factory is how it reaches this class.
void RegisterDataServer() { SetEngineServerFactory(&MakeDataServer); }

// Prepares everything but opens no port: the listeners get their callbacks here and start in
// StartServer and StartAdminServer. The sweep timer and the scheduler do start here, so the
// configuration they use has to be loaded before them.
TDataServer::TDataServer(TDataEngine& engine, const TEngineActivation& settings)
    : engine_(engine),
      main_listener_([this](TTcpSocket& socket, const std::atomic<bool>& stop) { ServeMain(socket, stop); }),
      admin_listener_([this](TTcpSocket& socket, const std::atomic<bool>& stop) { ServeAdmin(socket, stop); }) {
  name_ = settings.ServerName;
  description_ = settings.ServerDescription;
  main_address_ = settings.MainAddress;
  main_port_ = settings.MainPort;
  main_cache_ = settings.MainThreadCacheSize;
  admin_address_ = settings.AdminAddress;
  admin_port_ = settings.AdminPort;
  admin_cache_ = settings.AdminThreadCacheSize;
  encrypted_only_ = settings.EncryptedOnly;
  // The cipher key is the MD5 digest of the encryption password. Connections get copies of the
  // resulting context through CopyCipherContext.
  const TMD5Digest key = MD5Of(engine.ServerEncryptionPassword().Reveal());
  cipher_ = engine.CryptoInit(key);

  configuration_ = std::make_unique<TConfiguration>(engine, this);
  // The file name and both passwords are set before Load, which works with them.
  configuration_->SetFileName(ServerConfigFileName(settings.ConfigFileName));
  configuration_->SetPassword(engine.ServerConfigPassword());
  configuration_->SetDefaultAdminPassword(engine.ServerAdminPassword());
  configuration_->Load();
  configuration_->EnsureTempDirectory();

  TServerSettings config;
  configuration_->GetConfig(config);
  sweep_timer_ = std::make_unique<TThreadTimer>();
  // Seconds become milliseconds with a floor of one second: 30 gives 30000, and 0 gives 1000
  // rather than a timer without a pause.
  sweep_timer_->SetInterval(std::max<int32_t>(int32_t{config.SweepInterval} * 1000, 1000));
  sweep_timer_->SetOnTimer([this](TThreadTimer&) { SweepDeadSessions(); });
  sweep_timer_->SetEnabled(true);
  scheduler_ = std::make_unique<TEventScheduler>(
      *configuration_, this,
      [this] {
        // The clock is looked up on every call, so one set later by SetEventClock takes effect in
        // the running scheduler. It runs with event_clock_lock_ held and so must not call
        // SetEventClock itself.
        std::lock_guard guard(event_clock_lock_);
        return event_clock_ ? event_clock_() : Now();
      },
      [&engine](const std::string& name, bool& completed) { engine.DoServerScheduledEvent(name, completed); });
  scheduler_->StartTimer();
  WarnAboutDefaultPasswords();
}

// Tears down in dependency order: whatever can call into the server stops first, then the sessions
// go, and the configuration goes last because the earlier steps still use it. Exceptions from
// stopping a listener are swallowed, as a destructor must not let them out.
TDataServer::~TDataServer() {
  // The administration threads go first: their requests reset the sweep timer and start the
  // main server.
  try {
    StopAdminServer();
  } catch (...) {
  }
  // The scheduler holds a reference to the configuration and the timer's callback reads it and the
  // session list, so both end before either is torn down.
  scheduler_.reset();
  sweep_timer_.reset();
  try {
    StopServer();
  } catch (...) {
  }
  // Saved once the main listener has been told to stop, and before the configuration object is
  // released.
  configuration_->Save();
  FreeAllSessions();
  admin_sessions_->FreeAll();
  configuration_.reset();
}

void TDataServer::WarnAboutDefaultPasswords() {
  const TSecretText built_in{kDefaultEnginePassword};
  if (engine_.ServerEncryptionPassword() == built_in)
    Log(kLogWarning, kLogCategoryStart,
        "The server's encryption password is the built-in default; set another one for this server");
  if (engine_.ServerConfigPassword() == built_in)
    Log(kLogWarning, kLogCategoryStart,
        "The server's configuration password is the built-in default; set another one for this server");
  if (configuration_->HasBuiltInPassword(std::string(kDefaultAdminName)))
    Log(kLogWarning, kLogCategoryStart,
        "The built-in administrator " + std::string(kDefaultAdminName) +
            " has its built-in password; it may log in from this machine only until the password is changed");
}

// The caller owns the copy and works on it, leaving cipher_ as the constructor made it.
std::unique_ptr<TCryptoContext> TDataServer::CopyCipherContext() const {
  return std::make_unique<TCryptoContext>(*cipher_);
}

// ---- listeners ----

void TDataServer::StartListener(TBindServerSocket& listener, const std::string& address, int port, int cache,
                                const std::string& what) {
  Log(kLogInformation, kLogCategoryStart, ListenerText("Starting", what, address, port));
  try {
    // A failure is logged here and then passed on, so the caller still learns that the listener
    // did not start.
    listener.Activate(address, port, cache);
  } catch (const std::exception& e) {
    Log(kLogError, kLogCategoryStart, "Internal error starting " + what + " [" + e.what() + "]");
    throw;
  }
}

void TDataServer::StopListener(TBindServerSocket& listener, const std::string& address, int port,
                               const std::string& what) {
  Log(kLogInformation, kLogCategoryStop, ListenerText("Stopping", what, address, port));
  try {
    listener.Deactivate();
  } catch (const std::exception& e) {
    Log(kLogError, kLogCategoryStop, "Internal error stopping " + what + " [" + e.what() + "]");
    throw;
  }
}

int TDataServer::MainPort() const {
  std::lock_guard guard(main_listener_lock_);
  return main_listener_.Port();
}

// Does nothing when the server already runs. stopped_ is cleared after the listener is up, so a
// failed start leaves the server marked as stopped and StartServer can be tried again.
void TDataServer::StartServer() {
  std::lock_guard guard(main_listener_lock_);
  if (!stopped_) return;
  StartListener(main_listener_, main_address_, main_port_, main_cache_, "server");
  start_time_ = NowUtc();
  stopped_ = false;
  engine_.DoServerStart();
}

// The flag is set before the listener is closed, so ConnectedSessionCount and UpTimeSeconds report
// a stopped server while connections are still ending, and also when closing raises. In that last
// case the stop hook is not called.
void TDataServer::StopServer() {
  std::lock_guard guard(main_listener_lock_);
  if (stopped_) return;
  stopped_ = true;
  StopListener(main_listener_, main_address_, main_port_, "server");
  engine_.DoServerStop();
}

void TDataServer::StartAdminServer() {
  StartListener(admin_listener_, admin_address_, admin_port_, admin_cache_, "admin server");
}

void TDataServer::StopAdminServer() {
  if (admin_listener_.Active()) StopListener(admin_listener_, admin_address_, admin_port_, "admin server");
}

// Changes the running timer and leaves the stored configuration alone. The same one-second floor
// as in the constructor applies.
void TDataServer::SetSweepInterval(uint16_t seconds) {
  sweep_timer_->SetInterval(std::max<int32_t>(int32_t{seconds} * 1000, 1000));
}

void TDataServer::SetEventClock(TEventScheduler::TClock clock) {
  std::lock_guard guard(event_clock_lock_);
  event_clock_ = std::move(clock);
}

int64_t TDataServer::UpTimeSeconds() const {
  if (stopped_) return -1;
  // Times are counted in days, hence 86400. The small addition keeps rounding from losing a
  // second: a difference that computes as 59.9999999 still gives 60.
  return static_cast<int64_t>(std::floor((NowUtc() - start_time_.load()) * 86400.0 + 1e-6));
}

// Runs one connection from start to end on the calling thread; the connection object lives just as
// long as this call. A factory, when set, supplies another kind of connection object.
void TDataServer::ServeMain(TTcpSocket& socket, const std::atomic<bool>& stop) {
  std::unique_ptr<TBaseThread> thread =
      main_factory_ ? main_factory_(*this, socket, stop) : std::make_unique<TServerThread>(*this, socket, stop);
  thread->ClientExecute();
}

void TDataServer::ServeAdmin(TTcpSocket& socket, const std::atomic<bool>& stop) {
  TAdminThread thread(*this, socket, stop);
  thread.ClientExecute();
}

// ---- log ----

void TDataServer::Log(uint8_t kind, uint8_t category, const std::string& text) {
  TLogEntry entry;
  entry.Kind = kind;
  entry.Category = category;
  entry.Text = text;
  Log(std::move(entry));
}

// Fills in the time when the entry has none. log_lock_ keeps the log hooks of different threads
// apart. The session methods call this with session_lock_ held, so the order is session_lock_
// first, then log_lock_; a log hook that waits for session_lock_ could deadlock with them.
void TDataServer::Log(TLogEntry entry) {
  if (entry.Time == 0) entry.Time = NowUtc();
  const TServerLogRecord record = BuildLogRecord(entry);
  std::lock_guard guard(log_lock_);
  engine_.DoServerLogEvent(record);
}

int32_t TDataServer::GetLogCount() {
  std::lock_guard guard(log_lock_);
  return engine_.DoServerLogCount();
}

void TDataServer::GetLogRecord(int32_t number, TServerLogRecord& record) {
  std::lock_guard guard(log_lock_);
  engine_.DoServerLogRecord(number, record);
}

// ---- sessions ----

int32_t TDataServer::SessionCount() {
  std::lock_guard guard(session_lock_);
  return session_count_;
}

int32_t TDataServer::ConnectedSessionCount() {
  std::lock_guard guard(session_lock_);
  // A stopped server reports 0 even while some connections have not been detached yet.
  return stopped_ ? 0 : connected_count_;
}

bool TDataServer::CanAcceptConnection() {
  std::lock_guard guard(session_lock_);
  TServerSettings config;
  configuration_->GetConfig(config);
  // Strictly less, as the new connection is not counted yet: with a maximum of 10, the tenth is
  // accepted at a count of 9 and the eleventh refused.
  return connected_count_ < config.MaxConnections;
}

// Compares addresses without touching the object, so a pointer to a session already freed may be
// passed. A session that RemoveSession has retired counts as not live.
bool TDataServer::IsSessionLive(const TServerSession* session) {
  std::lock_guard guard(session_lock_);
  return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
}

// Creates a session for a new connection and returns a pointer the server keeps owning. The
// session has no user until SetSessionUser; if the connection ends before that, DisconnectSession
// removes it at once.
TServerSession* TDataServer::AddSession(TBaseThread& thread) {
  std::lock_guard guard(session_lock_);
  // The session needs its handle at construction, so the handle is reserved with a null pointer
  // and filled in right after. Both happen under session_lock_, so lookups under that lock don't
  // meet the null.
  const uint32_t handle = session_handles_.Add(nullptr, THandleKind::Session);
  auto session = std::make_unique<TServerSession>(handle);
  session_handles_.Set(handle, session.get());
  TServerSession* added = session.get();
  sessions_.push_back(std::move(session));
  ++session_count_;
  added->AttachThread(&thread);
  added->MemoryAddress = added->ClientAddress;
  ++connected_count_;
  added->Server = this;
  added->EngineSession = NewServerEngineSession(*added);
  // What the connect hook returns is kept and handed to the later login, reconnect, disconnect and
  // logout hooks for this session.
  added->EventData = engine_.DoServerConnect(added->Encrypted, added->ClientAddress);
  return added;
}

// Returns a copy made under the lock, so the caller's text does not change when the session is
// renamed or removed. A null session gives an empty name.
std::string TDataServer::SessionUserName(const TServerSession* session) {
  std::lock_guard guard(session_lock_);
  return session ? session->UserName : std::string();
}

void TDataServer::SetSessionUser(TServerSession* session, const std::string& user_name) {
  std::lock_guard guard(session_lock_);
  session->UserName = user_name;
  // Records under which name a user connection is to be given back; ReleaseCountedUser uses it
  // later. This method does not call AddUserConnection itself.
  session->CountedUser = user_name;
  engine_.DoServerLogin(user_name, session->EventData);
}

// Attaches a new connection to a session whose old one ended. The handle, client process, client
// thread and proof must all match, otherwise the result is null with both flags false. A null
// result with `busy` or `over_limit` set tells the caller which obstacle a valid client met.
TServerSession* TDataServer::ReconnectSession(TBaseThread& thread, uint32_t handle, const TSecretText& proof,
                                              bool& busy, bool& over_limit) {
  std::lock_guard guard(session_lock_);
  busy = false;
  over_limit = false;
  auto* session = static_cast<TServerSession*>(session_handles_.Find(handle, THandleKind::Session));
  if (!session || !SameText(session->ClientProcess, thread.ClientProcess()) ||
      session->ClientThread != thread.ClientThread())
    return nullptr;
  uint64_t attempt = 0;
  if (!ReconnectProofAccepted(session->ReconnectSecret, session->ReconnectAttempt, proof, attempt)) return nullptr;
  if (TBaseThread* attached = session->Thread()) {
    if (attached == &thread) return session;
    // The old connection has not ended yet. It is told to disconnect and the client gets `busy`;
    // the session can be taken over once that thread has passed through DisconnectSession. The
    // stored attempt stays as it was.
    attached->Disconnect();
    busy = true;
    return nullptr;
  }
  session->ReconnectAttempt = attempt;
  // DisconnectSession gave the user's connection back, so it has to be counted again. Over the
  // limit, the session stays detached and remains subject to the sweep.
  if (!configuration_->AddUserConnection(session->UserName)) {
    over_limit = true;
    return nullptr;
  }
  session->CountedUser = session->UserName;
  session->AttachThread(&thread);
  ++connected_count_;
  if (session->EngineSession) RebindDirectoryCallbacks(*session->EngineSession, thread);
  engine_.DoServerReconnect(session->Encrypted, session->ClientAddress, session->EventData);
  return session;
}

bool TDataServer::GetSessionInfo(int32_t number, TSessionInfo& info) {
  std::lock_guard guard(session_lock_);
  // Numbers start at 1, so number 1 reads sessions_[0]. They shift when an earlier session is
  // removed.
  if (number < 1 || number > static_cast<int32_t>(sessions_.size())) return false;
  const TServerSession& session = *sessions_[static_cast<size_t>(number - 1)];
  info.Session = sessions_[static_cast<size_t>(number - 1)].get();
  info.Id = session.Handle();
  info.Created = session.Created;
  info.LastAccess = session.LastAccess;
  info.UserName = session.UserName;
  info.Address = session.ClientAddress;
  info.LastAddress = session.LastAddress;
  info.Encrypted = session.Encrypted;
  return true;
}

// Clearing the name makes a second call harmless. That matters for a retired session:
// RemoveSession releases the user, and DisconnectSession calls this again when the connection
// ends.
void TDataServer::ReleaseCountedUser(TServerSession& session) {
  if (session.CountedUser.empty()) return;
  configuration_->ReleaseUserConnection(session.CountedUser);
  session.CountedUser.clear();
}

void TDataServer::FreeSession(std::unique_ptr<TServerSession>& session) {
  session_handles_.Remove(session->Handle());
  try {
    session.reset();
  } catch (const std::exception& e) {
    Log(kLogError, kLogCategoryDisconnect, std::string("Internal error removing session [") + e.what() + "]");
  }
}

// Called when a connection ends. A session with a user stays in the list without a thread, so that
// ReconnectSession can pick it up or the sweep can remove it later; one without a user is freed
// now. False means the session is in neither list.
bool TDataServer::DisconnectSession(TServerSession* session) {
  std::lock_guard guard(session_lock_);
  const auto found =
      std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
  if (found == sessions_.end()) {
    // A session removed while this connection ran: it goes with the connection.
    const auto retired =
        std::find_if(retired_.begin(), retired_.end(), [&](const auto& s) { return s.get() == session; });
    if (retired == retired_.end()) return false;
    ReleaseCountedUser(*session);
    // The counters are left alone here because RemoveSession already lowered them when it retired
    // the session.
    std::unique_ptr<TServerSession> owned = std::move(*retired);
    retired_.erase(retired);
    owned->DetachThread();
    FreeSession(owned);
    return true;
  }
  // The thread is detached before any hook runs, so that a hook that raises cannot leave the
  // session pointing at a connection thread that is about to go.
  ReleaseCountedUser(*session);
  const bool connected = session->IsConnected();
  if (connected) --connected_count_;
  session->DetachThread();
  if (!session->UserName.empty()) {
    if (connected) engine_.DoServerDisconnect(session->EventData, session->LastAddress);
    return true;
  }
  std::unique_ptr<TServerSession> owned = std::move(*found);
  // Out of the list and the handle table before the logout hook runs, so neither can lead to a
  // session on its way out.
  sessions_.erase(found);
  --session_count_;
  session_handles_.Remove(owned->Handle());
  try {
    engine_.DoServerLogout(owned->EventData);
  } catch (const std::exception& e) {
    Log(kLogError, kLogCategoryDisconnect, std::string("Internal error removing session [") + e.what() + "]");
  }
  FreeSession(owned);
  return true;
}

// Ends a session for good, whether connected or not. With no thread attached it is freed here;
// otherwise it moves to retired_ and DisconnectSession frees it.
bool TDataServer::RemoveSession(TServerSession* session) {
  std::lock_guard guard(session_lock_);
  const auto found =
      std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
  if (found == sessions_.end()) return false;
  ReleaseCountedUser(*session);
  session->UserName.clear();
  if (session->IsConnected()) --connected_count_;
  --session_count_;
  engine_.DoServerLogout(session->EventData);
  std::unique_ptr<TServerSession> owned = std::move(*found);
  sessions_.erase(found);
  if (TBaseThread* thread = owned->Thread()) {
    // The thread may be inside a request on this session: it frees the session at its end.
    session_handles_.Remove(owned->Handle());
    thread->Disconnect();
    retired_.push_back(std::move(owned));
    return true;
  }
  FreeSession(owned);
  return true;
}

// Ends the connection but keeps the session. True means the session exists, even if it had no
// connection to close.
bool TDataServer::CloseSessionConnection(uint32_t id) {
  std::lock_guard guard(session_lock_);
  auto* session = static_cast<TServerSession*>(session_handles_.Find(id, THandleKind::Session));
  if (!session) return false;
  if (TBaseThread* thread = session->Thread()) thread->Disconnect();
  return true;
}

bool TDataServer::RemoveSessionById(uint32_t id) {
  std::lock_guard guard(session_lock_);
  auto* session = static_cast<TServerSession*>(session_handles_.Find(id, THandleKind::Session));
  if (!session) return false;
  // Takes session_lock_ a second time on this thread, so the mutex has to be a recursive one.
  // Holding it across both steps keeps the session found from being freed in between.
  return RemoveSession(session);
}

void TDataServer::FreeAllSessions() {
  std::lock_guard guard(session_lock_);
  retired_.clear();
  while (!sessions_.empty()) {
    std::unique_ptr<TServerSession> owned = std::move(sessions_.back());
    sessions_.pop_back();
    if (owned->IsConnected()) owned->DetachThread();
    session_handles_.Remove(owned->Handle());
    try {
      owned.reset();
    } catch (...) {
    }
  }
  session_count_ = 0;
  connected_count_ = 0;
}

// Removes detached sessions that exceed the allowed number or have been idle too long. Each pass
// picks one, and passes repeat until none qualifies. Connected sessions are skipped and don't
// count towards the limit.
void TDataServer::SweepDeadSessions() {
  std::lock_guard guard(session_lock_);
  TServerSettings config;
  configuration_->GetConfig(config);
  for (;;) {
    int disconnected = 0;
    auto dead = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if ((*it)->IsConnected()) continue;
      ++disconnected;
      // Whole idle seconds, compared strictly: with an expiry of 600, a session idle for 600
      // seconds stays and one idle for 601 goes. An expiry of 0 turns the time test off, leaving
      // the limit on their number.
      const double idle_seconds = std::floor((NowUtc() - (*it)->LastAccess) * 86400.0 + 1e-6);
      if (disconnected > config.MaxDeadSessions ||
          (config.DeadSessionExpiry > 0 && idle_seconds > config.DeadSessionExpiry)) {
        dead = it;
        break;
      }
    }
    if (dead == sessions_.end()) return;
    std::unique_ptr<TServerSession> owned = std::move(*dead);
    // Erasing invalidates the iterators of a vector, so the search starts over from the beginning
    // with a fresh count.
    sessions_.erase(dead);
    --session_count_;
    session_handles_.Remove(owned->Handle());
    TLogEntry entry;
    entry.Kind = kLogWarning;
    entry.Category = kLogCategoryDeadSession;
    // The log entry is filled before the session is destroyed, since its fields can't be read
    // afterwards.
    entry.SessionId = owned->Handle();
    entry.UserName = owned->UserName;
    entry.ClientAddress = owned->LastAddress;
    engine_.DoServerLogout(owned->EventData);
    try {
      owned.reset();
      entry.Text = "Dead session removed";
    } catch (const std::exception& e) {
      entry.Kind = kLogError;
      entry.Text = std::string("Internal error removing dead session [") + e.what() + "]";
    }
    Log(std::move(entry));
  }
}

}  // namespace tavrix
