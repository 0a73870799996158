// TDataCursor: the working record buffers and the record copy that begins an edit.
#include <algorithm>
#include <cstring>

#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

std::span<uint8_t> TDataCursor::WorkingRecord(int32_t which) {
  TRecord& record = *record_buffers_.at(size_t(which));
  if (record.Size() != record_size_) record.SetSize(record_size_);
  return record.Data();
}

std::span<uint8_t> TDataCursor::GetRecordBuffer() {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  return WorkingRecord(0);
}

uint16_t TDataCursor::GetCurRecord(std::span<uint8_t> record, bool lock) {
  // An edit of a table this user cannot write is refused before any lock is waited for.
  if (lock) CheckWritable();
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  try {
    const uint16_t code = ReadCurrentForEdit(record, lock);
    ReadUnlockTable();
    return code;
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
}

uint16_t TDataCursor::ReadCurrentForEdit(std::span<uint8_t> record, bool lock) {
  edit_read_slot_ = 0;
  std::span<uint8_t> current = GetRecordBuffer();
  if (lock) {
    std::span<uint8_t> old = OldRecord();
    std::memcpy(old.data(), current.data(), current.size());
    if (GetSession().LockProtocol() == lpOptimistic) {
      if (!HashesEqual(record, old) || GetRecordStatus(current) == kSlotFree) RaiseError(TAVRIX_KEYORRECDELETED);
    } else {
      // The record lock may leave the table's read lock held; GetCurRecord releases it once
      // the record is read again. A lock that saw other writers resynchronises the cursor,
      // which may move it: the record read, compared and unlocked is the one the edit began on.
      const uint32_t slot = GetRecordHeaderNumber(current);
      LockRecord(slot);
      if (!GetSession().StrictChangeDetection()) NoteReadLocked();
      try {
        if (slot != 0)
          ReadSlotForWrite(slot);
        else
          ReadCurrentRecord(0);
      } catch (...) {
        // No edit begins: the record is not left locked (LockRecord let go of it itself when
        // its own part failed).
        UnlockRecordAfterFailure(slot);
        throw;
      }
      if (!Exclusive && (!HashesEqual(record, current) || GetRecordStatus(current) == kSlotFree)) {
        UnlockRecord(slot != 0 ? slot : current_slot_);
        RaiseError(TAVRIX_KEYORRECDELETED);
      }
      std::memcpy(old.data(), current.data(), current.size());
      // Still under the read lock: the counters are those of the files the record came from.
      if (slot != 0 && table_) {
        edit_read_slot_ = slot;
        edit_read_counters_ = TableCounters();
      }
    }
  } else {
    ReadCurrentRecord(0);
  }
  uint16_t code = 0;
  if (bof_ && eof_)
    code = TAVRIX_NOCURRREC;
  else if (bof_)
    code = TAVRIX_BOF;
  else if (eof_)
    code = TAVRIX_EOF;
  if (code != 0) {
    std::fill(record.begin(), record.end(), uint8_t(0));
    return code;
  }
  std::memcpy(record.data(), current.data(), std::min(record.size(), current.size()));
  return 0;
}

}  // namespace tavrix
