// TDataDirectory: life, lists, callbacks and the tables of the database. Transactions are in
// data_directory_transactions.cpp.
#include "engine/core/data_directory.h"

#include "engine/core/remote_directory.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"
#include "engine/os/os_file_names.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {

// Longer names are cut without an error, counted in bytes. The cut name is the one that IsInMemory
// tests and that error texts show.
constexpr size_t kMaxDatabaseNameLength = 60;

// The sort key of tables_. Searching and inserting must both go through it, or the binary search
// in FindOpenTable misses tables that are open.
std::string TableKey(const std::string& name) { return FoldName(TrimBlanks(name)); }

// A name GetTempTableName or a work table's name makes: digits, or digits, '_' and digits.
bool IsTempTableName(std::string_view name) {
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The split is at the first underscore, so a second one lands in the digits test and fails: "12"
  // and "12_3" pass, while "", "12_", "_3" and "1_2_3" do not.
  const size_t underscore = name.find('_');
  return underscore == std::string_view::npos ? digits(name)
                                              : digits(name.substr(0, underscore)) && digits(name.substr(underscore + 1));
}

template <typename T>
void RemoveFrom(std::vector<T*>& list, T* item) {
  // Pointers are compared and the item itself is not read, because the freeing loops call this
  // after the delete. An item that is no longer in the list is no error.
  const auto found = std::find(list.begin(), list.end(), item);
  if (found != list.end()) list.erase(found);
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, const std::string& database_name, const std::string& folder)
    : session_(session), name_(database_name.substr(0, kMaxDatabaseNameLength)), path_(folder), locks_(*this) {
  // A remote session opens no lock file here. read_only_ then stays false until AdoptRemote brings
  // the server's answer.
  if (!IsRemote()) {
    locks_.Open();
    read_only_ = locks_.LockingOff();
  }
}

TDataDirectory::~TDataDirectory() {
  // Statements go first, then cursors, then tables, so whatever was made on the tables is gone
  // before the tables are.
  FreeStatements();
  // Each removes itself from its list while being freed.
  while (!cursors_.empty()) {
    TDirectoryCursor* cursor = cursors_.back();
    delete cursor;
    // Does nothing when the cursor has already removed itself. If it has not, this still shortens
    // the list, so the loop ends and the cursor is not freed twice.
    RemoveFrom(cursors_, cursor);
  }
  // These are plain pointers into tables_, dropped before their owners are freed below.
  transaction_tables_.clear();
  while (!tables_.empty()) {
    // An exception must not leave a destructor, and one table that fails to close must not keep
    // the rest from being closed.
    try {
      tables_.back()->CloseFiles(true, true);
    } catch (...) {
    }
    tables_.pop_back();
  }
}

// The rollback comes before the statements are freed, and its failure is swallowed so that they
// are freed regardless. The destructor calls this again, which finds an empty list if the
// statements are already gone.
void TDataDirectory::FreeStatements() {
  if (!IsRemote()) {
    try {
      Rollback();
    } catch (...) {
    }
  }
  // Each removes itself from its list while being freed.
  while (!statements_.empty()) {
    TDirectoryStatement* statement = statements_.back();
    delete statement;
    RemoveFrom(statements_, statement);
  }
}

TDataEngine& TDataDirectory::Engine() const { return session_.Engine(); }

bool TDataDirectory::IsInMemory() const { return SameTextAscii(TrimBlanks(name_), "Memory"); }

bool TDataDirectory::IsRemote() const { return session_.IsRemote(); }

void TDataDirectory::GetTableFileNames(std::vector<std::string>& names) {
  if (RemoteOnServer()) {
    names = RemoteTableNames(*session_.Connection(), RemoteHandle);
    return;
  }
  Engine().GetTableNames(IsInMemory(), path_ + "*" + Engine().TableDataExtension, names, false);
}

void TDataDirectory::GetTableNames(std::vector<std::string>& names) {
  GetTableFileNames(names);
  // Names are claimed on disk only; a server lists its own tables.
  if (RemoteOnServer() || IsInMemory()) return;
  // Both conditions are needed. An empty "123450" is dropped, but "123450" with bytes in it is a
  // table, and so is an empty file called "orders". The name is tested first, so sizes are read
  // for temporary-looking names alone.
  std::erase_if(names, [&](const std::string& name) {
    return IsTempTableName(name) &&
           OsSystemFileSize(SystemFileName(path_ + name + Engine().TableDataExtension)) == 0;
  });
}

std::string TDataDirectory::GetNameOrPath() const {
  if (session_.IsRemote() || session_.UsesDatabaseNames()) return name_;
  return RemovePathDelimiter(path_);
}

// Does not return: callers rely on the exception to stop them and write no return after the call.
void TDataDirectory::RaiseDatabaseError(uint16_t code, const std::string& table_name) const {
  TEngineErrorContext context;
  context.ErrorDatabaseName = GetNameOrPath();
  context.ErrorTableName = table_name;
  Engine().RaiseError(code, context);
}

uint16_t TDataDirectory::GetProgressStepPercent() const { return session_.GetProgressStepPercent(); }

// ---- cursors, statements and callbacks ----

void TDataDirectory::AddCursor(TDirectoryCursor* cursor) { cursors_.push_back(cursor); }

void TDataDirectory::RemoveCursor(TDirectoryCursor* cursor) { RemoveFrom(cursors_, cursor); }

void TDataDirectory::AddStatement(TDirectoryStatement* statement) { statements_.push_back(statement); }

void TDataDirectory::RemoveStatement(TDirectoryStatement* statement) { RemoveFrom(statements_, statement); }

void TDataDirectory::BindCallbacksToThread(void* thread) {
  if (progress_callback_) progress_callback_.Owner = thread;
  for (TDirectoryCursor* cursor : cursors_) cursor->SetCallbackOwner(thread);
  for (TDirectoryStatement* statement : statements_) statement->RetargetCallbacks(thread);
}

void TDataDirectory::SetProgressCallback(void* owner, TDirectoryProgressRoutine* routine) {
  // Clearing the routine clears the owner too, so no stale owner pointer outlives its callback.
  progress_callback_.Owner = routine ? owner : nullptr;
  progress_callback_.Call = routine;
}

void TDataDirectory::SetLogCallback(void* owner, TDirectoryLogRoutine* routine) {
  log_callback_.Owner = routine ? owner : nullptr;
  log_callback_.Call = routine;
}

void TDataDirectory::DoLog(const std::string& text) {
  if (log_callback_) log_callback_.Call(log_callback_.Owner, text);
}

// ---- the open-table list ----

bool TDataDirectory::FindOpenTable(const std::string& name, size_t& index) const {
  // A binary search over keys computed afresh from the tables' names, so a table's name must not
  // change while it is in the list. With "alpha" and "gamma" open, "beta" gives false and index 1,
  // which is where InsertTable puts it.
  const std::string key = TableKey(name);
  const auto at = std::lower_bound(tables_.begin(), tables_.end(), key, [](const auto& table, const std::string& k) {
    return TableKey(table->TableName()) < k;
  });
  index = static_cast<size_t>(at - tables_.begin());
  return at != tables_.end() && TableKey((*at)->TableName()) == key;
}

TDataTable* TDataDirectory::FindOpenTable(const std::string& name) const {
  size_t index = 0;
  return FindOpenTable(name, index) ? tables_[index].get() : nullptr;
}

// Passes ownership to the caller; a caller that ignores the result frees the table at once. The
// table also leaves transaction_tables_, which would otherwise keep a dangling pointer. Null means
// it was not registered.
std::unique_ptr<TDataTable> TDataDirectory::TakeTable(TDataTable* table) {
  const auto found =
      std::find_if(tables_.begin(), tables_.end(), [&](const auto& open) { return open.get() == table; });
  if (found == tables_.end()) return nullptr;
  std::unique_ptr<TDataTable> taken = std::move(*found);
  tables_.erase(found);
  RemoveFrom(transaction_tables_, table);
  return taken;
}

void TDataDirectory::InsertTable(std::unique_ptr<TDataTable> table) {
  // The search result is ignored because just the position matters; nothing here refuses a
  // duplicate key, and OpenTable and CreateTable search before they insert. Inserting shifts the
  // owning pointers, not the tables, so TDataTable pointers handed out earlier stay valid.
  size_t index = 0;
  FindOpenTable(table->TableName(), index);
  tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(index), std::move(table));
}

// ---- tables ----

TDataTable* TDataDirectory::OpenTable(const std::string& table_name, const std::string& display_name, bool exclusive,
                                      bool temporary, bool in_statement, bool commit_allowed, bool private_open,
                                      bool validate_headers) {
  CheckLocalFiles(table_name);
  // True when both flags are set or neither is; a statement's open without commit_allowed, or
  // commit_allowed outside a statement, counts no reference. CloseTable makes the same comparison,
  // so a close must pass the flags of its open to keep the count balanced.
  const bool counts_reference = in_statement == commit_allowed;
  // A table opened during a whole-database transaction joins it, unless a statement opens it or
  // it is temporary.
  const auto join = [&](TDataTable& table) {
    // A transaction that names its tables covers those alone, so a table opened later stays
    // outside it.
    if (transaction_active_ && !transaction_names_tables_ && !in_statement && !temporary) table.StartTransaction();
  };
  if (TDataTable* table = FindOpenTable(table_name)) {
    // A private open of a registered table changes nothing: no setting, file user or reference.
    if (private_open) return table;
    if (table->FileUsers() == 0 && !table->InTransaction() && !KeepTablesOpen) {
      // Idle: it takes the new settings.
      table->SetExclusive(exclusive);
      table->SetTemporary(temporary);
      table->SetDisplayName(display_name);
      table->OpenFiles(false, validate_headers);
      if (counts_reference) table->AddReference();
      join(*table);
      return table;
    }
    // Exclusive use on either side is refused, except for a table with no file users that just an
    // open transaction holds. With one user on a shared table, an exclusive open raises 11013;
    // with no users and a transaction running, it goes on.
    if ((table->Exclusive() || exclusive) && !(table->FileUsers() == 0 && table->InTransaction()))
      RaiseDatabaseError(TAVRIX_OSEACCES, table_name);
    table->OpenFiles(false, validate_headers);
    if (counts_reference) table->AddReference();
    return table;
  }
  auto table = std::make_unique<TDataTable>(*this);
  table->SetTableName(table_name);
  table->SetDisplayName(display_name);
  table->SetExclusive(exclusive);
  table->SetTemporary(temporary);
  table->SetReadOnly(read_only_);
  // The table is registered after its files are open and it has joined the transaction. If either
  // step throws, the unique_ptr frees it and the list is unchanged.
  table->OpenFiles(private_open, validate_headers);
  if (!private_open && counts_reference) table->AddReference();
  join(*table);
  // Taken before the move below, which leaves `table` null.
  TDataTable* opened = table.get();
  InsertTable(std::move(table));
  return opened;
}

void TDataDirectory::CloseTable(TDataTable* table, bool close_temporary_unwritten, bool in_statement,
                                bool commit_allowed, bool private_open) {
  // A table not registered here may be gone already: nothing of it is read.
  const auto found =
      std::find_if(tables_.begin(), tables_.end(), [&](const auto& open) { return open.get() == table; });
  if (found == tables_.end()) RaiseDatabaseError(TAVRIX_OSENOENT, {});
  if (private_open) {
    table->CloseFiles(close_temporary_unwritten, true);
    if (table->FileUsers() == 0) TakeTable(table);
    return;
  }
  // CloseIdleTables passes tables that have no file user left; for those there is no user to take
  // away.
  if (table->FileUsers() > 0) table->CloseFiles(close_temporary_unwritten, false);
  // KeepTablesOpen does not hold an exclusive table, but a transaction holds either kind. Once
  // TakeTable has run, the caller's pointer is dead.
  if (table->FileUsers() == 0 && !table->InTransaction() && (!KeepTablesOpen || table->Exclusive())) {
    TakeTable(table);
    return;
  }
  // Reached for a table that stays registered; one that was freed above took its reference count
  // with it.
  if (in_statement == commit_allowed) table->ReleaseReference();
}

void TDataDirectory::CheckLocalFiles(const std::string& table_name) const {
  // A database on a server has no files here: nothing of this folder may be opened for it.
  if (RemoteOnServer()) RaiseDatabaseError(TAVRIX_REMOTEINVREQUEST, table_name);
}

void TDataDirectory::CheckWritable(const std::string& table_name) const {
  CheckLocalFiles(table_name);
  if (read_only_) RaiseDatabaseError(TAVRIX_OSEACCES, table_name);
}

TDataTable* TDataDirectory::CreateTable(const std::string& table_name, bool temporary,
                                        const TTableCreation& creation) {
  CheckWritable(table_name);
  TDataTable* table = FindOpenTable(table_name);
  std::unique_ptr<TDataTable> made;
  if (table != nullptr) {
    // The files are about to be replaced, so neither a user nor a running transaction may still
    // depend on the old ones.
    if (table->FileUsers() > 0 || table->InTransaction()) RaiseDatabaseError(TAVRIX_OSEACCES, table_name);
    // An idle table kept open lets go of its files before they are made anew.
    if (table->FilesOpen()) table->CloseFiles(true, true);
  } else {
    made = std::make_unique<TDataTable>(*this);
    made->SetTableName(table_name);
    table = made.get();
  }
  table->SetExclusive(true);
  table->SetTemporary(temporary);
  table->CreateFiles(creation);
  // A reused table is already in the list, and inserting it again would give it two owners. A new
  // one goes in after CreateFiles has succeeded, so a failure leaves no entry.
  if (made) InsertTable(std::move(made));
  return table;
}

void TDataDirectory::CloseFilesForMaintenance(TDataTable& table) {
  // Kept-open idle tables would keep their files: the setting is off while they close.
  const bool keep = KeepTablesOpen;
  KeepTablesOpen = false;
  try {
    table.CloseFiles(true, false);
  } catch (...) {
    // Without this a failed close would leave the setting off for the whole database.
    KeepTablesOpen = keep;
    throw;
  }
  KeepTablesOpen = keep;
}

void TDataDirectory::RenameTableFiles(const std::string& table_name, TDataDirectory& target, bool to_backup,
                                      const std::string& new_name, bool name_claimed) {
  CheckWritable(table_name);
  TDataTable* table = FindOpenTable(table_name);
  if (table == nullptr) {
    // A table that is not open gets a short-lived object that is never registered and serves just
    // to find and move the files.
    TDataTable closed(*this);
    closed.SetTableName(table_name);
    closed.RenameFiles(target, new_name, to_backup, name_claimed);
    return;
  }
  if (table->FileUsers() > 0) RaiseDatabaseError(TAVRIX_OSEACCES, table_name);
  CloseFilesForMaintenance(*table);
  table->RenameFiles(target, new_name, to_backup, name_claimed);
  // Taken out after the move succeeded, so a failure leaves it registered under its old name. It
  // must be out before SetTableName, since a new name at the old position would break the sort
  // order.
  std::unique_ptr<TDataTable> moved = TakeTable(table);
  // A table whose files went elsewhere has nothing left here.
  if (&target != this || to_backup) return;
  moved->SetTableName(TableNameFromPath(new_name, Engine().TableDataExtension));
  InsertTable(std::move(moved));
}

void TDataDirectory::DeleteTable(const std::string& table_name) {
  CheckWritable(table_name);
  TDataTable* table = FindOpenTable(table_name);
  if (table == nullptr) {
    TDataTable closed(*this);
    closed.SetTableName(table_name);
    closed.DeleteFiles();
    return;
  }
  if (table->FileUsers() > 0) RaiseDatabaseError(TAVRIX_OSEACCES, table_name);
  CloseFilesForMaintenance(*table);
  table->DeleteFiles();
  // The ignored result frees the table. This comes last, so a failed delete leaves the table
  // registered.
  TakeTable(table);
}

bool TDataDirectory::TableExists(const std::string& name, bool open_tables_only, bool temporary) {
  CheckLocalFiles(name);
  const TDataEngine& engine = Engine();
  const std::string file_name = ForceFileExtension(
      name, engine.TableDataExtension, temporary ? engine.TableDataTempExtension : engine.TableDataExtension);
  // Open tables are registered by their names without the extension.
  if (FindOpenTable(file_name) != nullptr ||
      FindOpenTable(RemoveFileExtension(file_name, temporary ? engine.TableDataTempExtension
                                                             : engine.TableDataExtension)) != nullptr)
    return true;
  if (open_tables_only) return false;
  // A temporary table's name is the engine's own, its files made folded.
  return Engine().FileExists(path_ + file_name, IsInMemory(), temporary);
}

bool TDataDirectory::GetTempTableName(std::string& name, bool claim) {
  // Thread ids repeat across pid namespaces sharing a folder, and one id's prefix and counter
  // can spell another's names.
  claim = claim && !IsInMemory() && !IsRemote();
  // Widened to 64 bits before the absolute value, so that even the lowest 32-bit id has one:
  // -2147483648 becomes 2147483648.
  const int64_t thread_id = static_cast<int32_t>(CurrentThreadId());
  // At most five digits are kept: id 1234567 gives "12345", and its first candidate is "123450"
  // plus the data extension.
  const std::string prefix = std::to_string(std::llabs(thread_id)).substr(0, 5);
  for (uint16_t k = 0;; ++k) {
    const std::string candidate = prefix + std::to_string(k) + Engine().TableDataExtension;
    if (!TableExists(candidate, false, true)) {
      std::string file_name =
          path_ + ForceFileExtension(candidate, Engine().TableDataExtension, Engine().TableDataTempExtension);
      // Another process can take the name between the TableExists test and this call; a refused
      // claim moves on to the next number.
      if (!claim || Engine().ClaimFileName(file_name)) {
        name = candidate;
        return claim;
      }
    }
    // Tested before ++k, which would wrap from 65535 to 0 and make the loop endless. 65,536
    // candidates are tried in all.
    if (k == UINT16_MAX) RaiseDatabaseError(TAVRIX_DATABASEFULL, candidate);
  }
}

void TDataDirectory::CloseIdleTables() {
  // Runs from the end because CloseTable may erase the entry at i, which leaves lower indexes in
  // place: three tables are visited as 2, 1, 0.
  for (size_t i = tables_.size(); i-- > 0;) {
    // Guards the index in case a close removed more than one entry.
    if (i >= tables_.size()) continue;
    TDataTable* table = tables_[i].get();
    if (table->FileUsers() == 0) CloseTable(table, true, false, false, false);
  }
}

}  // namespace tavrix
