// TConfiguration: the operations on users, databases, procedures, events and the server-wide
// values. The file itself is configuration_file.cpp.
#include "engine/server/configuration.h"

#include <filesystem>

#include "engine/core/md5.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/bit_sets.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"
#include "engine/os/os_folders.h"
#include "engine/os/system_info.h"
#include "engine/server/config_patterns.h"
#include "engine/server/event_schedule.h"

namespace tavrix {

namespace {

// A stored directory ('\' delimiters) as a path of this system, made absolute against the
// current folder.
std::string ExpandDirectory(const std::string& stored) {
  // The delimiters are converted first, since '\' is an ordinary character in a path on POSIX
  // systems and the directory would not be split there.
  std::filesystem::path path(NormalizePathDelimiters(stored));
  if (path.is_relative()) path = std::filesystem::path(CurrentDirectory()) / path;
  // Normalizing resolves "." and ".." by text alone, without touching the disk. With the current
  // folder /srv, a stored "data\sales\" becomes "/srv/data/sales", and an empty directory becomes
  // "/srv". The loop below removes trailing slashes but keeps a lone "/" as the root.
  std::string text = path.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The reverse of the delimiter change in ExpandDirectory. One character replaces one, so a
// directory that passed CheckText keeps its length and still fits the file.
std::string StoredDirectory(const std::string& directory) {
  std::string stored = directory;
  for (char& c : stored)
    if (c == '/') c = '\\';
  return stored;
}

// Creates a non-empty directory with its parents; false when it cannot be had.
bool MakeDatabaseDirectory(const std::string& directory) {
  // An empty directory counts as success and creates nothing; ExpandDirectory later turns it into
  // the current folder.
  return directory.empty() || OsForceDirectories(ExpandDirectory(directory));
}

// Appends in list order and leaves names already in the vector alone, so a caller that wants only
// these names passes an empty one.
template <typename Map>
void AppendKeys(const Map& map, std::vector<std::string>& names) {
  for (const auto& entry : map) names.push_back(entry.first);
}

// Refuses a text the configuration file cannot keep whole (engine error 11308, naming it),
// before anything is changed: cut at the next load, a password would no longer match.
void CheckText(TDataEngine& engine, std::string_view text, const char* what) {
  // The limit counts bytes, not characters: 255 pass and 256 raise, so text in a multi-byte
  // encoding reaches it with fewer characters.
  if (text.size() <= kMaxConfigText) return;
  TEngineErrorContext context;
  context.ErrorMessage = std::string(what) + " is longer than " + std::to_string(kMaxConfigText) + " bytes";
  engine.RaiseError(TAVRIX_REMOTEINVREQUEST, context);
}

}  // namespace

// The cipher key is the MD5 digest of the configuration password, so password_ must be set before
// cipher_ is made. SetPassword derives the key in the same way.
TConfiguration::TConfiguration(TDataEngine& engine, TServerLog* log) : engine_(engine), log_(log) {
  settings_.TempDirectory = TempDirectory();
  password_ = engine_.ServerConfigPassword();
  const TMD5Digest digest = MD5Of(password_.Reveal());
  cipher_ = engine_.CryptoInit(digest);
}

// The lists are emptied and the cipher is released under the lock, before the members themselves
// are destroyed.
TConfiguration::~TConfiguration() {
  TGuard guard(lock_);
  ClearItems();
  cipher_.reset();
}

// Without a log the line is dropped, so callers need no check of their own.
void TConfiguration::LogLine(uint8_t kind, const std::string& text) const {
  if (log_) log_->Log(kind, kLogCategoryConfiguration, text);
}

// Takes no lock itself, so the caller must hold it. Only the two address lists of settings_ are
// emptied; its other values stay as they are.
void TConfiguration::ClearItems() {
  settings_.AllowedAddresses.clear();
  settings_.BlockedAddresses.clear();
  users_.clear();
  databases_.clear();
  procedures_.clear();
  events_.clear();
}

// Changes only the name kept in memory; nothing is loaded or written here.
void TConfiguration::SetFileName(const std::string& file_name) {
  TGuard guard(lock_);
  file_name_ = NormalizePathDelimiters(file_name);
}

std::string TConfiguration::FileName() const {
  TGuard guard(lock_);
  return file_name_;
}

// Worked out from file_name_ at each call, so it follows a later SetFileName.
std::string TConfiguration::BackupFileName() const {
  TGuard guard(lock_);
  return ForceFileExtension(file_name_, ".scf", ".scb");
}

// Keeps password_ and cipher_ in step: both are replaced under one lock, so no other holder of the
// lock sees a new password with the old cipher. An empty password is ignored and leaves both as
// they were.
void TConfiguration::SetPassword(const TSecretText& password) {
  TGuard guard(lock_);
  if (password.Empty() || CompareShortTextNoCase(password.Reveal(), password_.Reveal()) == 0) return;
  password_ = password;
  cipher_.reset();
  const TMD5Digest digest = MD5Of(password_.Reveal());
  cipher_ = engine_.CryptoInit(digest);
}

// Affects only the administrator that a later SetDefaults creates; a user already in the list
// keeps its password. The length is checked here because SetDefaults copies the value without a
// check.
void TConfiguration::SetDefaultAdminPassword(const TSecretText& password) {
  TGuard guard(lock_);
  CheckText(engine_, password.Reveal(), "the administrator's default password");
  default_admin_password_ = password;
}

bool TConfiguration::LoadFailed() const {
  TGuard guard(lock_);
  return load_failed_;
}

bool TConfiguration::Modified() const {
  TGuard guard(lock_);
  return modified_;
}

// Meant for empty lists, as ClearItems leaves them: "*" is appended to the allowed addresses
// already there, and an existing user with the default name is not replaced. SaveChange is not
// called, so the defaults are set in memory only.
void TConfiguration::SetDefaults() {
  TGuard guard(lock_);
  // An empty allowed list admits nobody, so the defaults need this pattern for clients to connect.
  settings_.AllowedAddresses.push_back("*");
  settings_.LoginsRefused = false;
  settings_.ReceiveWait = 300;
  settings_.SweepInterval = 30;
  settings_.DeadSessionExpiry = 43200;
  settings_.MaxDeadSessions = 64;
  settings_.TempDirectory = TempDirectory();
  TConfigUser admin;
  admin.Title = "Server Administrator";
  admin.Password = default_admin_password_;
  admin.Description =
      "Default Administrator - For security reasons please remove after establishing existing users and "
      "administrators";
  admin.Administrator = true;
  admin.MaxConnections = kDefaultUserMaxConnections;
  users_.emplace(std::string(kDefaultAdminName), std::move(admin));
}

// Falls back to the system's temporary folder when the configured one is empty or cannot be
// created. The replacement is made in memory without SaveChange.
void TConfiguration::EnsureTempDirectory() {
  TGuard guard(lock_);
  const std::string directory = NormalizePathDelimiters(settings_.TempDirectory);
  if (directory.empty() || !OsForceDirectories(directory)) settings_.TempDirectory = TempDirectory();
}

// ---- addresses, logins, connection counts ----

bool TConfiguration::IsAddressAllowed(const std::string& address) const {
  TGuard guard(lock_);
  // A blocked pattern wins over an allowed one: with "*" allowed, an address that also matches a
  // blocked pattern is refused. An address that matches neither list is refused too.
  return AnyPatternMatches(settings_.AllowedAddresses, address) &&
         !AnyPatternMatches(settings_.BlockedAddresses, address);
}

// Takes no lock, and the pointer leads into the list, so callers hold the lock for as long as they
// use it. It is no longer valid once that user is deleted or the list is cleared.
const TConfigUser* TConfiguration::FindUser(const std::string& name) const {
  const auto it = users_.find(name);
  return it == users_.end() ? nullptr : &it->second;
}

// An unknown user and a wrong password both give false, so the caller cannot tell them apart from
// the result.
bool TConfiguration::CheckUserPassword(const std::string& user_name, const TSecretText& password) const {
  TGuard guard(lock_);
  const TConfigUser* user = FindUser(user_name);
  return user && user->Password == password;
}

// True only while the default administrator still has the password built into the program. One
// created with another password from SetDefaultAdminPassword does not count.
bool TConfiguration::HasBuiltInPassword(const std::string& user_name) const {
  TGuard guard(lock_);
  const TConfigUser* user = FindUser(user_name);
  return user && SameTextAscii(user_name, kDefaultAdminName) && user->Password == TSecretText(kDefaultAdminPassword);
}

bool TConfiguration::AddUserConnection(const std::string& user_name) {
  TGuard guard(lock_);
  const auto it = users_.find(user_name);
  // With a maximum of 100, the user holding 99 connections gets one more and the user holding 100
  // is refused; a maximum of 0 refuses every connection. Test and increment share one lock, so two
  // logins cannot both take the last place.
  if (it == users_.end() || it->second.ConnectionCount + 1 > it->second.MaxConnections) return false;
  ++it->second.ConnectionCount;
  return true;
}

// Pairs with a successful AddUserConnection. A user deleted in the meantime is ignored, and the
// count never goes below zero, as it could when a user was deleted and added again with a fresh
// count.
void TConfiguration::ReleaseUserConnection(const std::string& user_name) {
  TGuard guard(lock_);
  const auto it = users_.find(user_name);
  if (it != users_.end() && it->second.ConnectionCount > 0) --it->second.ConnectionCount;
}

// Often called by methods that already hold the lock, so lock_ must allow the same thread to take
// it again.
bool TConfiguration::IsAdminUser(const std::string& user_name) const {
  TGuard guard(lock_);
  const TConfigUser* user = FindUser(user_name);
  return user && user->Administrator;
}

// ---- listings ----

void TConfiguration::GetUserNames(std::vector<std::string>& names) const {
  TGuard guard(lock_);
  AppendKeys(users_, names);
}

void TConfiguration::GetEventNames(std::vector<std::string>& names) const {
  TGuard guard(lock_);
  AppendKeys(events_, names);
}

void TConfiguration::GetDatabaseNames(const std::string& user_name, bool filter,
                                      std::vector<std::string>& names) const {
  // Without the filter every database is listed and user_name plays no part. With it, only those
  // the user may read are added.
  TGuard guard(lock_);
  for (const auto& [name, database] : databases_)
    if (!filter || MayReadDatabase(database, user_name)) names.push_back(name);
}

void TConfiguration::GetProcedureNames(const std::string& user_name, bool filter,
                                       std::vector<std::string>& names) const {
  TGuard guard(lock_);
  // Administrator status is the same for every procedure, so it is looked up once before the loop.
  // Other users need right 0, from their own entry or a wildcard one.
  const bool admin = IsAdminUser(user_name);
  for (const auto& [name, procedure] : procedures_)
    if (!filter || admin || IsBitSet(procedure.UserRights(user_name), 0)) names.push_back(name);
}

// False means that the database is unknown, while a known one without entries gives true and adds
// nothing. The names are list keys, so wildcard patterns such as "*" appear among them.
bool TConfiguration::GetDatabaseUserNames(const std::string& database, std::vector<std::string>& names) const {
  TGuard guard(lock_);
  const auto it = databases_.find(database);
  if (it == databases_.end()) return false;
  AppendKeys(it->second.Users, names);
  return true;
}

bool TConfiguration::GetProcedureUserNames(const std::string& procedure, std::vector<std::string>& names) const {
  TGuard guard(lock_);
  const auto it = procedures_.find(procedure);
  if (it == procedures_.end()) return false;
  AppendKeys(it->second.Users, names);
  return true;
}

// ---- rights ----

TRightsSet TConfiguration::AllRights() { return (TRightsSet{1} << 11) - 1; }

// An administrator passes without any entry in the database's list. Callers hold the lock, because
// `database` refers into databases_.
bool TConfiguration::MayReadDatabase(const TConfigDatabase& database, const std::string& user_name) const {
  return IsAdminUser(user_name) || IsBitSet(database.UserRights(user_name), 0);
}

// False covers both an unknown database and a missing read right, and leaves `directory`
// unchanged. On success the caller gets an absolute path, unlike GetDatabase, which returns the
// stored form.
bool TConfiguration::GetDatabaseDirectory(const std::string& database, const std::string& user_name,
                                          std::string& directory) const {
  TGuard guard(lock_);
  const auto it = databases_.find(database);
  if (it == databases_.end() || !MayReadDatabase(it->second, user_name)) return false;
  directory = ExpandDirectory(it->second.Directory);
  return true;
}

TRightsSet TConfiguration::GetUserDatabaseRights(const std::string& database, const std::string& user_name) const {
  TGuard guard(lock_);
  // AllRights sets bits 0 to 10, which is 2047. An administrator gets it before the database is
  // looked up, so also for a name that is not in the list.
  if (IsAdminUser(user_name)) return AllRights();
  const auto it = databases_.find(database);
  return it == databases_.end() ? 0 : it->second.UserRights(user_name);
}

bool TConfiguration::GetUserProcedureRights(const std::string& procedure, const std::string& user_name) const {
  TGuard guard(lock_);
  const auto it = procedures_.find(procedure);
  // The procedure must exist even for an administrator. Only right 0 counts here.
  return it != procedures_.end() && (IsAdminUser(user_name) || IsBitSet(it->second.UserRights(user_name), 0));
}

// ---- users ----

bool TConfiguration::AddUser(const std::string& name, const TSecretText& password, const std::string& description,
                             bool administrator, uint16_t max_connections) {
  TGuard guard(lock_);
  // The lengths are checked before the duplicate test, so an overlong text raises even when the
  // name is taken.
  CheckText(engine_, name, "the user name");
  CheckText(engine_, password.Reveal(), "the password");
  CheckText(engine_, description, "the description");
  // Names compare without regard to case, so "ANN" is refused when "Ann" exists. After this test
  // the insert below cannot meet a duplicate.
  if (users_.count(name)) return false;
  TConfigUser user;
  user.Password = password;
  user.Description = description;
  user.Administrator = administrator;
  user.MaxConnections = max_connections;
  users_.emplace(name, std::move(user));
  SaveChange();
  return true;
}

bool TConfiguration::ModifyUser(const std::string& name, const TSecretText& password, const std::string& description,
                                bool administrator, uint16_t max_connections) {
  TGuard guard(lock_);
  CheckText(engine_, name, "the user name");
  CheckText(engine_, password.Reveal(), "the password");
  CheckText(engine_, description, "the description");
  const auto it = users_.find(name);
  if (it == users_.end()) return false;
  // All four values are replaced, so a caller that changes one must pass the others as they are,
  // for instance from GetUser. Title and ConnectionCount stay, and open connections remain counted
  // even when the new maximum is lower.
  it->second.Password = password;
  it->second.Description = description;
  it->second.Administrator = administrator;
  it->second.MaxConnections = max_connections;
  SaveChange();
  return true;
}

// Replaces the password alone, so the caller need not know the user's other values.
bool TConfiguration::SetUserPassword(const std::string& name, const TSecretText& password) {
  TGuard guard(lock_);
  CheckText(engine_, password.Reveal(), "the password");
  const auto it = users_.find(name);
  if (it == users_.end()) return false;
  it->second.Password = password;
  SaveChange();
  return true;
}

bool TConfiguration::DeleteUser(const std::string& name) {
  TGuard guard(lock_);
  // An unknown name returns before SaveChange, so a failed delete does not count as a change.
  if (users_.erase(name) == 0) return false;
  SaveChange();
  return true;
}

// The outputs are written only when the user exists; on false they keep what the caller had in
// them.
bool TConfiguration::GetUser(const std::string& name, TSecretText& password, std::string& description,
                             bool& administrator, uint16_t& max_connections) const {
  TGuard guard(lock_);
  const TConfigUser* user = FindUser(name);
  if (!user) return false;
  password = user->Password;
  description = user->Description;
  administrator = user->Administrator;
  max_connections = user->MaxConnections;
  return true;
}

// ---- databases ----

bool TConfiguration::AddDatabase(const std::string& name, const std::string& description,
                                 const std::string& directory, bool& directory_failed) {
  TGuard guard(lock_);
  CheckText(engine_, name, "the database name");
  CheckText(engine_, description, "the description");
  CheckText(engine_, directory, "the directory");
  directory_failed = false;
  // Tested before the directory is made, so a refused name leaves no new folder behind. The result
  // is false with directory_failed false, which tells a duplicate from a folder that could not be
  // created.
  if (databases_.count(name)) return false;
  if (!MakeDatabaseDirectory(directory)) {
    directory_failed = true;
    return false;
  }
  TConfigDatabase database;
  database.Description = description;
  // The directory is kept relative if it was given so, and is expanded at each use against the
  // folder current at that time.
  database.Directory = StoredDirectory(directory);
  databases_.emplace(name, std::move(database));
  SaveChange();
  return true;
}

bool TConfiguration::ModifyDatabase(const std::string& name, const std::string& description,
                                    const std::string& directory, bool& directory_failed) {
  TGuard guard(lock_);
  CheckText(engine_, name, "the database name");
  CheckText(engine_, description, "the description");
  CheckText(engine_, directory, "the directory");
  directory_failed = false;
  const auto it = databases_.find(name);
  if (it == databases_.end()) return false;
  // The new directory is created before the entry changes, so a failure leaves the description and
  // the old directory in place. Files in the old directory are not moved.
  if (!MakeDatabaseDirectory(directory)) {
    directory_failed = true;
    return false;
  }
  it->second.Description = description;
  it->second.Directory = StoredDirectory(directory);
  SaveChange();
  return true;
}

// Removes the entry with its rights list; the directory on disk is not touched.
bool TConfiguration::DeleteDatabase(const std::string& name) {
  TGuard guard(lock_);
  if (databases_.erase(name) == 0) return false;
  SaveChange();
  return true;
}

bool TConfiguration::GetDatabase(const std::string& name, std::string& description, std::string& directory) const {
  TGuard guard(lock_);
  const auto it = databases_.find(name);
  if (it == databases_.end()) return false;
  description = it->second.Description;
  // Returned as stored, with '\' delimiters and possibly relative; GetDatabaseDirectory gives the
  // usable path.
  directory = it->second.Directory;
  return true;
}

namespace {

// The user entry operations, shared by databases and procedures.
template <typename Items>
bool AddItemUser(Items& items, const std::string& item, const std::string& user_name, TRightsSet rights) {
  // False means either that the item is unknown or that the user already has an entry. In the
  // second case emplace keeps the existing rights, and changing them takes ModifyItemUser.
  const auto it = items.find(item);
  if (it == items.end()) return false;
  return it->second.Users.emplace(user_name, typename decltype(it->second.Users)::mapped_type{rights}).second;
}

// Finds the entry by its key, so "*" changes the wildcard entry itself and not the entries of the
// users it matches.
template <typename Items>
bool ModifyItemUser(Items& items, const std::string& item, const std::string& user_name, TRightsSet rights) {
  const auto it = items.find(item);
  if (it == items.end()) return false;
  const auto entry = it->second.Users.find(user_name);
  if (entry == it->second.Users.end()) return false;
  entry->second.Rights = rights;
  return true;
}

template <typename Items>
bool DeleteItemUser(Items& items, const std::string& item, const std::string& user_name) {
  const auto it = items.find(item);
  return it != items.end() && it->second.Users.erase(user_name) > 0;
}

// Gives the rights of this very entry, without wildcards. A user covered only by "*" yields false
// here, although UserRights would grant the rights of "*".
template <typename Items>
bool GetItemUser(const Items& items, const std::string& item, const std::string& user_name, TRightsSet& rights) {
  const auto it = items.find(item);
  if (it == items.end()) return false;
  const auto entry = it->second.Users.find(user_name);
  if (entry == it->second.Users.end()) return false;
  rights = entry->second.Rights;
  return true;
}

}  // namespace

bool TConfiguration::AddDatabaseUser(const std::string& database, const std::string& user_name, TRightsSet rights) {
  TGuard guard(lock_);
  // Only adding needs this check: the modify and delete calls use the name just to find an entry
  // and never store it.
  CheckText(engine_, user_name, "the user name");
  if (!AddItemUser(databases_, database, user_name, rights)) return false;
  SaveChange();
  return true;
}

bool TConfiguration::ModifyDatabaseUser(const std::string& database, const std::string& user_name,
                                        TRightsSet rights) {
  TGuard guard(lock_);
  if (!ModifyItemUser(databases_, database, user_name, rights)) return false;
  SaveChange();
  return true;
}

bool TConfiguration::DeleteDatabaseUser(const std::string& database, const std::string& user_name) {
  TGuard guard(lock_);
  if (!DeleteItemUser(databases_, database, user_name)) return false;
  SaveChange();
  return true;
}

bool TConfiguration::GetDatabaseUser(const std::string& database, const std::string& user_name,
                                     TRightsSet& rights) const {
  TGuard guard(lock_);
  return GetItemUser(databases_, database, user_name, rights);
}

// ---- procedures ----

bool TConfiguration::AddProcedure(const std::string& name, const std::string& description) {
  TGuard guard(lock_);
  CheckText(engine_, name, "the procedure name");
  CheckText(engine_, description, "the description");
  // A new procedure starts without user entries, so only administrators may run it until
  // AddProcedureUser grants right 0.
  if (procedures_.count(name)) return false;
  TConfigProcedure procedure;
  procedure.Description = description;
  procedures_.emplace(name, std::move(procedure));
  SaveChange();
  return true;
}

bool TConfiguration::ModifyProcedure(const std::string& name, const std::string& description) {
  TGuard guard(lock_);
  CheckText(engine_, description, "the description");
  const auto it = procedures_.find(name);
  if (it == procedures_.end()) return false;
  // The user entries stay as they are; they change only through the procedure user calls below.
  it->second.Description = description;
  SaveChange();
  return true;
}

bool TConfiguration::DeleteProcedure(const std::string& name) {
  TGuard guard(lock_);
  if (procedures_.erase(name) == 0) return false;
  SaveChange();
  return true;
}

bool TConfiguration::GetProcedure(const std::string& name, std::string& description) const {
  TGuard guard(lock_);
  const auto it = procedures_.find(name);
  if (it == procedures_.end()) return false;
  description = it->second.Description;
  return true;
}

bool TConfiguration::AddProcedureUser(const std::string& procedure, const std::string& user_name,
                                      TRightsSet rights) {
  TGuard guard(lock_);
  CheckText(engine_, user_name, "the user name");
  if (!AddItemUser(procedures_, procedure, user_name, rights)) return false;
  SaveChange();
  return true;
}

bool TConfiguration::ModifyProcedureUser(const std::string& procedure, const std::string& user_name,
                                         TRightsSet rights) {
  TGuard guard(lock_);
  if (!ModifyItemUser(procedures_, procedure, user_name, rights)) return false;
  SaveChange();
  return true;
}

bool TConfiguration::DeleteProcedureUser(const std::string& procedure, const std::string& user_name) {
  TGuard guard(lock_);
  if (!DeleteItemUser(procedures_, procedure, user_name)) return false;
  SaveChange();
  return true;
}

bool TConfiguration::GetProcedureUser(const std::string& procedure, const std::string& user_name,
                                      TRightsSet& rights) const {
  TGuard guard(lock_);
  return GetItemUser(procedures_, procedure, user_name, rights);
}

// ---- scheduled events ----

bool TConfiguration::AddEvent(const std::string& name, const TEventSchedule& schedule) {
  TGuard guard(lock_);
  CheckText(engine_, name, "the event name");
  CheckText(engine_, schedule.Description, "the description");
  if (events_.count(name)) return false;
  TConfigEvent event;
  // The run state keeps its defaults: not running, and a LastRun of 0, which means never.
  event.Schedule = schedule;
  events_.emplace(name, std::move(event));
  SaveChange();
  return true;
}

bool TConfiguration::ModifyEvent(const std::string& name, const TEventSchedule& schedule) {
  TGuard guard(lock_);
  CheckText(engine_, schedule.Description, "the description");
  const auto it = events_.find(name);
  if (it == events_.end()) return false;
  // Only the schedule is replaced. LastRun, Running and PendingRun stay, so a run under way can
  // still be committed with the slot noted at its start.
  it->second.Schedule = schedule;
  SaveChange();
  return true;
}

bool TConfiguration::DeleteEvent(const std::string& name) {
  TGuard guard(lock_);
  if (events_.erase(name) == 0) return false;
  SaveChange();
  return true;
}

// Copies the schedule and run state under one lock, so they belong together. PendingRun is not
// passed on.
bool TConfiguration::GetEvent(const std::string& name, TEventState& state) const {
  TGuard guard(lock_);
  const auto it = events_.find(name);
  if (it == events_.end()) return false;
  state.Schedule = it->second.Schedule;
  state.LastRun = it->second.LastRun;
  state.Running = it->second.Running;
  return true;
}

// Changes only fields that are not stored in the file, so SaveChange is not needed.
bool TConfiguration::SetEventRunState(const std::string& name, bool running, TDateTime now) {
  TGuard guard(lock_);
  const auto it = events_.find(name);
  if (it == events_.end()) return false;
  it->second.Running = running;
  // The slot is noted at the start, from the schedule as it is then, and becomes LastRun only in
  // CommitEventRun. Clearing `running` leaves it alone, so the commit may come before or after
  // that call.
  if (running) it->second.PendingRun = ScheduledSlot(it->second.Schedule, now);
  return true;
}

bool TConfiguration::TryStartEventRun(const std::string& name, TDateTime now,
                                      bool (*due)(const TConfigEvent&, TDateTime)) {
  TGuard guard(lock_);
  const auto it = events_.find(name);
  // An event already running is turned down without calling `due`. The callback runs with the lock
  // held, so it should be quick and must not wait for another thread that needs the configuration.
  if (it == events_.end() || it->second.Running || !due(it->second, now)) return false;
  // Takes the lock again on the same thread. Keeping the outer one until the event is marked lets
  // only one of several callers start the run.
  return SetEventRunState(name, true, now);
}

bool TConfiguration::CommitEventRun(const std::string& name) {
  TGuard guard(lock_);
  const auto it = events_.find(name);
  if (it == events_.end()) return false;
  // A run that is never committed leaves LastRun unchanged, so the event does not count as having
  // run. Running is not cleared here; that takes SetEventRunState.
  it->second.LastRun = it->second.PendingRun;
  SaveChange();
  return true;
}

// ---- server-wide values ----

void TConfiguration::GetConfig(TServerSettings& settings) const {
  TGuard guard(lock_);
  settings = settings_;
}

void TConfiguration::ModifyConfig(const TServerSettings& settings) {
  TGuard guard(lock_);
  CheckText(engine_, settings.TempDirectory, "the temporary directory");
  // Every text is checked before settings_ is touched, so one pattern that is too long leaves all
  // the old values in force.
  for (const std::string& pattern : settings.AllowedAddresses) CheckText(engine_, pattern, "an address pattern");
  for (const std::string& pattern : settings.BlockedAddresses) CheckText(engine_, pattern, "an address pattern");
  // Replaces the whole set, both address lists included. To change one value, start from the copy
  // that GetConfig gives.
  settings_ = settings;
  SaveChange();
}

}  // namespace tavrix
