// TDataCursor: the table's record, table, read and write locks and semaphores taken for the
// cursor, writing and dropping the table's cached buffers, and the table's file sizes.
//
// A lock that found the table changed by someone else puts the cursor back in step: range,
// visible set and position are computed again and the current record is read anew.
#include <utility>

#include "engine/core/data_session.h"
#include "engine/core/lock_file.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

void TDataCursor::ResyncAfterLock(bool changed) {
  if (!changed && !TableChanged()) return;
  SaveChangeCounters();
  RecalcRangeAndFilters();
  ResyncPosition();
}

void TDataCursor::LockRecord(uint32_t slot) {
  if (Exclusive || read_only_files_ || !table_) return;
  if (slot == 0) slot = GetRecordHeaderNumber(GetRecordBuffer());
  const bool changed = table_->LockRecord(int32_t(slot), this);
  // Without strict change detection the table checked for changes under its read lock and
  // left it held: the cursor owns it now (ReadUnlockTable releases it).
  const TDataTableLocks* entry = table_->LockEntry();
  if (entry != nullptr && (entry->Held() & TDataTableLocks::kReadHeld) != 0) NoteReadLocked();
  try {
    ResyncAfterLock(changed);
  } catch (...) {
    UnlockRecordAfterFailure(slot);
    throw;
  }
}

void TDataCursor::UnlockRecordAfterFailure(uint32_t slot) {
  // The failure is the one reported; an unlock that fails too leaves nothing more to do.
  try {
    UnlockRecord(slot);
  } catch (...) {
  }
}

void TDataCursor::UnlockRecord(uint32_t slot, bool /*local_only*/) {
  if (Exclusive || read_only_files_ || !table_) return;
  // Another cursor of this process holds the record for its edit: not this cursor's to release.
  if (table_->IsRecordLocked(int32_t(slot)) && !table_->HoldsRecordLock(int32_t(slot), this))
    RaiseError(TAVRIX_UNLOCKFAILED);
  table_->UnlockRecord(int32_t(slot), this);
}

bool TDataCursor::HoldsRecordLock(uint32_t slot) const {
  return table_ && table_->HoldsRecordLock(int32_t(slot), this);
}

void TDataCursor::LockTable() {
  if (Exclusive || read_only_files_ || !table_) return;
  ResyncAfterLock(table_->LockTable());
}

void TDataCursor::UnlockTable() {
  if (Exclusive || read_only_files_ || !table_) return;
  table_->UnlockTable();
}

void TDataCursor::WriteLockTable() {
  if (Exclusive || read_only_files_ || !table_) return;
  // A read byte the cursor still holds (taken by a page read outside a read preparation) lies
  // inside the region the write lock takes: this cursor lets go of it first, and the table
  // gives it up for the write while other cursors of the session hold it. A change made
  // meanwhile shows in the lock's answer.
  ReadUnlockTable();
  ResyncAfterLock(table_->WriteLock());
}

void TDataCursor::WriteUnlockTable() {
  if (Exclusive || read_only_files_ || !table_) return;
  table_->WriteUnlock();
}

// Inside a transaction the table's transaction byte keeps every other writer out and record
// writes stay in the caches until commit: nothing another process could read changes, so
// the table's region is not taken for each record. Other cursors of this table may still
// have written.
void TDataCursor::WriteLockForRecord() {
  record_write_unlocked_ = false;
  if (Exclusive || read_only_files_ || !table_) return;
  if (table_->InTransaction()) {
    record_write_unlocked_ = true;
    ResyncAfterLock(false);
    return;
  }
  WriteLockTable();
}

void TDataCursor::WriteUnlockForRecord() {
  if (std::exchange(record_write_unlocked_, false)) return;
  WriteUnlockTable();
}

bool TDataCursor::ReadLockTableOnly() {
  if (Exclusive || read_only_files_ || !table_) return false;
  const bool changed = table_->ReadLock();
  const TDataTableLocks* entry = table_->LockEntry();
  if (entry != nullptr && (entry->Held() & TDataTableLocks::kReadHeld) != 0) NoteReadLocked();
  return changed;
}

bool TDataCursor::LockSemaphore(int32_t number) { return table_ != nullptr && table_->LockSemaphore(number); }

bool TDataCursor::UnlockSemaphore(int32_t number) { return table_ != nullptr && table_->UnlockSemaphore(number); }

// ---- buffers ----

void TDataCursor::FlushBuffers(bool write_when_exclusive, bool trim, bool touch_data, bool touch_index,
                               bool touch_blob) {
  if (!table_) return;
  if (!Exclusive || write_when_exclusive)
    table_->WriteBuffers(trim, touch_data, touch_index, touch_blob, false);
  else
    table_->MarkFilesChanged(touch_data, touch_index, touch_blob);
  // The cursor's own writes are no change by someone else.
  SaveChangeCounters();
}

void TDataCursor::FlushOSBuffers() {
  if (table_) table_->FlushOSBuffers();
}

void TDataCursor::DiscardTableBuffers(bool trim, bool reread_headers, bool reread_descriptors) {
  if (table_) table_->DiscardBuffers(trim, reread_headers, reread_descriptors);
}

// ---- sizes ----

uint64_t TDataCursor::GetTableSize() const {
  if (!table_) return 0;
  return GetDataFileSize() + GetIndexFileSize() + GetBlobFileSize();
}

uint64_t TDataCursor::GetDataFileSize() const { return table_ ? table_->GetDataFileSize() : 0; }
uint64_t TDataCursor::GetIndexFileSize() const { return table_ ? table_->GetIndexFileSize() : 0; }
uint64_t TDataCursor::GetBlobFileSize() const { return table_ ? table_->GetBlobFileSize() : 0; }

}  // namespace tavrix
