// TDataCursor: the table's write lock, record locks and writing the table's buffers, as the
// record operations take them. An exclusive cursor, or one on read-only files, takes no lock.
#include "engine/cursor/data_cursor.h"

namespace tavrix {

void TDataCursor::WriteLockTable() {
  if (Exclusive || read_only_files_ || !table_) return;
  if (table_->WriteLock() || TableChanged()) Resync();
}

void TDataCursor::WriteUnlockTable() {
  if (Exclusive || read_only_files_ || !table_) return;
  table_->WriteUnlock();
}

void TDataCursor::LockRecord(uint32_t slot) {
  if (Exclusive || read_only_files_ || !table_) return;
  if (slot == 0) slot = GetCurrentSlot();
  if (table_->LockRecord(int32_t(slot)) || TableChanged()) Resync();
}

void TDataCursor::UnlockRecord(uint32_t slot) {
  if (Exclusive || read_only_files_ || !table_) return;
  table_->UnlockRecord(int32_t(slot));
}

void TDataCursor::FlushBuffers(bool write_when_exclusive, bool trim, bool touch_data, bool touch_index,
                               bool touch_blob) {
  if (!Exclusive || write_when_exclusive)
    table_->WriteBuffers(trim, touch_data, touch_index, touch_blob, false);
  else
    table_->MarkFilesChanged(touch_data, touch_index, touch_blob);
  SaveChangeCounters();
}

}  // namespace tavrix
