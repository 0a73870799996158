// The record-buffer ring and navigation: filling the ring forward and backward, moving the
// active record, resynchronising on the cursor, and the buffer layout's default routines.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/dataset.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// --- Buffers and their layout

TRecordBuffer TDataSet::AllocRecordBuffer() {
  const auto size = static_cast<size_t>(std::max(RecordBufferSize(), 1));
  // The buffer is zero-filled and its ownership passes to the raw pointer, so it has to be given
  // back through FreeRecordBuffer.
  return std::make_unique<uint8_t[]>(size).release();
}

// Takes ownership back and releases the memory on return. The caller's pointer becomes null, so a
// second call on it does nothing.
void TDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  std::unique_ptr<uint8_t[]> owned(buffer);
  buffer = nullptr;
}

// Only the sizes change here. Buffers already allocated keep their old length, so a ring that
// exists must go through ReallocateBuffers before the new layout is used.
void TDataSet::SetRecordLayout(int32_t record_size, int32_t bookmark_size) {
  record_size_ = record_size;
  bookmark_size_ = bookmark_size;
}

TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  // After the record and the calculated fields come four bytes of record number, then this flag.
  // With sizes 100 and 20, the number takes bytes 120 to 123 and the flag byte 124.
  return static_cast<TBookmarkFlag>(buffer[record_size_ + calc_fields_size_ + 4]);
}

void TDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[record_size_ + calc_fields_size_ + 4] = static_cast<uint8_t>(flag);
}

uint32_t TDataSet::RecordNumberOf(TRecordBuffer buffer) const {
  return LoadLE32(buffer + record_size_ + calc_fields_size_);
}

void TDataSet::SetRecordNumberOf(TRecordBuffer buffer, uint32_t recno) {
  StoreLE32(buffer + record_size_ + calc_fields_size_, recno);
}

void TDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const {
  const std::span<uint8_t> area = BookmarkArea(buffer);
  bookmark.assign(area.begin(), area.end());
}

void TDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
  const std::span<uint8_t> area = BookmarkArea(buffer);
  // A bookmark shorter than the area is padded with zeros and a longer one is cut: four bytes in
  // an area of eight leave the last four zero.
  std::fill(area.begin(), area.end(), uint8_t(0));
  std::memcpy(area.data(), bookmark.data(), std::min(bookmark.size(), area.size()));
}

void TDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<size_t>(record_size_));
}

// Finds the record through the bookmark stored in the buffer, so that area must be filled first,
// even for an inserted row.
void TDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  TBookmark bookmark;
  GetBookmarkData(buffer, bookmark);
  InternalGotoBookmark(bookmark);
}

// Leaves the row flagged bfInserted. The append path, and an insert into an empty dataset, replace
// the flag afterwards because there is no neighbour's bookmark to go by.
void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

int TDataSet::GetRecNo() const {
  // During calculation the record at hand may not be the active one, so its number comes from
  // calc_buffer_.
  TRecordBuffer buffer = state_ == TDataSetState::dsCalcFields ? calc_buffer_ : ActiveBuffer();
  return buffer == nullptr ? 0 : static_cast<int>(RecordNumberOf(buffer));
}

void TDataSet::SetRecNoValue(int) {}

// --- The ring

void TDataSet::AllocateRing(int count) {
  // Keeps the buffers that stay; the spare moves to the new end.
  std::vector<TRecordBuffer> ring(static_cast<size_t>(count) + 1, nullptr);
  // The ring has one buffer more than its count, the spare that records are read into. Going from
  // 5 to 3 keeps buffers 0 to 2, frees 3 to 5 and allocates a new spare at 3.
  const int keep = std::min(count, buffer_count_);
  for (int i = 0; i < keep; ++i) ring[static_cast<size_t>(i)] = buffers_[static_cast<size_t>(i)];
  if (!buffers_.empty()) {
    for (int i = keep; i <= buffer_count_; ++i) FreeRecordBuffer(buffers_[static_cast<size_t>(i)]);
  }
  for (int i = keep; i <= count; ++i) ring[static_cast<size_t>(i)] = AllocRecordBuffer();
  buffers_ = std::move(ring);
  buffer_count_ = count;
}

void TDataSet::ReallocateBuffers() {
  // Saved because FreeRing sets the count to zero. All row contents are lost, so the caller has to
  // load them again.
  const int count = buffer_count_;
  FreeRing();
  FreeRecordBuffer(temp_buffer_);
  FreeRecordBuffer(old_buffer_);
  temp_buffer_ = AllocRecordBuffer();
  old_buffer_ = AllocRecordBuffer();
  AllocateRing(count);
  ClearBuffers();
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

void TDataSet::FreeRing() {
  for (TRecordBuffer& buffer : buffers_) FreeRecordBuffer(buffer);
  buffers_.clear();
  buffer_count_ = 0;
}

// Resizes the ring while keeping the active record in it. Shrinking from 5 to 3 with row 4 active
// drops two rows from the front: delta is 2 and the active row becomes 2.
void TDataSet::SetBufferCount(int count) {
  if (count == buffer_count_) return;
  int delta = 0;
  if (count < buffer_count_ && active_record_count_ > 0) {
    // Drop records from the front until the active one fits in the smaller ring.
    delta = std::max(0, active_record_ - (count - 1));
    for (int i = 0; i < delta; ++i) MoveBuffer(0, buffer_count_);
    active_record_ -= delta;
    active_record_count_ = std::min(active_record_count_ - delta, count);
    CursorPosChanged();
  }
  AllocateRing(count);
  if (internal_open_complete_) {
    GetNextRecords();
    // Near the end the records after the current one do not fill a larger ring: those before
    // it fill the rest, as after Last, so a window shows a full page at once.
    if (active_record_count_ > 0 && active_record_count_ < buffer_count_) {
      // Each prior record loaded raises active_record_ by one. Delta thus ends as rows dropped
      // from the front less rows added there: three added and none dropped give -3.
      const int before = active_record_;
      GetPriorRecords();
      delta -= active_record_ - before;
    }
  }
  if (delta != 0)
    for (TDataSource* source : data_sources_)
      for (TDataLink* link : source->links_)
        if (link->Active()) link->AdjustFirstRecord(delta);
}

void TDataSet::UpdateBufferCount() {
  if (!internal_open_complete_) return;
  // The ring is as large as the most demanding link asks for, and never smaller than one.
  int wanted = 1;
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->links_) wanted = std::max(wanted, link->BufferCount());
  SetBufferCount(wanted);
}

// Moves one buffer to another index and shifts those between by one. On A B C D, moving 0 to 3
// gives B C D A, and 3 to 0 gives D A B C. Only pointers move, so no record is copied.
void TDataSet::MoveBuffer(int from, int to) {
  const auto at = [&](int i) { return buffers_.begin() + i; };
  if (from + 1 == to || to + 1 == from) {
    // Two neighbours (the ring of one record and its spare, on every scroll): a swap, half
    // the instructions of a rotation.
    std::iter_swap(at(from), at(to));
  } else if (from < to) {
    std::rotate(at(from), at(from + 1), at(to + 1));
  } else if (to < from) {
    std::rotate(at(to), at(from), at(from + 1));
  }
}

void TDataSet::ActivateBuffers() {
  active_record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Brings the data cursor to the record of a ring row, unless it is already there. A blank row
// flagged bfBOF or bfEOF has no record of its own, so the cursor goes to that end instead.
void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted:
      InternalSetToRecord(buffer);
      break;
    case TBookmarkFlag::bfBOF:
      InternalFirst();
      break;
    case TBookmarkFlag::bfEOF:
      InternalLast();
      break;
  }
  // Set last, so that a failed move does not mark this row as the cursor's position.
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (active_record_count_ > 0) SetCurrentRecord(active_record_);
}

// Reads the record after the ring's last row into the spare buffer. If there is room, raising the
// count makes the spare a row. In a full ring the first row becomes the new spare, so the same
// active_record_ then names the following record.
bool TDataSet::GetNextRecord() {
  TGetMode mode = TGetMode::gmNext;
  if (active_record_count_ > 0) {
    SetCurrentRecord(active_record_count_ - 1);
    // The cursor already stands on a new record being inserted at the end of the ring.
    if (state_ == TDataSetState::dsInsert && current_record_ == active_record_ &&
        GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent)
      mode = TGetMode::gmCurrent;
  }
  const bool got = GetRecord(buffers_[static_cast<size_t>(active_record_count_)], mode, true) == TGetResult::grOK;
  if (!got) {
    // After a failed read the cursor need not match the remembered row any more.
    CursorPosChanged();
    return false;
  }
  if (active_record_count_ == 0) {
    ActivateBuffers();
  } else if (active_record_count_ < buffer_count_) {
    ++active_record_count_;
  } else {
    MoveBuffer(0, active_record_count_);
  }
  current_record_ = active_record_count_ - 1;
  return true;
}

// Mirror of GetNextRecord: the spare always rotates to the front. With room left, active_record_
// rises along with the count and so stays on the same record; in a full ring the last row falls
// out and the index names the record before.
bool TDataSet::GetPriorRecord() {
  if (active_record_count_ > 0) SetCurrentRecord(0);
  const bool got = GetRecord(buffers_[static_cast<size_t>(active_record_count_)], TGetMode::gmPrior, true) ==
                   TGetResult::grOK;
  if (!got) {
    CursorPosChanged();
    return false;
  }
  if (active_record_count_ == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(active_record_count_, 0);
    if (active_record_count_ < buffer_count_) {
      ++active_record_count_;
      ++active_record_;
    }
  }
  current_record_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int got = 0;
  while (active_record_count_ < buffer_count_ && GetNextRecord()) ++got;
  return got;
}

int TDataSet::GetPriorRecords() {
  int got = 0;
  while (active_record_count_ < buffer_count_ && GetPriorRecord()) ++got;
  return got;
}

// --- Navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  // Set after loading, because ActivateBuffers clears both end flags when the first record
  // arrives.
  bof_ = true;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

// Loads backward from the end, which leaves the active row last. With ten records and a ring of
// five, the rows are records 6 to 10 and the active index is 4.
void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  eof_ = true;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

// Returns the signed number of steps really made. Landing on the last record does not set eof_;
// only a step that finds no further record does. With one record left, MoveBy(2) returns 1 and
// sets eof_.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    const int old_record_count = active_record_count_;
    int scroll = 0;
    // A ring whose row count changed needs a full update, otherwise the scroll amount is enough.
    // It also runs when a read throws, so that links learn of the steps already taken.
    auto finish = [&] {
      if (active_record_count_ != old_record_count)
        DataEvent(TDataEvent::deDataSetChange);
      else
        DataEvent(TDataEvent::deDataSetScroll, scroll);
    };
    try {
      while (distance > 0) {
        if (active_record_ < active_record_count_ - 1) {
          ++active_record_;
        } else {
          // Worked out before the read, which may change the count. Only a full ring shifts its
          // rows.
          const int shift = active_record_count_ < buffer_count_ ? 0 : 1;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          scroll -= shift;
          if (shift == 0) active_record_ = active_record_count_ - 1;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          const int shift = active_record_count_ < buffer_count_ ? 0 : 1;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          scroll += shift;
          // In a ring with room, GetPriorRecord has moved the index to 1 to follow the old record;
          // this selects the new one in front.
          active_record_ = 0;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }
  DoAfterScroll();
  return moved;
}

// Rebuilds the ring around the cursor, so callers must position it first. With rmExact a missing
// record is an error. Otherwise the next and then the prior record will do, and if there is none
// the ring ends up empty.
void TDataSet::Resync(TResyncModes modes) {
  TRecordBuffer spare = buffers_[static_cast<size_t>(active_record_count_)];
  if ((modes & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(spare, TGetMode::gmCurrent, true) != TGetResult::grOK) Error("Record not found");
  } else if (GetRecord(spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  // The number of rows wanted above the record, taken before ActivateBuffers resets
  // active_record_. Centring a ring of five gives 2; otherwise the record keeps its row where
  // possible.
  int count = (modes & rmCenter) != 0 ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(active_record_count_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the following records may not fill the ring, so more prior ones
    // take the remaining rows.
    GetPriorRecords();
  } catch (...) {
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  // Puts the cursor on the active record before the refresh, so that Resync starts from there and
  // not from the last row read.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh);
}

}  // namespace tavrix
