// TDataCursor: positioning and navigation. Three ways to stand on a record:
//   natural order - positions are slots of the visible-record bitmap (live slots);
//   key list      - with a very selective filter, entries of the sorted list of the visible
//                   records' keys (cursor_key_list_navigation.cpp);
//   index order   - positions are leaf entries of the current index, kept as a copy of the
//                   leaf page, the entry in it and the entry's ordinal over the whole index;
//                   with a range only the entries between the range keys count, and with
//                   bitmap positioning only the entries whose slots are visible.
// A page read the cache refuses means someone else changed the table: the walk refreshes
// the table's state and starts again. Running out of records sets the beginning or end
// flag; both set means there is nothing to stand on.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/index_tree.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

// A walk that keeps being refused is damage rather than another writer.
constexpr int32_t kMaxWalkRetries = 16;

// Runs `attempt` until it succeeds, with `recover` after each refused walk.
template <typename Attempt, typename Recover, typename Raise>
void RetryWalk(Attempt attempt, Recover recover, Raise raise_corrupt) {
  for (int32_t tries = 0; !attempt(); ++tries) {
    if (tries >= kMaxWalkRetries) raise_corrupt();
    recover();
  }
}

}  // namespace

// ---- state ----

uint32_t TDataCursor::GetRecordNumber() const {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  if (bof_ && eof_) return 0;
  if (current_ordinal_ > 0) return current_ordinal_ - range_first_ + 1;
  return 0;
}

uint32_t TDataCursor::GetRecordCount() const {
  if (bitmap_positioning_) return visible_count_;
  if (range_first_ > 0 && range_last_ >= range_first_) return range_last_ - range_first_ + 1;
  return 0;
}

const uint8_t* TDataCursor::GetCurrentKey() const {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  if (IsNaturalOrder()) return nullptr;
  // The entry's bytes as the leaf held them when the position was taken.
  if (leaf_copy_pending_) return pending_entry_.data();
  if (!page_buffer_ || !page_buffer_->IsLeaf() || current_entry_ < 1 || current_entry_ > page_buffer_->GetKeyCount())
    return nullptr;
  // Read, not changed: a page held packed keeps its entries in place, as searches read them.
  return std::as_const(*page_buffer_).GetEntry(int32_t(current_entry_));
}

bool TDataCursor::HasVisibleRecords() const {
  return bitmap_positioning_ ? visible_count_ > 0 : GetRecordCount() > 0;
}

void TDataCursor::SetEmptyPosition() {
  current_ordinal_ = range_first_ = range_last_ = 0;
  visible_count_ = 0;
  current_slot_ = 0;
  key_list_position_ = 0;
  bof_ = eof_ = true;
  if (page_buffer_) page_buffer_->Clear(GetCurrentIndex());
  page_copy_held_ = false;
  leaf_copy_pending_ = false;
}

void TDataCursor::TakePosition(const TPage& page, int32_t position, uint32_t ordinal) {
  // The copy held is still this page while no cached item has changed since it was made.
  const uint64_t epoch = table_ ? table_->CacheEpoch() : 0;
  if (!table_ || !page_copy_held_ || leaf_copy_pending_ || epoch != position_epoch_ ||
      &page.Owner() != &page_buffer_->Owner() || page.Number() != page_buffer_->Number())
    page_buffer_->Assign(page);
  leaf_copy_pending_ = false;
  NotePosition(page, position, ordinal, epoch);
}

void TDataCursor::TakePositionUncopied(const TPage& page, int32_t position, uint32_t ordinal) {
  const size_t stride = size_t(page.EntryStride());
  if (!table_ || &page.Owner() != &table_->IndexFile() || stride > pending_entry_.size()) {
    TakePosition(page, position, ordinal);
    return;
  }
  std::memcpy(pending_entry_.data(), page.GetEntry(position), stride);
  pending_leaf_ = page.Number();
  leaf_copy_pending_ = true;
  NotePosition(page, position, ordinal, table_->CacheEpoch());
}

void TDataCursor::NotePosition(const TPage& page, int32_t position, uint32_t ordinal, uint64_t epoch) {
  page_copy_held_ = true;
  position_epoch_ = epoch;
  position_index_ = GetCurrentIndex();
  current_entry_ = uint32_t(position);
  current_ordinal_ = ordinal;
  current_slot_ = page.GetEntryRef(position);
}

bool TDataCursor::SettleHeldLeaf() const {
  if (!leaf_copy_pending_) return true;
  // Pages changed with no cache change seen clear page_copy_held_.
  if (!table_ || !page_copy_held_ || position_epoch_ != table_->CacheEpoch()) return false;
  const auto* page = dynamic_cast<const TPage*>(table_->IndexFile().FindCachedBuffer(pending_leaf_));
  if (page == nullptr) return false;
  page_buffer_->Assign(*page);
  leaf_copy_pending_ = false;
  return true;
}

int32_t TDataCursor::HeldLeafNumber() const {
  if (leaf_copy_pending_) return pending_leaf_;
  return page_buffer_ ? page_buffer_->Number() : 0;
}

void TDataCursor::RefreshAfterRefusal() {
  SaveChangeCounters();
  RecalcRangeAndFilters();
}

void TDataCursor::CheckResult(uint16_t code, const std::string& message) const {
  if (code == 0) return;
  TEngineErrorContext context;
  context.ErrorTableName = GetDisplayName();
  context.ErrorDatabaseName = GetDatabaseDirectory();
  context.ErrorMessage = message;
  Engine().RaiseError(code, context);
}

// ---- reading ----

void TDataCursor::ReadSlotIntoCurrent(uint32_t slot, uint8_t mode, bool once) {
  std::span<uint8_t> current = GetRecordBuffer();
  std::fill(current.begin(), current.end(), uint8_t(0));
  if (slot != 0 && slot <= GetRecordSlotCount()) {
    // The block is what a read of the slot would load into a buffer now.
    if (const auto image = once ? PlainReadAheadImage(slot, 0) : std::span<const uint8_t>(); !image.empty()) {
      const std::span<uint8_t> copied = current.first(std::min(image.size(), current.size()));
      std::memcpy(copied.data(), image.data(), copied.size());
      StampReadAheadCopy(copied, slot);
      ComputeFieldDefaults(current);
      return;
    }
    // A refused read re-read the table state under the read lock: the second one is served.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
      TRecord* record = nullptr;
      if (!ReadRecordBuffer(slot, mode, mode != 0, record, true)) continue;
      const auto bytes = record->Data();
      std::memcpy(current.data(), bytes.data(), std::min(bytes.size(), current.size()));
      ReleaseRecordBuffer(record);
      break;
    }
  }
  ComputeFieldDefaults(current);
}

void TDataCursor::ReadCurrentRecord(uint8_t mode) {
  // The position a deferred filter gives is taken before the slot is.
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  ReadSlotIntoCurrent(bof_ && eof_ ? 0 : current_slot_, mode);
}

void TDataCursor::ReadCurrentRecordOnce() {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  ReadSlotIntoCurrent(bof_ && eof_ ? 0 : current_slot_, kReadForward, true);
}

bool TDataCursor::ReadVisibleOnceInto(std::vector<uint8_t>& record, bool also_current) {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  const uint32_t slot = current_slot_;
  // The bytes ReadSlotIntoCurrent would leave: the block's image as long as the record, stamped.
  if (!bof_ && !eof_ && IsNaturalOrder() && !has_computed_fields_ && slot != 0 && slot <= GetRecordSlotCount()) {
    if (const auto image = PlainReadAheadImage(slot, record_size_); !image.empty()) {
      // Sized, not assigned: the buffer of an earlier record is as long already.
      record.resize(record_size_);
      std::memcpy(record.data(), image.data(), record_size_);
      StampReadAheadCopy(record, slot);
      if (also_current) std::memcpy(WorkingRecord(0).data(), record.data(), record.size());
      if (RecheckCurrentRecord(slot, record)) return true;
      // Not visible: what SkipInvisible does once its first test fails, on the record in hand.
      if (!also_current) std::memcpy(WorkingRecord(0).data(), record.data(), record.size());
      if (bitmap_positioning_) visible_.ClearBit(int32_t(slot));
      MoveBy(1);
      ReadCurrentRecord(kReadForward);
      SkipInvisible(1);
      return CopyCurrentUnlessAtEnd(record);
    }
  }
  ReadCurrentRecordOnce();
  SkipInvisible(1);
  return CopyCurrentUnlessAtEnd(record);
}

bool TDataCursor::CopyCurrentUnlessAtEnd(std::vector<uint8_t>& record) {
  if (eof_) return false;
  const std::span<const uint8_t> current = WorkingRecord(0);
  record.assign(current.begin(), current.end());
  return true;
}

uint32_t TDataCursor::PositionAtSlot(uint32_t slot) {
  if (slot < 1 || slot > GetRecordSlotCount()) return 0;
  current_slot_ = slot;
  bof_ = eof_ = false;
  return slot;
}

void TDataCursor::ReadRecordBySlot(uint32_t slot) {
  UnderReadPreparation([&] { ReadSlotIntoCurrent(PositionAtSlot(slot), kReadForward); });
}

void TDataCursor::PlaceAtSlot(uint32_t slot, std::span<const uint8_t> record) {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  std::span<uint8_t> current = WorkingRecord(0);
  std::fill(current.begin(), current.end(), uint8_t(0));
  if (PositionAtSlot(slot) != 0) std::memcpy(current.data(), record.data(), std::min(record.size(), current.size()));
  ComputeFieldDefaults(current);
}

// ---- ranges ----

void TDataCursor::SetRangeStartKey(const uint8_t* key) {
  range_start_key_.assign(kKeyBufferSize, 0);
  std::memcpy(range_start_key_.data(), key, CurrentIndex().GetKeySize());
}

void TDataCursor::SetRangeEndKey(const uint8_t* key) {
  range_end_key_.assign(kKeyBufferSize, 0);
  std::memcpy(range_end_key_.data(), key, CurrentIndex().GetKeySize());
}

void TDataCursor::ClearRange() {
  range_start_key_.assign(kKeyBufferSize, 0);
  range_end_key_.assign(kKeyBufferSize, 0);
  range_first_ = 1;
  range_last_ = GetTableRecordCount();
  range_set_ = false;
}

void TDataCursor::RecalcRange() {
  RetryWalk([this] { return TryRecalcRange(); }, [this] { SaveChangeCounters(); }, [this] { RaiseIndexCorrupt(); });
}

bool TDataCursor::TryRecalcRange() {
  if (IsNaturalOrder() || !range_set_ || bitmap_positioning_) {
    range_first_ = 1;
    range_last_ = GetTableRecordCount();
    return true;
  }
  return TryKeyOrdinals(range_start_key_.data(), range_end_key_.data(), range_first_, range_last_);
}

// ---- index steps ----

bool TDataCursor::IsEntryVisible(const TPage& page, int32_t position) const {
  return visible_.IsSet(int32_t(page.GetEntryRef(position)));
}

bool TDataCursor::StepForward(TPage*& page, uint32_t& ordinal, bool& moved, bool& retry, int32_t& position) {
  moved = retry = false;
  if (position >= page->GetKeyCount()) {
    if (!IndexTree().NextLeafPage(page, retry, position)) return false;
  } else {
    ++position;
  }
  moved = true;
  ++ordinal;
  return true;
}

bool TDataCursor::StepBackward(TPage*& page, uint32_t& ordinal, bool& moved, bool& retry, int32_t& position) {
  moved = retry = false;
  if (position <= 1) {
    if (!IndexTree().PriorLeafPage(page, retry, position)) return false;
  } else {
    --position;
  }
  moved = true;
  --ordinal;
  return true;
}

// One step that fits the cursor: range steps stop past the range's keys, visible steps pass
// over entries whose slots are not visible. `moved`: the position changed at all.
bool TDataCursor::StepFitting(bool forward, TPage*& page, uint32_t& ordinal, bool& moved, bool& retry,
                              int32_t& position) {
  const TIndexDescription& index = CurrentIndex();
  const int32_t length = index.GetKeySize();
  bool any = false;
  for (;;) {
    bool step_moved = false;
    bool ok = forward ? StepForward(page, ordinal, step_moved, retry, position)
                      : StepBackward(page, ordinal, step_moved, retry, position);
    any = any || step_moved;
    if (ok && range_set_) {
      const uint8_t* entry = page->GetEntry(position);
      ok = forward ? index.CompareKeys(entry, range_end_key_.data(), length) <= 0
                   : index.CompareKeys(entry, range_start_key_.data(), length) >= 0;
    }
    if (!ok) {
      moved = any;
      return false;
    }
    if (!bitmap_positioning_ || IsEntryVisible(*page, position)) {
      moved = any;
      return true;
    }
  }
}

bool TDataCursor::PositionInRange(TPage*& page, uint32_t& ordinal, bool& retry, int32_t& position) {
  const TIndexDescription& index = CurrentIndex();
  const int32_t length = index.GetKeySize();
  const uint8_t* start = range_start_key_.data();
  const uint8_t* end = range_end_key_.data();
  retry = false;
  if (index.CompareKeys(page->GetEntry(position), start, length) < 0) {
    if (!IndexTree().NextLeafPage(page, retry, position)) return false;
    if (index.CompareKeys(page->GetEntry(position), start, length) < 0) return false;
    ++ordinal;
    return index.CompareKeys(page->GetEntry(position), end, length) <= 0;
  }
  if (index.CompareKeys(page->GetEntry(position), end, length) <= 0) return true;
  if (!IndexTree().PriorLeafPage(page, retry, position)) return false;
  if (index.CompareKeys(page->GetEntry(position), end, length) > 0) return false;
  --ordinal;
  return index.CompareKeys(page->GetEntry(position), start, length) >= 0;
}

// ---- first and last ----

void TDataCursor::PositionFirst() {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  if (IsNaturalOrder()) {
    int32_t slot = 0;
    if (!HasVisibleRecords() || !visible_.FindNext(slot, 1)) {
      SetEmptyPosition();
      return;
    }
    bof_ = eof_ = false;
    current_ordinal_ = 0;
    current_slot_ = uint32_t(slot);
    return;
  }
  RetryWalk([this] { return TryPositionFirst(); }, [this] { RefreshAfterRefusal(); }, [this] { RaiseIndexCorrupt(); });
}

void TDataCursor::PositionLast() {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  if (IsNaturalOrder()) {
    int32_t slot = visible_.GetCount() + 1;
    if (!HasVisibleRecords() || !visible_.FindPrior(slot, 1)) {
      SetEmptyPosition();
      return;
    }
    bof_ = eof_ = false;
    current_ordinal_ = 0;
    current_slot_ = uint32_t(slot);
    return;
  }
  RetryWalk([this] { return TryPositionLast(); }, [this] { RefreshAfterRefusal(); }, [this] { RaiseIndexCorrupt(); });
}

// Descends from the root along the first (last) entries, or the range's bound, to a leaf.
bool TDataCursor::DescendToEdge(bool first, TPage*& page, uint32_t& ordinal, int32_t& position, bool& empty) {
  TIndexTree& tree = IndexTree();
  bool retry = false;
  empty = false;
  if (!ReadRootPage(page, retry)) {
    empty = !retry;
    return !retry;
  }
  ordinal = 1;
  position = 1;
  for (int32_t depth = 1;; ++depth) {
    if (range_set_) {
      if (first)
        tree.FirstPageEntryInRange(*page, ordinal, range_start_key_.data(), position);
      else
        tree.LastPageEntryInRange(*page, ordinal, range_end_key_.data(), position);
    } else if (first) {
      position = 1;
    } else {
      tree.LastPageEntry(*page, ordinal, position);
    }
    if (page->IsLeaf()) return true;
    if (!DescendToChild(page, position, depth)) return false;
  }
}

bool TDataCursor::TryPositionEdge(bool first) {
  if (KeyListMode()) return TryKeyListEdge(first);
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return true;
  }
  TPage* page = nullptr;
  TPageHold hold{page};
  uint32_t ordinal = 1;
  int32_t position = 1;
  bool empty = false;
  if (!DescendToEdge(first, page, ordinal, position, empty)) return false;
  if (empty) {
    SetEmptyPosition();
    return true;
  }
  bool retry = false;
  if (range_set_ && !PositionInRange(page, ordinal, retry, position)) {
    if (retry) return false;
    SetEmptyPosition();
    return true;
  }
  if (bitmap_positioning_ && !IsEntryVisible(*page, position)) {
    bool moved = false;
    if (!StepFitting(first, page, ordinal, moved, retry, position)) {
      if (retry) return false;
      SetEmptyPosition();
      return true;
    }
  }
  TakePosition(*page, position, ordinal);
  bof_ = eof_ = false;
  return true;
}

bool TDataCursor::TryPositionFirst() { return TryPositionEdge(true); }
bool TDataCursor::TryPositionLast() { return TryPositionEdge(false); }

// ---- moving ----

void TDataCursor::MoveBy(int32_t n) {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  if (n == 0) return;
  if (IsNaturalOrder()) {
    if (!HasVisibleRecords()) {
      SetEmptyPosition();
      return;
    }
    int32_t slot = int32_t(current_slot_);
    const bool moved = n < 0 ? visible_.FindPrior(slot, -n) : visible_.FindNext(slot, n);
    if (moved) {
      current_slot_ = uint32_t(slot);
      bof_ = eof_ = false;
    } else if (n < 0) {
      bof_ = true;
      eof_ = false;
    } else {
      eof_ = true;
      bof_ = false;
    }
    return;
  }
  RetryWalk([&] { return TryMoveBy(n); },
            [this] {
              RefreshAfterRefusal();
              ResyncByKey();
            },
            [this] { RaiseIndexCorrupt(); });
}

bool TDataCursor::TryMoveBy(int32_t n) {
  if (KeyListMode()) return TryKeyListMoveBy(n);
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return true;
  }
  TPage* page = nullptr;
  TPageHold hold{page};
  const int32_t number = HeldLeafNumber();
  if (number <= 0 || !ReadIndexPage(uint32_t(number), page)) return false;
  if (page->GetKeyCount() == 0 || !page->IsLeaf()) return false;
  int32_t position = std::min<int32_t>(int32_t(current_entry_), page->GetKeyCount());
  if (position < 1) position = 1;
  uint32_t ordinal = current_ordinal_;
  const bool forward = n > 0;
  bool moved = false;
  bool retry = false;
  bool all = true;
  for (int64_t left = std::llabs(int64_t(n)); left > 0; --left) {
    if (!StepFitting(forward, page, ordinal, moved, retry, position)) {
      all = false;
      break;
    }
  }
  if (retry) return false;
  if (all) {
    bof_ = eof_ = false;
  } else {
    if (moved && !StepFitting(!forward, page, ordinal, moved, retry, position)) {
      if (retry) return false;
      SetEmptyPosition();
      return true;
    }
    bof_ = !forward;
    eof_ = forward;
  }
  TakePosition(*page, position, ordinal);
  return true;
}

void TDataCursor::MoveToRecNo(uint32_t n) {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  if (IsNaturalOrder()) {
    if (!HasVisibleRecords()) {
      SetEmptyPosition();
      return;
    }
    bof_ = eof_ = false;
    current_ordinal_ = 0;
    int32_t slot = 0;
    if (n >= 1 && visible_.FindNext(slot, int32_t(n))) {
      current_slot_ = uint32_t(slot);
    } else {
      // Past the last record: stand on it, after the end.
      PositionLast();
      eof_ = true;
    }
    return;
  }
  RetryWalk([&] { return TryMoveToRecNo(n); }, [this] { RefreshAfterRefusal(); }, [this] { RaiseIndexCorrupt(); });
}

bool TDataCursor::TryMoveToRecNo(uint32_t n) {
  if (KeyListMode()) return TryKeyListMoveToRecNo(n);
  if (!TryPositionFirst()) return false;
  if (bof_ && eof_) return true;
  if (n < GetRecordNumber()) {
    bof_ = true;
    eof_ = false;
    return true;
  }
  if (!TryPositionLast()) return false;
  if (bof_ && eof_) return true;
  if (n > GetRecordNumber()) {
    eof_ = true;
    bof_ = false;
    return true;
  }
  TIndexTree& tree = IndexTree();
  TPage* page = nullptr;
  TPageHold hold{page};
  bool retry = false;
  if (!ReadRootPage(page, retry)) {
    if (retry) return false;
    SetEmptyPosition();
    return true;
  }
  TOrdinalRange range{range_first_, range_last_, false};
  uint32_t ordinal = 1;
  int32_t position = 1;
  for (int32_t depth = 1;; ++depth) {
    tree.FindEntryByOrdinal(*page, n, position, ordinal, range);
    if (page->IsLeaf()) break;
    if (!DescendToChild(page, position, depth)) return false;
  }
  bof_ = eof_ = false;
  if (bitmap_positioning_ && !IsEntryVisible(*page, position)) {
    bool moved = false;
    // The next visible entry, else the previous one after the end.
    if (!StepFitting(true, page, ordinal, moved, retry, position)) {
      if (retry) return false;
      if (!StepFitting(false, page, ordinal, moved, retry, position)) {
        if (retry) return false;
        SetEmptyPosition();
        return true;
      }
      eof_ = true;
    }
  }
  TakePosition(*page, position, ordinal);
  return true;
}

void TDataCursor::GotoSlot(uint32_t slot) {
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  if (!IsNaturalOrder() || slot == 0) return;
  bof_ = eof_ = false;
  current_ordinal_ = 0;
  const uint32_t slots = GetRecordSlotCount();
  current_slot_ = std::min(std::max<uint32_t>(slot, 1), std::max<uint32_t>(slots, 1));
  ResyncBySlot();
}

// ---- the whole moves ----

void TDataCursor::UnderReadPreparation(const std::function<void()>& body) {
  PrepareRead();
  // The body may walk index pages (a filter's bitmap): with the read lock held over it, another
  // process's commit cannot refresh the buffers and free a page it holds.
  ReadLockTable();
  try {
    body();
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
}

// On the first (last) visible record, then one step out: the flag of that edge is set.
void TDataCursor::PlaceAtEdge(bool begin) {
  const uint8_t toward = begin ? kReadForward : kReadBackward;
  const uint8_t away = begin ? kReadBackward : kReadForward;
  UnderReadPreparation([&] {
    if (begin)
      PositionFirst();
    else
      PositionLast();
    ReadCurrentRecord(toward);
    SkipInvisible(toward);
    MoveBy(begin ? -1 : 1);
    ReadCurrentRecord(away);
    SkipInvisible(away);
  });
}

void TDataCursor::PositionBeforeFirst() {
  PositionFirst();
  if (!(bof_ && eof_)) MoveBy(-1);
}

void TDataCursor::SetToBegin() { PlaceAtEdge(true); }
void TDataCursor::SetToEnd() { PlaceAtEdge(false); }

bool TDataCursor::SetToRecNo(uint32_t n) {
  UnderReadPreparation([&] {
    MoveToRecNo(n);
    ReadCurrentRecord(kReadForward);
    SkipInvisible(1);
  });
  return !eof_ && GetRecordNumber() == n;
}

// ---- keeping in step ----

void TDataCursor::SkipInvisible(uint8_t mode) {
  const auto visible = [this] {
    const uint32_t slot = GetCurrentSlot();
    if (RecheckCurrentRecord(slot, GetRecordBuffer())) return true;
    // Met once, it leaves the visible set and the key list.
    if (bitmap_positioning_ && slot != 0) {
      visible_.ClearBit(int32_t(slot));
      if (!IsNaturalOrder()) {
        RecountVisibleRecords();
        RemoveFromKeyList(GetRecordBuffer());
      }
    }
    return false;
  };
  if (bof_ && eof_) return;
  if (mode <= 1) {
    while (!eof_) {
      if (visible()) return;
      MoveBy(1);
      ReadCurrentRecord(mode);
    }
    while (!bof_) {
      if (visible()) {
        eof_ = true;
        return;
      }
      MoveBy(-1);
      ReadCurrentRecord(kReadBackward);
    }
  } else {
    while (!bof_) {
      if (visible()) return;
      MoveBy(-1);
      ReadCurrentRecord(mode);
    }
    while (!eof_) {
      if (visible()) {
        bof_ = true;
        return;
      }
      MoveBy(1);
      ReadCurrentRecord(kReadForward);
    }
  }
  bof_ = eof_ = true;
}

void TDataCursor::ResyncPosition() {
  if (bof_ && eof_ && HasVisibleRecords()) {
    // It stood on nothing: before the first record, now that there is one.
    PositionBeforeFirst();
  } else if (IsNaturalOrder()) {
    current_ordinal_ = 0;
    ResyncBySlot();
  } else {
    ResyncByKey();
  }
  ReadCurrentRecord(kReadNoDirection);
  SkipInvisible(0);
}

void TDataCursor::ResyncBySlot() {
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return;
  }
  int32_t slot = current_slot_ == 0 ? 0 : int32_t(current_slot_) - 1;
  if (visible_.FindNext(slot, 1)) {
    current_slot_ = uint32_t(slot);
    return;
  }
  slot = int32_t(current_slot_) + 1;
  if (visible_.FindPrior(slot, 1)) {
    current_slot_ = uint32_t(slot);
    return;
  }
  SetEmptyPosition();
}

void TDataCursor::ResyncByKey() {
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return;
  }
  std::array<uint8_t, kKeyBufferSize> key;
  CurrentIndex().BuildKey(GetRecordBuffer(), key.data());
  SeekKey(key.data(), true, true);
}

// ---- seeking a key ----

bool TDataCursor::SeekKey(const uint8_t* key, bool nearest, bool keep_edges) {
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  bool found = false;
  bool taken = false;
  RetryWalk([&] { return TrySeekKey(key, nearest, found, taken); }, [this] { RefreshAfterRefusal(); },
            [this] { RaiseIndexCorrupt(); });
  if (keep_edges && taken && !(bof_ && eof_)) {
    if (was_bof) {
      MoveBy(-1);
      if (!bof_) MoveBy(1);
    } else {
      bof_ = false;
    }
    if (was_eof) {
      MoveBy(1);
      if (!eof_) MoveBy(-1);
    } else {
      eof_ = false;
    }
  }
  return found;
}

// Each leaf holds the keys from its separator in the parent up to the next leaf's, so a key
// from the held leaf's first entry through its last is found there, and one past its last
// through the next leaf's last is found there (or, when it lies before that leaf's first
// entry, the descent ends on the held leaf's end and steps to it: the same position). The
// held copy is the cache's page while the table's CacheEpoch has not moved.
bool TDataCursor::HeldLeafForKey(const uint8_t* key, TPage*& page, uint32_t& ordinal, bool& refused,
                                 uint32_t& uncached) {
  refused = false;
  uncached = 0;
  if (!page_copy_held_ || bof_ || eof_ || !table_ || !page_buffer_ || position_index_ != GetCurrentIndex() ||
      position_epoch_ != table_->CacheEpoch() || !SettleHeldLeaf() || !page_buffer_->IsLeaf())
    return false;
  const TPage& held = *page_buffer_;
  const int32_t count = held.GetKeyCount();
  const int32_t number = held.Number();
  if (count == 0 || number <= 0 || current_entry_ < 1 || int32_t(current_entry_) > count ||
      current_ordinal_ < current_entry_)
    return false;
  const TIndexDescription& index = CurrentIndex();
  const int32_t length = index.GetKeySize();
  if (index.CompareKeys(key, held.GetEntry(1), length) < 0) return false;
  const uint32_t base = current_ordinal_ - current_entry_;
  const bool next = index.CompareKeys(key, held.GetEntry(count), length) > 0;
  const uint32_t wanted = next ? held.GetNextPage() : uint32_t(number);
  if (wanted == 0) return false;
  // Out of a walk in key order the next leaf is tried only from the cache: a jump's key mostly
  // lies further on, and reading the leaf to find that is a read more than the descent makes.
  if (next && !searches_in_order_ && table_->IndexFile().FindCachedBuffer(int32_t(wanted)) == nullptr) {
    uncached = wanted;
    return false;
  }
  if (!ReadIndexPage(wanted, page)) {
    // Refused (another process's change found): the walk starts again after the refresh.
    page = nullptr;
    refused = true;
    return false;
  }
  // A read from disk may have found the files changed: then the held copy says nothing.
  if (!page->IsLeaf() || page->GetKeyCount() == 0 || position_epoch_ != table_->CacheEpoch() ||
      (next && index.CompareKeys(key, std::as_const(*page).GetEntry(page->GetKeyCount()), length) > 0)) {
    ReleaseIndexPage(page);
    page = nullptr;
    return false;
  }
  ordinal = (next ? base + uint32_t(count) : base) + 1;
  return true;
}

bool TDataCursor::TrySeekKey(const uint8_t* key, bool nearest, bool& found, bool& taken) {
  if (KeyListMode()) return TryKeyListSeek(key, nearest, found, taken);
  found = taken = false;
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return true;
  }
  const TIndexDescription& index = CurrentIndex();
  const int32_t length = index.GetKeySize();
  if (range_set_ && index.CompareKeys(key, range_start_key_.data(), length) < 0) {
    if (!TryPositionFirst()) return false;
    taken = !(bof_ && eof_);
    return true;
  }
  if (range_set_ && index.CompareKeys(key, range_end_key_.data(), length) > 0) {
    if (!TryPositionLast()) return false;
    taken = !(bof_ && eof_);
    return true;
  }
  TIndexTree& tree = IndexTree();
  TPage* page = nullptr;
  TPageHold hold{page};
  bool retry = false;
  uint32_t ordinal = 1;
  int32_t position = 1;
  bool exact = false;
  // A walk's next key (DISTINCT, a join's keys in order) is mostly on the held leaf or the next.
  bool refused = false;
  uint32_t uncached = 0;
  if (!range_set_ && HeldLeafForKey(key, page, ordinal, refused, uncached)) {
    exact = tree.SearchPageNearest(*page, key, nearest, position, ordinal);
    searches_in_order_ = true;
  } else {
    if (refused) return false;
    if (!ReadRootPage(page, retry)) {
      if (retry) return false;
      SetEmptyPosition();
      return true;
    }
    for (int32_t depth = 1;; ++depth) {
      if (range_set_)
        exact = tree.SearchPageInRange(*page, key, nearest, position, ordinal, range_end_key_.data());
      else
        exact = tree.SearchPageNearest(*page, key, nearest, position, ordinal);
      if (page->IsLeaf()) break;
      if (!DescendToChild(page, position, depth)) return false;
    }
    // Landed on the uncached next leaf, or at the held leaf's end before it.
    searches_in_order_ = uncached != 0 && (uint32_t(page->Number()) == uncached ||
                                           (page_buffer_ && page->Number() == page_buffer_->Number()));
  }
  exact = exact && index.CompareKeys(std::as_const(*page).GetEntry(position), key, length) == 0;
  const bool visible = !bitmap_positioning_ || IsEntryVisible(*page, position);
  if (exact && visible) {
    TakePosition(*page, position, ordinal);
    bof_ = eof_ = false;
    found = taken = true;
    return true;
  }
  if (!nearest) return true;
  bof_ = eof_ = false;
  if (index.CompareKeys(page->GetEntry(position), key, length) < 0 || !visible) {
    bool moved = false;
    if (!StepFitting(true, page, ordinal, moved, retry, position)) {
      if (retry) return false;
      // Nothing after the key: the last record, after the end.
      if ((moved || !visible) && !StepFitting(false, page, ordinal, moved, retry, position)) {
        if (retry) return false;
        SetEmptyPosition();
        return true;
      }
      eof_ = true;
    }
  }
  TakePosition(*page, position, ordinal);
  taken = true;
  return true;
}

}  // namespace tavrix
