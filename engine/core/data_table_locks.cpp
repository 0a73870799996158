// TDataTable: read and write locks with change detection, record and table locks,
// semaphores, the table's part of a transaction, and writing its caches.
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/first_failure.h"

namespace tavrix {

namespace {

// Every member of a lock set, collected first: unlocking changes the set.
std::vector<int32_t> Members(const TRecordsBitmap& set) {
  std::vector<int32_t> slots;
  for (int32_t slot = 0; set.FindNext(slot, 1);) slots.push_back(slot);
  return slots;
}

// Grows a lock set in steps of its initial size so that `slot` fits.
void CoverSlot(TRecordsBitmap& set, int32_t slot) {
  if (slot <= set.GetCount()) return;
  const int32_t step = TDataTable::kInitialLockBitmapRecords;
  set.SetCount(static_cast<int32_t>((int64_t{slot} + step - 1) / step * step));
}

// The write lock without the transaction byte, given up when the scope ends (Release to let a
// failure to give it up raise).
class TWriteLockScope {
 public:
  explicit TWriteLockScope(TDataTableLocks& entry) : entry_(&entry) {}
  ~TWriteLockScope() {
    try {
      Release();
    } catch (...) {
    }
  }
  TWriteLockScope(const TWriteLockScope&) = delete;
  TWriteLockScope& operator=(const TWriteLockScope&) = delete;
  void Release() {
    if (TDataTableLocks* const entry = std::exchange(entry_, nullptr)) entry->WriteUnlock(false);
  }

 private:
  TDataTableLocks* entry_;
};

}  // namespace

bool TDataTable::TryWithRetries(const std::function<bool()>& attempt) {
  const uint32_t retries = GetSession().LockRetryCount();
  const uint32_t wait = GetSession().LockWaitTime();
  for (uint32_t tries = 0;;) {
    if (attempt()) return true;
    if (++tries > retries) return false;
    directory_.Locks().Sleep(wait);
  }
}

// ---- read and write locks ----

bool TDataTable::ReadLock() {
  if (lock_entry_ == nullptr || table_locked_) return false;
  const bool owed = lock_entry_->ReadOwed();
  if (!lock_entry_->ReadLock()) return false;
  try {
    const bool recovered = RecoverJournalOnLock();
    return RefreshHeaders() || recovered;
  } catch (...) {
    // A byte its holders were owed stays owed; one taken here is not.
    if ((lock_entry_->Held() & TDataTableLocks::kReadHeld) != 0)
      lock_entry_->GiveUpReadForWrite(owed);
    else if (!owed)
      lock_entry_->ForgetOwedRead();
    throw;
  }
}

void TDataTable::ReadUnlock() {
  if (lock_entry_ == nullptr || read_holders_ > 0) return;
  lock_entry_->ForgetOwedRead();
  if (!table_locked_) lock_entry_->ReadUnlock();
}

bool TDataTable::ReadOwed() const {
  return lock_entry_ != nullptr && lock_entry_->ReadOwed() && lock_entry_->Held() == 0;
}

void TDataTable::ReleaseRead() {
  if (read_holders_ > 0) --read_holders_;
  ReadUnlock();
}

// The read byte held by this session's cursors lies inside the region the write lock takes,
// and the lock file refuses an overlapping lock through the same handle: it is given up while
// the write lock is held (which keeps every other writer out anyway), and the lock entry takes
// it again when no other byte of the table is held.
bool TDataTable::WriteLockOwingRead(bool with_transaction_byte, bool owed) {
  lock_entry_->GiveUpReadForWrite(owed);
  try {
    return lock_entry_->WriteLock(with_transaction_byte);
  } catch (...) {
    lock_entry_->RetakeOwedRead();
    throw;
  }
}

bool TDataTable::WriteLock() {
  if (lock_entry_ == nullptr || table_locked_) return false;
  if ((lock_entry_->Held() & TDataTableLocks::kWriteHeld) != 0) return false;
  const bool took_transaction_byte = WriteLockOwingRead(!in_transaction_, read_holders_ > 0);
  // Inside a transaction the transaction byte is held and nobody else can have written.
  if (!took_transaction_byte) return false;
  try {
    const bool recovered = RecoverJournalOnLock();
    return RefreshHeaders() || recovered;
  } catch (...) {
    lock_entry_->WriteUnlock(!in_transaction_);
    throw;
  }
}

void TDataTable::WriteUnlock() {
  if (lock_entry_ == nullptr) return;
  if (table_locked_) {
    // A write-back begun under the table lock (room was made in a full cache) ends here.
    if (write_back_locked_) WriteBuffers(false, false, false, false, false);
    return;
  }
  // A write-back begun (room was made in a full cache) and not finished: finished now, so that
  // no journal of a live writer stays behind for others to roll back.
  if (journal_.Active() && !in_transaction_ && (lock_entry_->Held() & TDataTableLocks::kWriteHeld) != 0) {
    try {
      WriteBuffers(false, false, false, false, false);
    } catch (...) {
      lock_entry_->WriteUnlock(!in_transaction_);
      throw;
    }
  }
  lock_entry_->WriteUnlock(!in_transaction_);
}

// A change made under the table's own write lock is written back when it ends (WriteUnlock
// finishes one begun early). Not under the table lock, whose write-backs may be deferred, nor
// in an exclusive table (no lock entry), whose changes stay cached until room is needed.
bool TDataTable::ChangeWrittenAtEnd() const {
  return !in_transaction_ && !table_locked_ && !read_only_ && lock_entry_ != nullptr &&
         (lock_entry_->Held() & TDataTableLocks::kWriteHeld) != 0;
}

// A writer writes the data header before anything else of a write-back, and a rollback puts
// the header's first bytes back last: while the data file starts with the bytes it had when a
// look found no journal, no write-back has begun since and none is left half put back, so
// there is nothing to put back. The look and the bytes are taken under the read or write
// lock, which keeps every other writer out between them; a write-back of this table's own
// counts as a look when it empties its journal (NoteJournalEmptied).
bool TDataTable::RecoverJournalOnLock() {
  uint64_t stamp = 0;
  const bool viewed = LoadDiskStamp(stamp);
  if (journal_looked_ && viewed && stamp == journal_looked_stamp_) return false;
  journal_looked_ = false;
  if (journal_.Active() || journal_.OnDisk()) return RecoverJournal();
  journal_looked_ = viewed;
  journal_looked_stamp_ = stamp;
  return false;
}

bool TDataTable::RecoverJournal(bool reread) {
  if (journal_.Active() || !journal_.OnDisk()) return false;
  if (read_only_) {
    // What a writer cut short left half-written cannot be put back from here, and reading on
    // would show half a transaction: refused until a writer opens the table.
    if (journal_.NeedsRollBack()) {
      directory_.DoLog("The table '" + GetDisplayName() +
                       "' was left half-written by a writer that stopped; it can be read once a user who may "
                       "write it has opened it");
      RaiseTableError(TAVRIX_OSEACCES);
    }
    return false;
  }
  bool recovered = false;
  const uint8_t held = lock_entry_ != nullptr ? lock_entry_->Held() : 0;
  if (lock_entry_ == nullptr || (held & TDataTableLocks::kWriteHeld) != 0) {
    recovered = journal_.Recover();
  } else {
    // Readers hold one byte of the table's region; putting back needs all of it. This
    // session's byte is taken again after, or, inside a transaction, when the transaction ends.
    const bool reading = (held & TDataTableLocks::kReadHeld) != 0;
    WriteLockOwingRead(false, reading);
    {
      // Released once on every path; a failure to release raises unless a failure is already
      // on its way.
      TWriteLockScope scope(*lock_entry_);
      recovered = journal_.Recover();
      scope.Release();
    }
    // Outside a transaction the byte is the read lock being taken: refused, that fails, and
    // the byte is left owed for the caller to settle.
    if (reading && lock_entry_->Held() == 0) RaiseTableError(TAVRIX_READLOCK);
  }
  if (recovered && reread) DiscardBuffers(false, true, true);
  return recovered;
}

// ---- record locks ----

bool TDataTable::LockRecord(int32_t slot, const void* owner) {
  if (table_locked_ || table_unlock_deferred_) return false;
  if (slot <= 0 || record_locks_.IsSet(slot)) RaiseTableError(TAVRIX_RECLOCKFAILED);
  bool changed = false;
  if (!deferred_unlocks_.IsSet(slot) && !InLockRun(slot) && !IsRemote()) {
    const bool detect_changes = !GetSession().StrictChangeDetection();
    if (detect_changes) changed = ReadLock();
    const uint32_t retries = GetSession().LockRetryCount();
    for (uint32_t tries = 0; !LockRecordBytes(slot);) {
      if (detect_changes) ReadUnlock();
      if (++tries > retries) RaiseTableError(TAVRIX_RECLOCKFAILED);
      directory_.Locks().Sleep(GetSession().LockWaitTime());
      if (detect_changes) changed = ReadLock() || changed;
    }
  }
  CoverSlot(record_locks_, slot);
  record_locks_.SetBit(slot);
  record_lock_owners_.Add(slot, owner);
  deferred_unlocks_.ClearBit(slot);
  return changed;
}

void TDataTable::UnlockRecord(int32_t slot, const void* owner) {
  if (table_locked_ || table_unlock_deferred_) return;
  const void* holder = nullptr;
  const bool locked = record_lock_owners_.Find(slot, holder);
  if (slot <= 0 || (locked ? holder != owner : !deferred_unlocks_.IsSet(slot))) RaiseTableError(TAVRIX_UNLOCKFAILED);
  if (in_transaction_) {
    CoverSlot(deferred_unlocks_, slot);
    deferred_unlocks_.SetBit(slot);
  } else {
    // A slot kept past the end of a run may share one lock range with its neighbours: it is
    // cut out of whatever range holds it.
    if (!IsRemote() && !InLockRun(slot) && !data_.UnlockRecordRun(slot, 1)) RaiseTableError(TAVRIX_UNLOCKFAILED);
    deferred_unlocks_.ClearBit(slot);
  }
  record_locks_.ClearBit(slot);
  record_lock_owners_.Remove(slot);
}

void TDataTable::UnlockRecordsOf(const void* owner) {
  // Each one is tried: a failure is raised once the others are released. A lock that could not
  // be released is left to no owner, so that another owner later at the same address does not
  // take it for its own.
  std::exception_ptr failure;
  for (int32_t slot : record_lock_owners_.SlotsOf(owner)) {
    KeepFirstFailure(failure, [&] {
      try {
        UnlockRecord(slot, owner);
      } catch (...) {
        if (record_lock_owners_.Remove(slot)) record_lock_owners_.Add(slot, nullptr);
        throw;
      }
    });
  }
  if (failure) std::rethrow_exception(failure);
}

bool TDataTable::LockRecordBytes(int32_t slot) {
  // Appends inside a transaction take consecutive slots past the end, each locked until the
  // transaction ends: the next ones are locked with this one, in runs that grow with the
  // transaction. A run that cannot be had (another holds a slot of it) leaves the single lock.
  constexpr int32_t kFirstRun = 64, kLongestRun = 16384;
  const int32_t held = lock_run_end_ - lock_run_first_;
  if (in_transaction_ && (held > 0 ? slot == lock_run_end_ : slot > GetRecordSlotCount())) {
    const int32_t count = std::clamp(held, kFirstRun, kLongestRun);
    if (data_.LockRecordRun(slot, count)) {
      if (held == 0) lock_run_first_ = slot;
      lock_run_end_ = slot + count;
      return true;
    }
  }
  return data_.LockRecord(slot);
}

void TDataTable::ReleaseLockRun() {
  const int32_t first = lock_run_first_, end = lock_run_end_;
  if (end == first) return;
  lock_run_first_ = lock_run_end_ = 0;
  // A slot a cursor still holds keeps its lock: the run goes around it.
  bool released = true;
  int32_t from = first;
  for (int32_t slot = first - 1; record_locks_.FindNext(slot, 1) && slot < end;) {
    if (slot > from) released = data_.UnlockRecordRun(from, slot - from) && released;
    from = slot + 1;
  }
  if (end > from) released = data_.UnlockRecordRun(from, end - from) && released;
  if (!released) RaiseTableError(TAVRIX_UNLOCKFAILED);
}

bool TDataTable::IsRecordLocked(int32_t slot) const { return record_locks_.IsSet(slot); }

bool TDataTable::IsRecordLockedInTransaction(int32_t slot) const { return deferred_unlocks_.IsSet(slot); }

void TDataTable::ReleaseDeferredUnlocks() {
  // Slots that follow each other go in one range: the same bytes, one call for a statement's
  // run of changed records instead of one for each.
  for (int32_t slot = 0; deferred_unlocks_.FindNext(slot, 1);) {
    int32_t end = slot + 1;
    if (!InLockRun(slot))
      while (deferred_unlocks_.IsSet(end) && !InLockRun(end)) ++end;
    if (!IsRemote() && !InLockRun(slot) && !data_.UnlockRecordRun(slot, end - slot))
      RaiseTableError(TAVRIX_UNLOCKFAILED);
    for (int32_t done = slot; done < end; ++done) deferred_unlocks_.ClearBit(done);
    slot = end - 1;
  }
}

void TDataTable::UnlockAllRecords(bool deferred_set) {
  try {
    if (!deferred_set) {
      for (int32_t slot : Members(record_locks_)) {
        const void* owner = nullptr;
        record_lock_owners_.Find(slot, owner);
        UnlockRecord(slot, owner);
      }
    } else if (!in_transaction_ && !table_locked_ && !table_unlock_deferred_) {
      ReleaseDeferredUnlocks();
    }
    // Else each deferred slot would be deferred again (the transaction goes on) or is held by
    // the table lock: nothing to do for them.
  } catch (...) {
    // The run goes all the same: left behind, its slots would stay locked and be skipped.
    if (!in_transaction_) ReleaseLockRun();
    throw;
  }
  if (!in_transaction_) ReleaseLockRun();
  if (deferred_set ? table_unlock_deferred_ : table_locked_) UnlockTable();
}

// ---- the table lock ----

bool TDataTable::LockTable() {
  if (table_locked_ || record_lock_owners_.Count() > 0 || deferred_unlocks_.CountSet() > 0)
    RaiseTableError(TAVRIX_LOCKED);
  if (table_unlock_deferred_) {
    // Still held by the OS: taken again, it must survive the transaction's end.
    table_unlock_deferred_ = false;
    table_locked_ = true;
    return false;
  }
  bool changed = false;
  if (!IsRemote()) {
    if (!TryWithRetries([this] { return data_.LockAllRecords(); })) RaiseTableError(TAVRIX_LOCKED);
    if (lock_entry_ != nullptr && lock_entry_->Held() == 0) {
      try {
        const bool recovered = RecoverJournal();
        changed = RefreshHeaders() || recovered;
      } catch (...) {
        data_.UnlockAllRecords();
        throw;
      }
    }
  }
  table_locked_ = true;
  return changed;
}

void TDataTable::UnlockTable() {
  if (!table_locked_ && !table_unlock_deferred_) RaiseTableError(TAVRIX_UNLOCKFAILED);
  if (in_transaction_) {
    table_unlock_deferred_ = true;
  } else {
    if (!IsRemote() && !data_.UnlockAllRecords()) RaiseTableError(TAVRIX_UNLOCKFAILED);
    table_unlock_deferred_ = false;
  }
  table_locked_ = false;
  // A read byte its last holder let go of under the table lock goes with it.
  if (!table_unlock_deferred_ && read_holders_ == 0) ReadUnlock();
}

// ---- semaphores ----

bool TDataTable::LockSemaphore(int32_t number) {
  if (number < 1 || number > semaphores_.GetCount()) return false;
  if (!TryWithRetries([&] { return data_.LockSemaphore(number); })) return false;
  semaphores_.SetBit(number);
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t number) {
  // Only what this table holds: the OS would also release another session's lock in this
  // process, since they share the file's handle.
  if (number < 1 || number > semaphores_.GetCount() || !semaphores_.IsSet(number)) return false;
  if (!data_.UnlockSemaphore(number)) return false;
  semaphores_.ClearBit(number);
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  for (int32_t number : Members(semaphores_)) UnlockSemaphore(number);
}

// ---- transactions ----

void TDataTable::StartTransaction() {
  if (read_only_ || in_transaction_) return;
  if (!IsRemote()) {
    if (exclusive_) WriteBuffers(false, false, false, false, false);
    if (directory_.TransactionNamesTables()) {
      if (lock_entry_ != nullptr && lock_entry_->TransactionLock()) {
        try {
          RecoverJournal();
          RefreshHeaders();
        } catch (...) {
          lock_entry_->TransactionUnlock();
          throw;
        }
      }
    } else {
      // The directory holds every transaction byte of the database.
      if (lock_entry_ != nullptr) lock_entry_->SetHeld(TDataTableLocks::kTransactionHeld, true);
      RecoverJournal();
      RefreshHeaders();
    }
  }
  in_transaction_ = true;
  transaction_broken_ = false;
}

void TDataTable::CommitTransaction(bool flush, bool end_transaction) {
  if (read_only_ || !in_transaction_) return;
  const bool staged = !commit_record_.empty();
  in_transaction_ = false;
  try {
    if (!IsRemote()) {
      TakeCommitLock();
      WriteBuffers(end_transaction, false, false, false, flush);
    }
  } catch (...) {
    // What did not reach the files must not reach them later either: the caller was told
    // the save failed.
    try {
      if (!IsRemote()) DiscardBuffers(true, true, true);
    } catch (...) {
    }
    commit_record_.clear();
    try {
      ReleaseCommitLock(end_transaction);
    } catch (...) {
    }
    if (!end_transaction) in_transaction_ = true;
    try {
      UnlockAllRecords(true);
    } catch (...) {
    }
    throw;
  }
  if (staged) {
    // Still part of the transaction until the commit record is gone.
    in_transaction_ = true;
    return;
  }
  EndCommit(end_transaction);
}

void TDataTable::PrepareCommit(const std::string& commit_record, bool flush) {
  if (read_only_ || !in_transaction_ || IsRemote()) return;
  if (headers_unread_) std::rethrow_exception(headers_unread_);
  TakeCommitLock();
  commit_record_ = commit_record;
  JournalWriteBack(false, flush || ForceBufferFlush());
}

void TDataTable::FinishCommit(bool end_transaction) {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  // The commit is made: a journal that cannot go now names a record that is gone, and the
  // next user of the table only removes it.
  try {
    if (!IsRemote()) journal_.Remove();
  } catch (...) {
  }
  EndCommit(end_transaction);
}

void TDataTable::EndCommit(bool end_transaction) {
  // After a commit record this only tidies up: its journal names a record that is gone.
  if (!IsRemote()) journal_.Remove();
  commit_record_.clear();
  ReleaseCommitLock(end_transaction);
  if (!end_transaction) in_transaction_ = true;
  UnlockAllRecords(true);
}

void TDataTable::TakeCommitLock() {
  if (commit_locked_ || !directory_.TransactionNamesTables() || lock_entry_ == nullptr) return;
  WriteLockOwingRead(false, read_holders_ > 0);
  commit_locked_ = true;
}

void TDataTable::ReleaseCommitLock(bool end_transaction) {
  if (!directory_.TransactionNamesTables() || lock_entry_ == nullptr) return;
  if (commit_locked_) {
    commit_locked_ = false;
    lock_entry_->WriteUnlock(false);
  }
  // Also when the write lock was refused: an ended transaction keeps no byte.
  if (end_transaction) lock_entry_->TransactionUnlock();
}

void TDataTable::RollbackTransaction() {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  transaction_broken_ = false;
  std::exception_ptr failure;
  KeepFirstFailure(failure, [&] {
    // A table of a commit over several tables may have been written already: its journal
    // puts the files back.
    if (!IsRemote()) journal_.RollBack();
  });
  commit_record_.clear();
  KeepFirstFailure(failure, [&] {
    // Every change lived only in the caches. Index definitions are read again as well, so
    // that none changed inside the transaction survives it.
    if (!IsRemote()) DiscardBuffers(true, true, true);
  });
  if (commit_locked_) {
    commit_locked_ = false;
    KeepFirstFailure(failure, [&] { lock_entry_->WriteUnlock(false); });
  }
  KeepFirstFailure(failure, [&] { UnlockAllRecords(true); });
  if (!IsRemote() && directory_.TransactionNamesTables() && lock_entry_ != nullptr) {
    KeepFirstFailure(failure, [&] { lock_entry_->TransactionUnlock(); });
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- writing ----

void TDataTable::WriteBuffers(bool trim, bool touch_data, bool touch_index, bool touch_blob, bool flush) {
  if (read_only_) return;
  if (in_transaction_) {
    MarkFilesChanged(touch_data, touch_index, touch_blob);
    return;
  }
  const bool flush_files = flush || ForceBufferFlush();
  try {
    // Headers that could not be read again after a failure are not written over the files.
    if (headers_unread_) std::rethrow_exception(headers_unread_);
    JournalWriteBack(touch_data || touch_index || touch_blob, flush_files);
    WriteFiles(trim, touch_data, touch_index, touch_blob, flush_files);
    // The commit point, unless a commit record over several tables is to be it.
    if (commit_record_.empty()) NoteJournalEmptied();
  } catch (...) {
    // Nothing of a write-back that failed half-way stays in the files, nor in the caches.
    DropChange();
    throw;
  }
  journal_durable_ = false;
  UnlockAfterWriteBack();
}

void TDataTable::DropChange() {
  if (read_only_) return;
  // The caches held the transaction's earlier changes too.
  if (in_transaction_) transaction_broken_ = true;
  try {
    if (!in_transaction_ && !IsRemote()) journal_.RollBack();
  } catch (...) {
  }
  try {
    DiscardBuffers(false, true, true);
  } catch (...) {
  }
  journal_durable_ = false;
  try {
    UnlockAfterWriteBack();
  } catch (...) {
  }
}

void TDataTable::LockForWriteBack() {
  if (!table_locked_ || in_transaction_ || lock_entry_ == nullptr) return;
  if ((lock_entry_->Held() & TDataTableLocks::kWriteHeld) != 0) return;
  // A read byte taken before the table lock lies inside the region: given up meanwhile, so
  // that releasing the region does not release it unseen, and owed until then. The transaction
  // byte too, as for any write: a transaction of another process reads without the read byte.
  WriteLockOwingRead(true, true);
  write_back_locked_ = true;
}

void TDataTable::UnlockAfterWriteBack() {
  if (!write_back_locked_) return;
  write_back_locked_ = false;
  // Takes the owed byte again; refused, it stays owed and fails nothing of what was written.
  lock_entry_->WriteUnlock(true);
}

void TDataTable::JournalWriteBack(bool touched, bool durable) {
  if (journal_.Path().empty()) return;
  TBufferedFile* const files[TTableJournal::kFileCount] = {&data_, &index_, HasBlobFields() ? &blob_ : nullptr};
  // Headers, and every dirty item that existed before: appended items only need the old
  // lengths. Field and index definitions, rarely rewritten, are kept when they are written
  // (BeforeInPlaceWrite), not with every write-back.
  bool pending = touched || journal_.Active();
  std::vector<std::pair<uint64_t, uint64_t>> dirty[TTableJournal::kFileCount];
  for (size_t i = 0; i < TTableJournal::kFileCount; ++i) {
    TBufferedFile* file = files[i];
    if (file == nullptr || !file->IsOpen()) continue;
    file->DropDirtyImages();
    dirty[i] = file->DirtyRanges();
    pending = pending || file->HeaderChanged() || !dirty[i].empty();
  }
  if (!pending) return;
  LockForWriteBack();
  journal_durable_ = durable;
  BeforeJournalSave();
  ForgetHeaderImagesUnlessCurrent();
  // The files' lengths as the journal last measured them, followed through this table's own
  // writes, hold on the same terms as the headers' images.
  const bool starting = !journal_.Active();
  std::array<uint64_t, TTableJournal::kFileCount> known;
  for (size_t i = 0; i < TTableJournal::kFileCount; ++i) {
    const uint64_t size = files[i] != nullptr ? files[i]->KnownDiskSize() : TBufferedFile::kUnknownDiskSize;
    known[i] = size == TBufferedFile::kUnknownDiskSize ? TTableJournal::kUnknownSize : size;
  }
  journal_.Begin(commit_record_, known);
  for (size_t i = 0; i < TTableJournal::kFileCount; ++i)
    if (starting && journal_.Active() && files[i] != nullptr && journal_.OldSize(i) != TTableJournal::kNoFile)
      files[i]->NoteDiskSize(journal_.OldSize(i));
  // A small write-back keeps only the bytes its items change: their images are made now, the
  // write-back makes the same ones.
  constexpr uint64_t kImageLimit = uint64_t(256) << 10;
  // Ranges past a file's old end have no old bytes to compare with.
  const auto overwrites = [&](size_t file, uint64_t offset) {
    return journal_.OldSize(file) != TTableJournal::kNoFile && offset < journal_.OldSize(file);
  };
  uint64_t image_bytes = 0;
  for (size_t i = 0; i < TTableJournal::kFileCount; ++i)
    for (const auto& [offset, length] : dirty[i])
      if (overwrites(i, offset)) image_bytes += length;
  const bool with_images = image_bytes <= kImageLimit;
  // Made anew below: the last write-back's are compared no more.
  journal_.ForgetImages();
  journal_images_.resize(with_images ? image_bytes : 0);
  uint64_t image_at = 0;
  std::vector<TTableJournal::TRange> ranges;
  for (size_t i = 0; i < TTableJournal::kFileCount; ++i) {
    TBufferedFile* file = files[i];
    if (file == nullptr || !file->IsOpen()) continue;
    ranges.push_back({i, 0, std::min<uint64_t>(kTableHeaderSize, file->GetDataStartOffset()), nullptr,
                      file->DiskHeaderImage()});
    for (const auto& [offset, length] : dirty[i]) {
      const uint8_t* image = nullptr;
      if (with_images && overwrites(i, offset)) {
        uint8_t* const at = journal_images_.data() + image_at;
        image_at += length;
        if (file->DirtyImages(offset, length, at)) image = at;
      }
      if (image == nullptr) {
        ranges.push_back({i, offset, length, nullptr, nullptr});
        continue;
      }
      // Items whose image this table last wrote is kept are compared with it, not read back.
      const uint64_t item = uint64_t(file->GetItemDiskSize());
      uint64_t from = 0;
      for (uint64_t at = 0; at < length; at += item) {
        const uint8_t* const old = file->WrittenImage(offset + at);
        if (old == nullptr) continue;
        if (from < at) ranges.push_back({i, offset + from, at - from, image + from, nullptr, true});
        ranges.push_back({i, offset + at, item, image + at, old, true});
        from = at + item;
      }
      if (from < length) ranges.push_back({i, offset + from, length - from, image + from, nullptr, true});
    }
  }
  journal_.SaveAll(ranges, commit_record_, false);
  if (durable) journal_.Sync();
}

void TDataTable::NoteJournalEmptied() {
  const bool journaled = journal_.Active();
  journal_.Remove();
  if (!journaled) return;
  // Emptied under the write lock, with the data file starting as this write-back left it:
  // what a look would find now.
  uint64_t stamp = 0;
  journal_looked_ = LoadDiskStamp(stamp);
  journal_looked_stamp_ = stamp;
}

void TDataTable::ForgetHeaderImagesUnlessCurrent() {
  // The headers' images in memory are the files' while nobody else has written the table since
  // they were read or written: every write-back writes the data header first.
  if (journal_.Active() || UnchangedOnDisk()) return;
  data_.ForgetDiskHeaderImage();
  index_.ForgetDiskHeaderImage();
  blob_.ForgetDiskHeaderImage();
}

void TDataTable::JournalWholeIndexFile() {
  if (journal_.Path().empty() || read_only_ || in_transaction_ || !index_.IsOpen()) return;
  LockForWriteBack();
  journal_durable_ = true;
  // In pieces, so that the journal's pending bytes stay small.
  constexpr uint64_t kPiece = uint64_t(1) << 20;
  const uint64_t size = index_.GetFileSize();
  // The data file's field definitions too: a build that changes the table's structure
  // rewrites them at its end, and the journal is then not synced once more for them.
  std::vector<TTableJournal::TRange> headers;
  if (data_.IsOpen()) headers.push_back({0, 0, data_.GetDataStartOffset()});
  if (HasBlobFields() && blob_.IsOpen())
    headers.push_back({2, 0, std::min<uint64_t>(kTableHeaderSize, blob_.GetDataStartOffset())});
  BeforeJournalSave();
  journal_.SaveAll(headers, commit_record_, false);
  for (uint64_t at = 0; at < size; at += kPiece) journal_.Save(1, at, std::min(kPiece, size - at), commit_record_, false);
  journal_.Sync();
}

void TDataTable::BeforeJournalSave() {
  if (!journal_.Active()) stamp_moved_ = false;
}

void TDataTable::BeforeInPlaceWrite(TBufferedFile& file, uint64_t offset, uint64_t length, const uint8_t* image) {
  journal_looked_ = false;
  BeforeJournalSave();
  ForgetHeaderImagesUnlessCurrent();
  if (&file == &data_ && offset == 0) {
    stamp_moved_ = true;
  } else if (!stamp_moved_ && lock_entry_ != nullptr && !journal_.Path().empty() && data_.IsOpen()) {
    // The data header first (its counter moved): see RecoverJournalOnLock. A table opened
    // exclusively has no readers, and whoever opens it next looks for a journal; files written
    // while the table opens (an index file made anew) are written before any lock is taken.
    data_.WriteHeader(true);
    // On a file share the writes reach the server's disk cache, where its own processes read
    // them, in whatever order this machine sends them: one that stops before it sent them all
    // must have sent the header first. Only durable write-backs promise anything there.
    if ((journal_durable_ || ForceBufferFlush()) && data_.SharedFile()->StartView() == nullptr) data_.Flush();
  }
  LockForWriteBack();
  const size_t kind = &file == &data_ ? 0 : &file == &index_ ? 1 : 2;
  // Where nothing was written since the journal began, the header's bytes not kept are still
  // those of its image in memory.
  const uint8_t* old = offset == 0 && length <= kTableHeaderSize ? file.DiskHeaderImage() : nullptr;
  journal_.Save(kind, offset, length, commit_record_, journal_durable_ || ForceBufferFlush(), image, old);
  RunJournalStepHook();
}

void TDataTable::WriteFiles(bool trim, bool touch_data, bool touch_index, bool touch_blob, bool flush_files) {
  // Every file is written first and each one changed is flushed once at the end, all of them
  // started before the first is waited for: the journal keeps every in-place write until
  // then, so the order of the files does not matter.
  struct TWriting {
    bool& flag;
    explicit TWriting(bool& f) : flag(f) { flag = true; }
    ~TWriting() { flag = false; }
  } writing(writing_files_);
  BeforeJournalSave();
  bool data_header_written = false;
  bool other_header_written = false;
  TBufferedFile* changed[TTableJournal::kFileCount] = {};
  // A cache that grew for the change (it kept its dirty items) goes back to its size.
  if (data_.IsOpen()) {
    const bool wrote = data_.WriteDirtyBuffers(false);
    // Written already before the first in-place write of this write-back (its counter moved
    // then): again only when it changed since, with the same counter.
    data_header_written =
        data_.WriteHeader(!stamp_moved_ && (touch_data || wrote), !stamp_moved_) || stamp_moved_;
    const bool definitions = data_.WriteFieldDefinitions();
    if (wrote || data_header_written || definitions) changed[0] = &data_;
    data_.TrimBufferList(trim);
  }
  if (index_.IsOpen()) {
    const bool wrote = index_.WriteDirtyBuffers(false);
    const bool header = index_.WriteHeader(touch_index || wrote);
    const bool descriptors = index_.WriteDescriptors(false);
    other_header_written = header;
    if (wrote || header || descriptors) changed[1] = &index_;
    index_.TrimBufferList(trim);
  }
  if (HasBlobFields() && blob_.IsOpen()) {
    const bool wrote = blob_.WriteDirtyBuffers(false);
    const bool header = blob_.WriteHeader(touch_blob || wrote);
    other_header_written = other_header_written || header;
    if (wrote || header) changed[2] = &blob_;
    blob_.TrimBufferList(trim);
  }
  // Other sessions look only at the data header's counter: every change must move it (it moved
  // already when the header was written ahead of the index or BLOB file).
  if (data_.IsOpen() && !data_header_written && !stamp_moved_ && other_header_written) data_.WriteHeader(true);
  if (data_.IsOpen() && (stamp_moved_ || data_header_written)) changed[0] = &data_;
  if (!flush_files) return;
  const auto count = std::count_if(std::begin(changed), std::end(changed), [](TBufferedFile* file) { return file; });
  for (TBufferedFile* file : changed)
    if (file != nullptr && count > 1) file->StartFlush();
  for (TBufferedFile* file : changed)
    if (file != nullptr) file->Flush();
}

void TDataTable::MarkFilesChanged(bool data, bool index, bool blob) {
  if (data && data_.IsOpen()) data_.TouchHeader();
  if (index && index_.IsOpen()) index_.TouchHeader();
  if (blob && HasBlobFields() && blob_.IsOpen()) blob_.TouchHeader();
}

void TDataTable::DiscardBuffers(bool trim, bool reread_headers, bool reread_descriptors) {
  if (reread_headers) ++discard_counter_;
  // Every file is dropped even when one fails: the first failure is raised after.
  std::exception_ptr failure;
  std::exception_ptr unread;
  const auto reread = [&](const auto& step) {
    KeepFirstFailure(unread, step);
    if (unread && !failure) failure = unread;
  };
  const auto discard = [&](TBufferedFile& file) {
    KeepFirstFailure(failure, [&] {
      file.FreeAllBuffers();
      // A cache grown for a change that failed goes back to its size too.
      file.TrimBufferList(trim);
    });
    if (reread_headers) reread([&] { file.ReadHeader(); });
  };
  if (data_.IsOpen()) discard(data_);
  if (index_.IsOpen()) {
    discard(index_);
    if (reread_descriptors) reread([&] { index_.ReadDescriptors(); });
  }
  if (HasBlobFields() && blob_.IsOpen()) discard(blob_);
  if (reread_headers) headers_unread_ = unread;
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::FlushOSBuffers() {
  if (read_only_ || ForceBufferFlush()) return;
  if (data_.IsOpen()) data_.Flush();
  if (index_.IsOpen()) index_.Flush();
  if (HasBlobFields() && blob_.IsOpen()) blob_.Flush();
}

}  // namespace tavrix
