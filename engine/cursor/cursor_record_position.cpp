// TDataCursor: the current slot and the current record as the record operations need them:
// going to a slot, reading the current record, keeping it after changes, and the record copy
// that begins an edit.
#include <algorithm>
#include <cstring>

#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

std::span<uint8_t> TDataCursor::WorkingRecord(int32_t which) {
  TRecord& record = *record_buffers_.at(size_t(which));
  record.SetSize(record_size_);
  return record.Data();
}

std::span<uint8_t> TDataCursor::GetRecordBuffer() { return WorkingRecord(0); }

void TDataCursor::GotoSlot(uint32_t slot) {
  PrepareRead();
  try {
    const uint32_t count = GetRecordSlotCount();
    current_slot_ = count == 0 ? 0 : std::clamp<uint32_t>(slot, 1, count);
    bof_ = eof_ = current_slot_ == 0;
    ReadCurrentRecord(0);
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
}

void TDataCursor::ReadCurrentRecord(uint8_t mode) {
  std::span<uint8_t> current = GetRecordBuffer();
  std::fill(current.begin(), current.end(), uint8_t(0));
  if (current_slot_ != 0) {
    TRecord* record = nullptr;
    // A refused read saw the table changed; the second read has the new state.
    if (!ReadRecordBuffer(current_slot_, mode, mode != 0, record, true) &&
        !ReadRecordBuffer(current_slot_, mode, mode != 0, record, true))
      RaiseIndexCorrupt();
    const auto bytes = record->Data();
    std::memcpy(current.data(), bytes.data(), std::min(bytes.size(), current.size()));
    ReleaseRecordBuffer(record);
  }
  ComputeFieldDefaults(current);
}

void TDataCursor::ResyncPosition() {
  if (current_slot_ > GetRecordSlotCount()) current_slot_ = 0;
  ReadCurrentRecord(0);
}

void TDataCursor::NotifyRecordChanged(uint32_t, std::span<const uint8_t>, std::span<const uint8_t>) {
  RecalcRangeAndFilters();
}

void TDataCursor::NotifyRecordDeleted(uint32_t, std::span<const uint8_t>) { RecalcRangeAndFilters(); }

uint16_t TDataCursor::GetCurRecord(std::span<uint8_t> record, bool lock) {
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
  std::span<uint8_t> current = GetRecordBuffer();
  if (lock) {
    std::span<uint8_t> old = OldRecord();
    std::memcpy(old.data(), current.data(), current.size());
    if (GetSession().LockProtocol() == lpOptimistic) {
      if (!HashesEqual(record, old) || GetRecordStatus(current) == kSlotFree) RaiseError(TAVRIX_KEYORRECDELETED);
    } else {
      // The record lock may leave the table's read lock held; GetCurRecord releases it once
      // the record is read again.
      LockRecord(0);
      read_locked_ = read_locked_ || (table_ && !GetSession().StrictChangeDetection());
      ReadCurrentRecord(0);
      if (!Exclusive && (!HashesEqual(record, current) || GetRecordStatus(current) == kSlotFree)) {
        UnlockRecord(current_slot_);
        RaiseError(TAVRIX_KEYORRECDELETED);
      }
      std::memcpy(old.data(), current.data(), current.size());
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
