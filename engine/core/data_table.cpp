// TDataTable: life, the three files, headers and passwords. Locks, transactions and writing
// are in data_table_locks.cpp.
#include "engine/core/data_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include "engine/core/base_file.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/os/os_file_names.h"

namespace tavrix {

namespace {

constexpr size_t kMaxTableNameLength = 255;

// Set by every cursor made, on any thread, always to the cursor layer's one link.
std::atomic<TTableCursorLink*> cursor_link{nullptr};

// Runs every step, then raises the first failure.
class TFirstFailure {
 public:
  template <typename Step>
  void Run(Step&& step) {
    try {
      step();
    } catch (...) {
      if (!first_) first_ = std::current_exception();
    }
  }
  void Rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;
};

}  // namespace

void SetTableCursorLink(TTableCursorLink* link) { cursor_link.store(link, std::memory_order_relaxed); }

TDataTable::TDataTable(TDataDirectory& directory)
    : directory_(directory),
      data_(directory.Engine(), *this),
      index_(directory.Engine(), *this, data_),
      blob_(directory.Engine(), *this, data_),
      password_(directory.Session()) {
  record_locks_.SetCount(kInitialLockBitmapRecords);
  deferred_unlocks_.SetCount(kInitialLockBitmapRecords);
  const int32_t semaphore_limit = directory.Engine().LockLayout.SemaphoreLimit;
  semaphores_.SetCount(semaphore_limit > 0 ? semaphore_limit : 1024);
}

TDataTable::~TDataTable() {
  try {
    CloseFiles(true, false);
  } catch (...) {
  }
  // Whatever kept the files open (a transaction, the keep-open setting) ends with the object.
  try {
    if (files_open_) CloseOpenFiles();
  } catch (...) {
  }
}

// ---- context ----

std::string TDataTable::GetDisplayName() const { return display_name_.empty() ? table_name_ : display_name_; }

TDataSession& TDataTable::GetSession() const { return directory_.Session(); }

std::string TDataTable::GetDatabaseDirectory() const { return directory_.GetNameOrPath(); }

bool TDataTable::IsRemote() const { return directory_.IsRemote(); }

bool TDataTable::IsInMemory() const { return directory_.IsInMemory(); }

void TDataTable::RaiseTableError(uint16_t code) const { directory_.RaiseDatabaseError(code, GetDisplayName()); }

void TDataTable::SetTableName(const std::string& name) { table_name_ = name.substr(0, kMaxTableNameLength); }

void TDataTable::SetDisplayName(const std::string& name) { display_name_ = name.substr(0, kMaxTableNameLength); }

void TDataTable::AddFileUser() { ++file_users_; }

void TDataTable::ReleaseFileUser() {
  if (file_users_ > 0) --file_users_;
}

void TDataTable::AddReference() { ++references_; }

void TDataTable::ReleaseReference() {
  if (references_ > 0) --references_;
}

bool TDataTable::ForceBufferFlush() const { return GetSession().ForceBufferFlush(); }

bool TDataTable::StrictChangeDetection() const { return GetSession().StrictChangeDetection(); }

uint64_t TDataTable::TransactionSpillSize() const {
  return uint64_t(std::max<int64_t>(directory_.Engine().TransactionSpillSize, 0));
}

std::string TDataTable::SpillFolder() const { return GetSession().GetScratchDir(); }

bool TDataTable::ReadLockTableOnly(TDataCursor* cursor) {
  TTableCursorLink* const link = cursor_link.load(std::memory_order_relaxed);
  return link != nullptr && link->ReadLockTableOnly(cursor);
}

int32_t TDataTable::CollectReadAhead(TDataCursor* cursor, const TBufferedFile& file, uint8_t direction,
                                     int32_t maximum) {
  TTableCursorLink* const link = cursor_link.load(std::memory_order_relaxed);
  return link != nullptr ? link->CollectReadAhead(cursor, file, direction, maximum) : 1;
}

// ---- files ----

void TDataTable::SetFileNames(bool for_open) {
  const TDataEngine& engine = directory_.Engine();
  const bool in_memory = IsInMemory();
  const auto name_with = [&](const std::string& extension) {
    std::string name = directory_.GetPath() + ForceFileExtension(table_name_, engine.TableDataExtension, extension);
    // New tables get the folded spelling; lookups find any spelling.
    return for_open || in_memory ? name : FoldedFileName(name);
  };
  data_.FileName = name_with(temporary_ ? engine.TableDataTempExtension : engine.TableDataExtension);
  index_.FileName = name_with(temporary_ ? engine.TableIndexTempExtension : engine.TableIndexExtension);
  blob_.FileName = name_with(temporary_ ? engine.TableBlobTempExtension : engine.TableBlobExtension);
  for (TEngineFile* file : {static_cast<TEngineFile*>(&data_), static_cast<TEngineFile*>(&index_),
                            static_cast<TEngineFile*>(&blob_)}) {
    file->Exclusive = exclusive_;
    file->ReadOnly = read_only_;
    file->InMemory = in_memory;
    file->Temporary = for_open && temporary_;
    file->Transient = temporary_;
  }
  // Two tables whose names were told apart before İ folded to i share one name now: neither is
  // taken for the other.
  if (for_open && !in_memory && !temporary_) {
    const std::string other = DottedISibling(data_.FileName);
    if (!other.empty())
      directory_.RaiseDatabaseError(TAVRIX_TABLEEXISTS, TableNameFromPath(other, engine.TableDataExtension));
  }
  // The journal sits beside the data file as the file system spells it, so that every process
  // finds the same one. Temporary tables keep none.
  if (in_memory || temporary_)
    journal_.SetDataPath({});
  else
    journal_.SetDataPath(for_open ? ResolveFileNameCase(data_.FileName) : data_.FileName);
}

void TDataTable::OpenIndexFile() {
  try {
    index_.Open();
    return;
  } catch (const ETavrixEngineError& error) {
    // Only a missing file is made anew: a short or damaged one is left for repair, since
    // replacing it would throw the table's indexes away unasked.
    if (error.ErrorCode() != TAVRIX_OSENOENT) throw;
  }
  index_recreated_ = true;
  index_.Close();
  if (!IsInMemory()) index_.FileName = FoldedFileName(index_.FileName);
  index_.CreateNew();
  // The definitions lived in the lost file: the mark keeps verify from calling the table sound.
  index_.SetDefinitionsLost(true);
  index_.WriteHeader(true);
  index_.WriteDescriptors(true);
  index_.Close();
  index_.Open();
  directory_.DoLog(IndexDefinitionsLostText());
}

std::string TDataTable::IndexDefinitionsLostText() const {
  return "Index file of the table '" + GetDisplayName() +
         "' was missing and has been recreated with the RecordID primary index only; the definitions of its "
         "other indexes and unique constraints were in that file and are lost: define them again";
}

void TDataTable::OpenFiles(bool no_file_user, bool validate_headers) {
  if (!no_file_user) AddFileUser();
  if (files_open_) return;
  if (IsRemote()) {
    files_open_ = true;
    return;
  }
  index_recreated_ = false;
  headers_unread_ = nullptr;
  files_open_ = true;
  // What was seen of the files before they were closed says nothing of them now: a table
  // emptied or made anew meanwhile starts its change counter again.
  journal_looked_ = false;
  try {
    SetFileNames(true);
    data_.Open();
    OpenIndexFile();
    if (HasBlobFields()) blob_.Open();
    read_only_ = read_only_ || data_.ReadOnly || index_.ReadOnly || (blob_.IsOpen() && blob_.ReadOnly);
    read_only_files_ = data_.ReadOnlyAttribute() || index_.ReadOnlyAttribute() ||
                       (blob_.IsOpen() && blob_.ReadOnlyAttribute());
    if (read_only_files_) read_only_ = true;
    lock_entry_ = exclusive_ || read_only_files_ ? nullptr : &directory_.Locks().AcquireTableLocks(table_name_);
    const bool took_read_lock = lock_entry_ != nullptr && lock_entry_->ReadLock();
    try {
      const bool recovered = RecoverJournal(false);
      // The definitions were read with the files, before the journal put back theirs: the
      // BLOB file is opened when the fields put back have BLOBs.
      if (recovered) {
        data_.ReadHeaderAndDefinitions();
        if (HasBlobFields()) {
          // Opened here or (already open) its header and buffers read again.
          blob_.Open();
          // A BLOB file that cannot be written makes the table read-only, as at the open.
          if (blob_.ReadOnly || blob_.ReadOnlyAttribute()) read_only_ = true;
          read_only_files_ = read_only_files_ || blob_.ReadOnlyAttribute();
        }
      }
      ReadHeaders();
      if (recovered) index_.ReadDescriptors();
      if (validate_headers) ValidateHeaders();
    } catch (...) {
      if (took_read_lock && (lock_entry_->Held() & TDataTableLocks::kReadHeld) != 0) lock_entry_->ReadUnlock();
      // A byte refused after the journal was put back was only owed to this open.
      if (took_read_lock) lock_entry_->ForgetOwedRead();
      throw;
    }
    if (took_read_lock) lock_entry_->ReadUnlock();
  } catch (...) {
    if (!no_file_user) ReleaseFileUser();
    try {
      CloseOpenFiles();
    } catch (...) {
    }
    throw;
  }
}

void TDataTable::OpenHeaderOnly() {
  if (files_open_ || IsRemote()) RaiseTableError(TAVRIX_OSEACCES);
  read_only_ = true;
  files_open_ = true;
  try {
    SetFileNames(true);
    data_.OpenHeaderOnly();
  } catch (...) {
    try {
      CloseOpenFiles();
    } catch (...) {
    }
    throw;
  }
}

void TDataTable::CloseFiles(bool close_temporary_unwritten, bool force) {
  if (!files_open_) return;
  if (!force) ReleaseFileUser();
  if (in_transaction_) return;
  if (directory_.KeepTablesOpen && !force && !exclusive_) return;
  if (file_users_ > 0) return;
  if (IsRemote()) {
    UnlockAllRecords(false);
    files_open_ = false;
    return;
  }
  if (exclusive_ && !read_only_) {
    if (close_temporary_unwritten && temporary_)
      DiscardBuffers(true, false, false);
    else
      WriteBuffers(true, false, false, false, false);
  }
  CloseOpenFiles();
}

void TDataTable::CloseOpenFiles() {
  TFirstFailure failure;
  failure.Run([&] { UnlockAllRecords(false); });
  failure.Run([&] { ReleaseLockRun(); });
  failure.Run([&] { UnlockAllSemaphores(); });
  failure.Run([&] { ReadUnlock(); });
  failure.Run([&] { WriteUnlock(); });
  // Whatever is left of a lock taken here goes too: the lock file's handle outlives the table.
  if (lock_entry_ != nullptr && lock_entry_->Held() != 0) {
    failure.Run([&] { lock_entry_->ReadUnlock(); });
    failure.Run([&] { lock_entry_->WriteUnlock(!in_transaction_); });
  }
  record_locks_.ClearAll();
  record_lock_owners_.Clear();
  deferred_unlocks_.ClearAll();
  table_locked_ = table_unlock_deferred_ = write_back_locked_ = false;
  failure.Run([&] { ReleaseJournal(); });
  failure.Run([&] { index_.Close(); });
  failure.Run([&] { blob_.Close(); });
  failure.Run([&] { data_.Close(); });
  lock_entry_ = nullptr;
  index_recreated_ = false;
  SetWritten(false);
  files_open_ = false;
  failure.Rethrow();
}

void TDataTable::ReleaseJournal() {
  // The journal file kept for the next write-back goes when no other process can be writing
  // one: the table was this process's alone, or its write lock is to be had at once.
  if (read_only_ || in_transaction_ || (lock_entry_ == nullptr && !exclusive_)) {
    journal_.Release(false);
    return;
  }
  if (lock_entry_ == nullptr) {
    journal_.Release(true);
    return;
  }
  if (!lock_entry_->TryWriteLock()) {
    journal_.Release(false);
    return;
  }
  journal_.Release(true);
  lock_entry_->WriteUnlock(false);
}

void TDataTable::CreateFiles(const TTableCreation& creation) {
  AddFileUser();
  files_open_ = true;
  if (IsRemote()) return;
  try {
    SetFileNames(false);
    data_.CreateNew();
    TMD5Digest check_value{};
    if (creation.Encrypted) {
      GetSession().AddPassword(creation.Password);
      GetPasswordDigest(creation.Password, check_value);
    }
    const auto last_auto_inc = static_cast<uint32_t>(std::max<int64_t>(creation.LastAutoInc, 0));
    data_.InitHeader(creation.LocaleID, creation.UserMajorVersion, creation.UserMinorVersion, creation.Encrypted,
                     check_value, creation.Description, creation.IndexPageSize, creation.BlobBlockSize,
                     last_auto_inc);
    data_.SetFieldDefinitions(creation.Fields);
    data_.WriteHeader(true);
    data_.WriteFieldDefinitions();
    index_.CreateNew();
    index_.AddPrimaryIndex(creation.PrimaryIndex);
    for (const TIndexDescriptor& secondary : creation.SecondaryIndexes) index_.AddSecondaryIndex(secondary);
    index_.SetIndexDescriptor(kFullTextIndexNumber, creation.FullTextIndex);
    index_.WriteHeader(true);
    index_.WriteDescriptors(true);
    if (HasBlobFields()) {
      blob_.CreateNew();
      blob_.WriteHeader(true);
    } else if (blob_.FileExists()) {
      // Left by the table this one replaces: its blocks belong to no field of the new table.
      blob_.Delete();
    }
  } catch (...) {
    for (TEngineFile* file : {static_cast<TEngineFile*>(&blob_), static_cast<TEngineFile*>(&index_),
                              static_cast<TEngineFile*>(&data_)}) {
      if (!file->IsOpen()) continue;
      try {
        file->Close();
        if (file != &data_ || !creation.DataFileClaimed) file->Delete();
      } catch (...) {
      }
    }
    ReleaseFileUser();
    files_open_ = false;
    throw;
  }
}

void TDataTable::SettleJournal() {
  if (IsRemote() || IsInMemory() || temporary_ || files_open_) return;
  RecoverClosedTableJournal(directory_.Engine(), {data_.FileName, index_.FileName, blob_.FileName});
}

void TDataTable::DeleteFiles() {
  if (IsRemote()) return;
  SetFileNames(true);
  SettleJournal();
  std::vector<std::string> names = {data_.FileName, index_.FileName};
  if (blob_.FileExists()) names.push_back(blob_.FileName);
  size_t failed = 0;
  size_t deleted = 0;
  const int32_t result = directory_.Engine().DeleteFiles(names, IsInMemory(), failed, deleted);
  if (result >= 0) return;
  const auto code = static_cast<uint16_t>(-result);
  // A refusal left the table whole; a delete refused later names the file it left behind.
  if (deleted == 0) RaiseTableError(code);
  directory_.RaiseDatabaseError(code, IsInMemory() ? names[failed] : ResolveFileNameCase(names[failed]));
}

void TDataTable::RenameFiles(TDataDirectory& target, const std::string& new_name, bool to_backup,
                             bool name_claimed) {
  if (IsRemote()) return;
  const TDataEngine& engine = directory_.Engine();
  SetFileNames(true);
  // Half a write-back would travel with the files, and its journal stay for a later table
  // of the old name.
  SettleJournal();
  const std::string base = TableNameFromPath(new_name, engine.TableDataExtension);
  const struct {
    TEngineFile& file;
    const std::string& extension;
    const std::string& backup_extension;
  } data{data_, engine.TableDataExtension, engine.TableDataBackupExtension},
      index{index_, engine.TableIndexExtension, engine.TableIndexBackupExtension},
      blob{blob_, engine.TableBlobExtension, engine.TableBlobBackupExtension};
  // A table is there while its data file is: it leaves its name with its data file first and
  // arrives under a new name with its data file last, so a crash between two moves never
  // leaves a data file beside another table's index or BLOB file.
  const std::array<const decltype(data)*, 3> files =
      to_backup ? std::array{&data, &index, &blob} : std::array{&index, &blob, &data};
  // A table split between two names is worse than one not renamed: a refused file sends
  // the ones already moved back.
  std::vector<std::pair<TEngineFile*, std::string>> moved;
  try {
    for (const auto* item : files) {
      const auto& entry = *item;
      std::string target_name =
          target.GetPath() + ForceFileExtension(base, engine.TableDataExtension,
                                                to_backup ? entry.backup_extension : entry.extension);
      if (!target.IsInMemory()) target_name = FoldedFileName(target_name);
      if (to_backup && directory_.Engine().FileExists(target_name, target.IsInMemory())) {
        TEngineFile old_backup(directory_.Engine());
        old_backup.FileName = target_name;
        old_backup.InMemory = target.IsInMemory();
        old_backup.Delete();
      }
      if (!entry.file.FileExists()) continue;
      // Back under the spelling it had on disk.
      const std::string old_name = IsInMemory() ? entry.file.FileName : ResolveFileNameCase(entry.file.FileName);
      entry.file.Rename(target_name, name_claimed && !to_backup && item == &data);
      moved.emplace_back(&entry.file, old_name);
    }
  } catch (...) {
    for (auto undo = moved.rbegin(); undo != moved.rend(); ++undo) {
      try {
        undo->first->Rename(undo->second);
      } catch (...) {
      }
    }
    throw;
  }
}

void TDataTable::Empty() {
  ResetAllFiles();
  DiscardBuffers(true, false, false);
}

void TDataTable::EmptyIndexFile() {
  index_.ResetToEmpty();
  index_.FreeAllBuffers();
}

void TDataTable::ResetAllFiles() {
  if (data_.IsOpen()) data_.ResetToEmpty();
  if (index_.IsOpen()) index_.ResetToEmpty();
  if (HasBlobFields() && blob_.IsOpen()) blob_.ResetToEmpty();
}

void TDataTable::ReadHeaders() {
  data_.ReadHeader();
  index_.ReadHeader();
  if (HasBlobFields()) blob_.ReadHeader();
}

void TDataTable::ValidateHeaders() {
  data_.VerifyStructure();
  if (!index_recreated_) index_.VerifyStructure();
  if (HasBlobFields()) blob_.VerifyStructure();
}

void TDataTable::VerifyFileHeaders(const TStructureLog& log, bool verify_only, bool& data_ok, bool& index_ok,
                                   bool& blob_ok) {
  data_ok = data_.RepairStructure(log, verify_only);
  index_ok = index_.RepairStructure(log, verify_only);
  blob_ok = HasBlobFields() ? blob_.RepairStructure(log, verify_only) : true;
}

bool TDataTable::LoadDiskStamp(uint64_t& stamp) const {
  if (!data_.IsOpen() || data_.SharedFile() == nullptr || IsRemote()) return false;
  static_assert(TBaseFile::kStartViewLength >= sizeof(uint64_t));
  // One load of the mapped page: a write of the header by another process shows at once.
  return data_.SharedFile()->LoadStartView(stamp);
}

bool TDataTable::UnchangedOnDisk() const {
  uint64_t now = 0;
  return LoadDiskStamp(now) && now == data_.DiskStamp();
}

bool TDataTable::RefreshHeaders() {
  // A re-read that failed is made now, whatever the file's first bytes say (inside a
  // transaction its changes stay; its commit is refused).
  if (headers_unread_ && !in_transaction_) {
    DiscardBuffers(false, true, true);
    return true;
  }
  // Still the header last read or written: nobody has written the table since, and there is
  // nothing to read again.
  if (UnchangedOnDisk()) return false;
  if (!data_.RefreshHeader()) return false;
  data_.FreeAllBuffers();
  index_.ReadHeader();
  index_.FreeAllBuffers();
  if (HasBlobFields() && blob_.IsOpen()) {
    blob_.ReadHeader();
    blob_.FreeAllBuffers();
  }
  return true;
}

namespace {

std::string IndexBackupName(const TDataDirectory& directory, const std::string& table_name) {
  const TDataEngine& engine = directory.Engine();
  // Named as the table's own files are, so that a copy moved beside them is found.
  const std::string name =
      directory.GetPath() + ForceFileExtension(table_name, engine.TableDataExtension, engine.TableIndexBackupExtension);
  return directory.IsInMemory() ? name : FoldedFileName(name);
}

// The copy kept while an index is built: the table's name with "~" and the first number no
// file in `directory` has, so that a backup left by an optimize under the table's own name
// is never overwritten. On disk the name is claimed by creating its file exclusively: other
// processes building an index on a table of the same name skip it. A name that cannot be
// claimed is never handed out, as writing the copy would then open another build's file.
std::string IndexBuildCopyName(const TDataDirectory& directory, const std::string& table_name) {
  TDataEngine& engine = directory.Engine();
  const std::string base = RemoveFileExtension(table_name, engine.TableDataExtension);
  return engine.ClaimNewFileName(directory.GetPath() + base + "~", 1, engine.TableIndexBackupExtension,
                                 directory.IsInMemory());
}

}  // namespace

void TDataTable::BackupIndexFile(TDataDirectory& target) {
  WriteBuffers(false, false, false, false, false);
  index_copy_name_ = IndexBuildCopyName(target, table_name_);
  try {
    index_.SaveToFile(index_copy_name_, 0, GetSession().GetProgressStepPercent(), {});
  } catch (...) {
    // No build follows to restore or delete it; a later restore must not find its name.
    directory_.Engine().DeleteFile(index_copy_name_, target.IsInMemory());
    index_copy_name_.clear();
    throw;
  }
  // A forced-flush session would sync the journal before every page the build's cache writes
  // over: the whole index file goes into the journal now, synced once, and the build's
  // write-backs find their old bytes kept already. The build ends with a write-back, which
  // removes the journal; until then a crash rolls the index file back.
  if (ForceBufferFlush()) JournalWholeIndexFile();
}

void TDataTable::RestoreIndexBackup(TDataDirectory& target, bool skip_restore, bool delete_backup) {
  TDataEngine& engine = directory_.Engine();
  const std::string backup_name = index_copy_name_.empty() ? IndexBackupName(target, table_name_) : index_copy_name_;
  if (!skip_restore) {
    index_.LoadFromFile(backup_name, GetSession().GetProgressStepPercent(), {});
    // The cache and header must follow the restored file.
    index_.FreeAllBuffers();
    index_.ReadHeader();
    index_.ReadDescriptors();
  }
  if (delete_backup) {
    if (engine.FileExists(backup_name, target.IsInMemory())) {
      TEngineFile backup(engine);
      backup.FileName = backup_name;
      backup.InMemory = target.IsInMemory();
      backup.Delete();
    }
    index_copy_name_.clear();
    return;
  }
  // Kept: it becomes the table's index backup in the table's own folder.
  index_copy_name_.clear();
  TEngineFile backup(engine);
  backup.FileName = backup_name;
  backup.InMemory = target.IsInMemory();
  backup.Exclusive = true;
  backup.Open();
  backup.SaveToFile(IndexBackupName(directory_, table_name_), 0, GetSession().GetProgressStepPercent(), {});
  backup.Close();
  backup.Delete();
}

std::unique_ptr<TBuffer> TDataTable::CreateRecordBuffer() {
  std::unique_ptr<TBuffer> buffer = data_.NewBuffer();
  buffer->Clear(0);
  return buffer;
}

std::unique_ptr<TBuffer> TDataTable::CreatePageBuffer(uint8_t index) {
  std::unique_ptr<TBuffer> buffer = index_.NewBuffer();
  buffer->Clear(index);
  return buffer;
}

bool TDataTable::CopyBlobHeader(uint8_t* image) const {
  if (!HasBlobFields()) return false;
  blob_.CopyHeader(image);
  return true;
}

// ---- passwords and cipher ----

std::string TDataTable::GetPassword() const { return password_.Text(); }

bool TDataTable::AskPassword() { return GetSession().AskPassword(); }

TDataPassword* TDataTable::FindPassword(const std::string& text) const { return GetSession().FindPassword(text); }

TDataPassword* TDataTable::FindPasswordByDigest(const TMD5Digest& check_value) const {
  return GetSession().FindPasswordDigest(check_value);
}

void TDataTable::CheckPassword(const TMD5Digest& check_value) {
  for (;;) {
    if (TDataPassword* found = FindPasswordByDigest(check_value)) {
      password_.Assign(*found);
      return;
    }
    if (!AskPassword()) RaiseTableError(TAVRIX_NOTSUFFTABLERIGHTS);
  }
}

void TDataTable::GetPasswordDigest(const std::string& password, TMD5Digest& check_value) {
  check_value = {};
  for (;;) {
    if (TDataPassword* found = FindPassword(password)) {
      password_.Assign(*found);
      check_value = found->MakeCheckValue();
      return;
    }
    if (!AskPassword()) RaiseTableError(TAVRIX_NOTSUFFTABLERIGHTS);
  }
}

void TDataTable::EncryptBuffer(std::span<uint8_t> buffer) {
  if (password_.Context() == nullptr) TTableFileOwner::EncryptBuffer(buffer);
  directory_.Engine().EncryptBuffer(*password_.Context(), buffer);
}

void TDataTable::DecryptBuffer(std::span<uint8_t> buffer) {
  if (password_.Context() == nullptr) TTableFileOwner::DecryptBuffer(buffer);
  directory_.Engine().DecryptBuffer(*password_.Context(), buffer);
}

void TDataTable::InitDataHeader(uint32_t locale, uint16_t user_major, uint16_t user_minor, bool encrypted,
                                const std::string& password, std::string_view description,
                                uint32_t index_page_size, uint32_t blob_block_size, uint32_t last_auto_inc) {
  TMD5Digest check_value{};
  if (encrypted) GetPasswordDigest(password, check_value);
  data_.InitHeader(locale, user_major, user_minor, encrypted, check_value, description, index_page_size,
                   blob_block_size, last_auto_inc);
}

}  // namespace tavrix
