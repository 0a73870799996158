/*
 * Keeps a session's open databases and table passwords and calls the application's callbacks.
 * Databases are shared and counted: OpenDirectory adds a use, CloseDirectory takes one away and
 * frees the database at zero. Passwords move between the list in force and the removed list, and
 * are freed only after the databases whose tables use them. While a connection exists, password
 * changes go to the server and leave the local lists alone.
 */
#include "engine/core/data_session.h"

#include <algorithm>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_directory.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {

std::string CurrentFolder() { return AppendPathDelimiter(TrimBlanks(CurrentDirectory())); }

// Used for folders as well as database names: surrounding blanks are ignored and both sides are
// folded before they are compared.
bool SameName(const std::string& a, const std::string& b) { return FoldName(TrimBlanks(a)) == FoldName(TrimBlanks(b)); }

bool IsMemoryName(const std::string& name) { return SameTextAscii(TrimBlanks(name), "Memory"); }

}  // namespace

TDataSession::TDataSession(TDataEngine& engine) : engine_(engine), private_dir_(TempDirectory()) {}

TDataSession::~TDataSession() {
  // Databases first: their tables still use the passwords' cipher contexts.
  if (connection_) StopRemote();
  FreeDirectories();
  // Runs after the remote part has stopped, so it works on the local lists: the passwords move to
  // the removed list, which the next call empties.
  RemoveAllPasswords();
  FreeRemovedPasswords();
}

uint16_t TDataSession::GetProgressStepPercent() const {
  // Whole division: the default 20 steps give 5, 30 steps give 3, and more than 100 steps give 0.
  // The test for zero avoids dividing by it.
  return progress_steps_ == 0 ? 100 : static_cast<uint16_t>(100 / progress_steps_);
}

std::string TDataSession::GetPrivateDir() const { return private_dir_.empty() ? CurrentFolder() : private_dir_; }

std::string TDataSession::GetScratchDir() const { return private_dir_.empty() ? TempDirectory() : private_dir_; }

void TDataSession::SetPrivateDir(const std::string& folder) {
  private_dir_ = TrimBlanks(folder).empty() ? std::string() : AppendPathDelimiter(folder);
}

// ---- passwords ----

TDataPassword* TDataSession::FindPassword(const std::string& text) const {
  for (const auto& password : passwords_)
    if (password->MatchesText(text)) return password.get();
  return nullptr;
}

TDataPassword* TDataSession::FindPasswordDigest(const TMD5Digest& check_value) const {
  for (const auto& password : passwords_)
    if (password->MatchesCheckValue(check_value)) return password.get();
  return nullptr;
}

std::unique_ptr<TDataPassword> TDataSession::TakeRemovedPassword(const std::string& text) {
  const auto found = std::find_if(removed_passwords_.begin(), removed_passwords_.end(),
                                  [&](const auto& password) { return password->MatchesText(text); });
  if (found == removed_passwords_.end()) return nullptr;
  // The object is moved out first, because erasing the entry would otherwise destroy it.
  std::unique_ptr<TDataPassword> taken = std::move(*found);
  removed_passwords_.erase(found);
  return taken;
}

void TDataSession::AddPassword(const std::string& text) {
  if (connection_) return SendPassword(80, text);
  if (text.empty() || HasPassword(text)) return;
  // Bringing back the same object keeps its cipher context at the address open tables may still
  // hold, and saves setting up a new one.
  if (std::unique_ptr<TDataPassword> revived = TakeRemovedPassword(text)) {
    passwords_.push_back(std::move(revived));
    return;
  }
  auto password = std::make_unique<TDataPassword>(*this);
  // Done before the password joins the list, so a throw here frees the half-made object and leaves
  // the list as it was.
  password->SetPassword(text);
  passwords_.push_back(std::move(password));
}

void TDataSession::RemovePassword(const std::string& text) {
  if (connection_) return SendPassword(90, text);
  const auto found = std::find_if(passwords_.begin(), passwords_.end(),
                                  [&](const auto& password) { return password->MatchesText(text); });
  if (found == passwords_.end()) return;
  // Only the owning pointer moves; the password stays at its address, so contexts taken from it
  // remain valid.
  removed_passwords_.push_back(std::move(*found));
  passwords_.erase(found);
}

void TDataSession::RemoveAllPasswords() {
  if (connection_) return SendPassword(100, std::string());
  while (!passwords_.empty()) {
    removed_passwords_.push_back(std::move(passwords_.back()));
    passwords_.pop_back();
  }
}

bool TDataSession::AskPassword() {
  return password_callback_ && password_callback_.Call(password_callback_.Owner);
}

// ---- databases ----

TDataDirectory* TDataSession::OpenDirectory(const std::string& database_name, const std::string& path,
                                            bool keep_tables_open, bool client_side, bool match_name) {
  if (remote_) return OpenRemoteDirectory(database_name, keep_tables_open, client_side);
  // Stays empty only for the name "Memory" without a path, so the in-memory database is found
  // again by its empty folder. "Memory" with a path is opened as an ordinary folder.
  std::string folder;
  if (!TrimBlanks(path).empty())
    folder = AppendPathDelimiter(path);
  else if (!IsMemoryName(database_name))
    folder = CurrentFolder();
  // Without match_name the folder alone decides: asking for "Sales" in a folder already open as
  // "Main" returns "Main" with one more use, and its KeepTablesOpen setting is left as it was.
  for (const auto& database : databases_) {
    if (!SameName(database->GetPath(), folder)) continue;
    if (match_name && !SameName(database->DatabaseName(), database_name)) continue;
    ++database->UseCount;
    return database.get();
  }
  databases_.push_back(std::make_unique<TDataDirectory>(*this, database_name, folder));
  TDataDirectory* database = databases_.back().get();
  database->UseCount = 1;
  database->KeepTablesOpen = keep_tables_open;
  return database;
}

void TDataSession::CloseDirectory(TDataDirectory* database, bool closed_on_server) {
  const auto found = std::find_if(databases_.begin(), databases_.end(),
                                  [&](const auto& open) { return open.get() == database; });
  // The pointer is looked up by address before it is used, so one that is no longer in the list is
  // ignored without being read.
  if (found == databases_.end() || database->UseCount == 0) return;
  // Every open on the server counted one use there: each close gives one back.
  uint32_t handle = database->RemoteHandle;
  // Further handles go back newest first and the original last: with RemoteHandle 5 and further
  // handles 7 and 9, three closes give back 9, 7 and 5. A handle is used up even when the server
  // has already closed it.
  if (!database->FurtherRemoteHandles.empty()) {
    handle = database->FurtherRemoteHandles.back();
    database->FurtherRemoteHandles.pop_back();
  }
  if (connection_ && !closed_on_server && handle != 0) RemoteCloseDirectory(*connection_, handle);
  if (--database->UseCount > 0) return;
  // Taken out of the list before it is destroyed, so anything its destructor does with the session
  // no longer finds it there.
  std::unique_ptr<TDataDirectory> freed = std::move(*found);
  databases_.erase(found);
}

void TDataSession::FreeDirectories() {
  // Statements first, while every database is open: one holds cursors on other databases (its
  // result in the in-memory one, tables named with a path) and may close a database it opened.
  for (size_t i = 0; i < databases_.size(); ++i) databases_[i]->FreeStatements();
  // The front is read afresh on each turn, since destroying one database may take others out of
  // the list.
  while (!databases_.empty()) {
    std::unique_ptr<TDataDirectory> freed = std::move(databases_.front());
    databases_.erase(databases_.begin());
  }
}

// ---- callbacks ----

namespace {

template <typename Routine>
void SetHook(THook<Routine>& hook, void* owner, Routine* routine) {
  // Clearing the routine clears the owner too, so no owner pointer is kept without a routine to
  // use it.
  hook.Owner = routine ? owner : nullptr;
  hook.Call = routine;
}

}  // namespace

void TDataSession::SetPasswordCallback(void* owner, TPasswordRoutine* routine) {
  SetHook(password_callback_, owner, routine);
}

void TDataSession::SetDatabaseDirectoryCallback(void* owner, TDatabaseDirectoryRoutine* routine) {
  SetHook(database_directory_callback_, owner, routine);
}

void TDataSession::SetDatabaseRightsCallback(void* owner, TDatabaseRightsRoutine* routine) {
  SetHook(database_rights_callback_, owner, routine);
}

void TDataSession::SetRightCheckCallback(void* owner, TRightCheckRoutine* routine) {
  SetHook(right_check_callback_, owner, routine);
}

bool TDataSession::ResolveDatabaseDirectory(const std::string& database_name, std::string& folder) const {
  if (!database_directory_callback_) return false;
  // True means only that the callback ran; whether it filled in the folder is for the caller to
  // check. Without a callback the folder is left untouched.
  database_directory_callback_.Call(database_directory_callback_.Owner, database_name, folder);
  return true;
}

bool TDataSession::GetDatabaseRights(const std::string& database_name, uint32_t& rights) const {
  if (!database_rights_callback_) return false;
  database_rights_callback_.Call(database_rights_callback_.Owner, database_name, rights);
  return true;
}

void TDataSession::CheckDatabaseRight(TDataDirectory* database, int32_t right) const {
  // The callback refuses by raising, so a plain return lets the operation go on, as it does when
  // no callback is set.
  if (right_check_callback_) right_check_callback_.Call(right_check_callback_.Owner, database, right);
}

void TDataSession::SetInEventHandler(bool inside) {
  // A repeated call must do nothing: entering twice would overwrite the saved callback with one
  // set inside the handler, and leaving twice would restore an empty one.
  if (inside == InEventHandler()) return;
  if (inside) {
    saved_password_callback_ = password_callback_;
  } else {
    password_callback_ = saved_password_callback_;
    saved_password_callback_ = {};
  }
  TEventHandlerFlag::SetInEventHandler(inside);
}

bool TDataSession::UsesDatabaseNames() const { return engine_.IsServerEngine && !InEventHandler(); }

}  // namespace tavrix
