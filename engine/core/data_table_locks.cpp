// TDataTable: read and write locks with change detection, record and table locks,
// semaphores, the table's part of a transaction, and writing its caches.
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/lib/error_codes.h"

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
  if (!lock_entry_->ReadLock()) return false;
  try {
    return RefreshHeaders();
  } catch (...) {
    lock_entry_->ReadUnlock();
    throw;
  }
}

void TDataTable::ReadUnlock() {
  if (lock_entry_ != nullptr && !table_locked_) lock_entry_->ReadUnlock();
}

bool TDataTable::WriteLock() {
  if (lock_entry_ == nullptr || table_locked_) return false;
  // Inside a transaction the transaction byte is held and nobody else can have written.
  if (!lock_entry_->WriteLock(!in_transaction_)) return false;
  try {
    return RefreshHeaders();
  } catch (...) {
    lock_entry_->WriteUnlock(!in_transaction_);
    throw;
  }
}

void TDataTable::WriteUnlock() {
  if (lock_entry_ != nullptr && !table_locked_) lock_entry_->WriteUnlock(!in_transaction_);
}

// ---- record locks ----

bool TDataTable::LockRecord(int32_t slot) {
  if (table_locked_ || table_unlock_deferred_) return false;
  if (slot <= 0 || record_locks_.IsSet(slot)) RaiseTableError(TAVRIX_RECLOCKFAILED);
  bool changed = false;
  if (!deferred_unlocks_.IsSet(slot) && !IsRemote()) {
    const bool detect_changes = !GetSession().StrictChangeDetection();
    if (detect_changes) changed = ReadLock();
    const uint32_t retries = GetSession().LockRetryCount();
    for (uint32_t tries = 0; !data_.LockRecord(slot);) {
      if (detect_changes) ReadUnlock();
      if (++tries > retries) RaiseTableError(TAVRIX_RECLOCKFAILED);
      directory_.Locks().Sleep(GetSession().LockWaitTime());
      if (detect_changes) changed = ReadLock() || changed;
    }
  }
  CoverSlot(record_locks_, slot);
  record_locks_.SetBit(slot);
  deferred_unlocks_.ClearBit(slot);
  return changed;
}

void TDataTable::UnlockRecord(int32_t slot) {
  if (table_locked_ || table_unlock_deferred_) return;
  if (slot <= 0 || (!record_locks_.IsSet(slot) && !deferred_unlocks_.IsSet(slot)))
    RaiseTableError(TAVRIX_UNLOCKFAILED);
  if (in_transaction_) {
    CoverSlot(deferred_unlocks_, slot);
    deferred_unlocks_.SetBit(slot);
  } else {
    if (!IsRemote() && !data_.UnlockRecord(slot)) RaiseTableError(TAVRIX_UNLOCKFAILED);
    deferred_unlocks_.ClearBit(slot);
  }
  record_locks_.ClearBit(slot);
}

bool TDataTable::IsRecordLocked(int32_t slot) const { return record_locks_.IsSet(slot); }

bool TDataTable::IsRecordLockedInTransaction(int32_t slot) const { return deferred_unlocks_.IsSet(slot); }

void TDataTable::UnlockAllRecords(bool deferred_set) {
  for (int32_t slot : Members(deferred_set ? deferred_unlocks_ : record_locks_)) UnlockRecord(slot);
  if (deferred_set ? table_unlock_deferred_ : table_locked_) UnlockTable();
}

// ---- the table lock ----

bool TDataTable::LockTable() {
  if (table_locked_ || record_locks_.CountSet() > 0 || deferred_unlocks_.CountSet() > 0)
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
        changed = RefreshHeaders();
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
          RefreshHeaders();
        } catch (...) {
          lock_entry_->TransactionUnlock();
          throw;
        }
      }
    } else {
      // The directory holds every transaction byte of the database.
      if (lock_entry_ != nullptr) lock_entry_->SetHeld(TDataTableLocks::kTransactionHeld, true);
      RefreshHeaders();
    }
  }
  in_transaction_ = true;
}

void TDataTable::CommitTransaction(bool flush, bool end_transaction) {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  try {
    if (!IsRemote()) {
      if (directory_.TransactionNamesTables() && lock_entry_ != nullptr) {
        try {
          lock_entry_->WriteLock(false);
          WriteBuffers(end_transaction, false, false, false, flush);
        } catch (...) {
          // Also when the write lock was refused: an ended transaction keeps no byte.
          try {
            lock_entry_->WriteUnlock(false);
            if (end_transaction) lock_entry_->TransactionUnlock();
          } catch (...) {
          }
          throw;
        }
        lock_entry_->WriteUnlock(false);
        if (end_transaction) lock_entry_->TransactionUnlock();
      } else {
        WriteBuffers(end_transaction, false, false, false, flush);
      }
    }
  } catch (...) {
    // What did not reach the files must not reach them later either: the caller was told
    // the save failed.
    try {
      if (!IsRemote()) DiscardBuffers(true, true, true);
    } catch (...) {
    }
    if (!end_transaction) in_transaction_ = true;
    try {
      UnlockAllRecords(true);
    } catch (...) {
    }
    throw;
  }
  if (!end_transaction) in_transaction_ = true;
  UnlockAllRecords(true);
}

void TDataTable::RollbackTransaction() {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  std::exception_ptr failure;
  try {
    // Every change lived only in the caches. Index definitions are read again as well, so
    // that none changed inside the transaction survives it.
    if (!IsRemote()) DiscardBuffers(true, true, true);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    UnlockAllRecords(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!IsRemote() && directory_.TransactionNamesTables() && lock_entry_ != nullptr) lock_entry_->TransactionUnlock();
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
  bool data_header_written = false;
  bool other_header_written = false;
  if (data_.IsOpen()) {
    const bool wrote = data_.WriteDirtyBuffers(false);
    data_header_written = data_.WriteHeader(touch_data || wrote);
    const bool definitions = data_.WriteFieldDefinitions();
    if ((wrote || data_header_written || definitions) && flush_files) data_.Flush();
    if (trim) data_.TrimBufferList();
  }
  if (index_.IsOpen()) {
    const bool wrote = index_.WriteDirtyBuffers(false);
    const bool header = index_.WriteHeader(touch_index || wrote);
    const bool descriptors = index_.WriteDescriptors(false);
    other_header_written = header;
    if ((wrote || header || descriptors) && flush_files) index_.Flush();
    if (trim) index_.TrimBufferList();
  }
  if (HasBlobFields() && blob_.IsOpen()) {
    const bool wrote = blob_.WriteDirtyBuffers(false);
    const bool header = blob_.WriteHeader(touch_blob || wrote);
    other_header_written = other_header_written || header;
    if ((wrote || header) && flush_files) blob_.Flush();
    if (trim) blob_.TrimBufferList();
  }
  // Other sessions look only at the data header's counter: every change must move it.
  if (data_.IsOpen() && !data_header_written && other_header_written) {
    data_.WriteHeader(true);
    if (flush_files) data_.Flush();
  }
}

void TDataTable::MarkFilesChanged(bool data, bool index, bool blob) {
  if (data && data_.IsOpen()) data_.TouchHeader();
  if (index && index_.IsOpen()) index_.TouchHeader();
  if (blob && HasBlobFields() && blob_.IsOpen()) blob_.TouchHeader();
}

void TDataTable::DiscardBuffers(bool trim, bool reread_headers, bool reread_descriptors) {
  const auto discard = [&](TBufferedFile& file) {
    file.FreeAllBuffers();
    if (trim) file.TrimBufferList();
    if (reread_headers) file.ReadHeader();
  };
  if (data_.IsOpen()) discard(data_);
  if (index_.IsOpen()) {
    discard(index_);
    if (reread_descriptors) index_.ReadDescriptors();
  }
  if (HasBlobFields() && blob_.IsOpen()) discard(blob_);
}

void TDataTable::FlushOSBuffers() {
  if (read_only_ || ForceBufferFlush()) return;
  if (data_.IsOpen()) data_.Flush();
  if (index_.IsOpen()) index_.Flush();
  if (HasBlobFields() && blob_.IsOpen()) blob_.Flush();
}

}  // namespace tavrix
