// TDataCursor: the visible-record set. In natural order, or with active filters, the cursor
// positions through a bitmap of the slots it may stand on: the range's slots (index order
// with a range) intersected with the bitmaps of the active filters; in natural order without
// filters, the live slots. When only a very small share of the slots is visible, the keys of
// the visible records in the current index are also kept sorted in a list.
#include <algorithm>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"

namespace tavrix {

namespace {

bool AnyActive(const std::vector<std::unique_ptr<TFilter>>& filters) {
  return std::any_of(filters.begin(), filters.end(), [](const auto& f) { return f->Active(); });
}

}  // namespace

void TDataCursor::UpdateFilterState() { bitmap_positioning_ = IsNaturalOrder() || AnyActive(filters_); }

void TDataCursor::RecalcRangeAndFilters() {
  UpdateFilterState();
  RecalcRange();
  if (!bitmap_positioning_) {
    ClearFilteredKeyList();
    return;
  }
  RebuildFilterBitmaps();
  RecountVisibleRecords();
  BuildFilteredKeyList();
}

// ---- bitmaps ----

void TDataCursor::RebuildRangeBitmap() {
  if (!range_set_ || IsNaturalOrder()) return;
  range_bitmap_.SetCount(visible_.GetCount());
  RangeToBitmap(range_start_key_.data(), range_end_key_.data(), range_bitmap_);
}

// The filter's bitmap from the range's (or every slot) and, for a narrow filter, the active
// filters ahead of it; then the filter narrows it.
void TDataCursor::BuildFilterBitmap(TFilter& filter) {
  const uint32_t slots = GetRecordSlotCount();
  if (!filter.Active() || slots == 0) return;
  visible_.SetCount(int32_t(slots));
  const bool ranged = range_set_ && !IsNaturalOrder();
  if (ranged) RebuildRangeBitmap();
  TRecordsBitmap& bitmap = filter.Bitmap();
  uint8_t context = 0;
  bool first = true;
  if (ranged) {
    bitmap.Assign(range_bitmap_);
    bitmap.SetCount(int32_t(slots));
    context = OP_AND;
    first = false;
  } else {
    bitmap.SetCount(int32_t(slots));
    bitmap.SetAll();
  }
  if (filter.Grade() != 2 && filter.Narrow()) {
    for (const auto& ahead : filters_) {
      if (ahead.get() == &filter) break;
      if (!ahead->Active()) continue;
      if (first) {
        bitmap.Assign(ahead->Bitmap());
        bitmap.SetCount(int32_t(slots));
        first = false;
      } else {
        bitmap.AndWith(ahead->Bitmap());
      }
      context = OP_AND;
    }
  }
  filter.BuildBitmap(context);
}

void TDataCursor::RebuildFilterBitmaps() {
  pending_filter_ = nullptr;
  const uint32_t slots = GetRecordSlotCount();
  if (!bitmap_positioning_ || slots == 0) return;
  visible_.SetCount(int32_t(slots));
  RebuildRangeBitmap();
  for (const auto& filter : filters_)
    if (filter->Active()) BuildFilterBitmap(*filter);
}

void TDataCursor::RecountVisibleRecords() {
  // A filter counted from the index keeps that count until its bitmap is built.
  if (!bitmap_positioning_ || pending_filter_ != nullptr) return;
  const uint32_t slots = GetRecordSlotCount();
  visible_.SetCount(int32_t(slots));
  if (slots == 0) {
    visible_count_ = 0;
    return;
  }
  const bool ranged = range_set_ && !IsNaturalOrder();
  if (ranged || AnyActive(filters_)) {
    // Without a range the first active filter's bitmap is the start: all slots ANDed with it.
    bool started = ranged;
    if (ranged) {
      range_bitmap_.SetCount(int32_t(slots));
      visible_.Assign(range_bitmap_);
    }
    for (const auto& filter : filters_) {
      if (!filter->Active()) continue;
      if (started) {
        visible_.AndWith(filter->Bitmap());
      } else {
        visible_.Assign(filter->Bitmap());
        visible_.SetCount(int32_t(slots));
        started = true;
      }
    }
    visible_count_ = uint32_t(visible_.CountSet());
    if (ranged) visible_count_ = std::min(visible_count_, GetTableRecordCount());
    return;
  }
  // Natural order stands on live slots only: from the free-slot chain when it accounts for
  // every slot not in use, else one pass over the slots in file order.
  if (MarkLiveSlots(visible_)) {
    // The chain accounted for every free slot: the rest are the table's records.
    visible_count_ = GetTableRecordCount();
    return;
  }
  visible_.ClearAll();
  {
    const TSlotPassReads pass_reads(*this);
    for (uint32_t slot = 1; slot <= slots; ++slot) {
      TRecord* record = nullptr;
      if (!ReadRecordBuffer(slot, kReadForward, true, record, false)) {
        // Changed meanwhile: the read lock is held now, start over.
        visible_.ClearAll();
        slot = 0;
        continue;
      }
      if (record->GetStatus() != kSlotFree) visible_.SetBit(int32_t(slot));
      ReleaseRecordBuffer(record);
    }
  }
  visible_count_ = uint32_t(visible_.CountSet());
}

void TDataCursor::SettleVisibleSet() {
  if (pending_filter_ == nullptr) return;
  // The build walks index pages: the read lock held over it keeps another process's commit
  // from refreshing the buffers (and freeing a pinned page) half-way. A change seen as the
  // lock is taken rebuilds every filter, the pending one too.
  const bool held = read_locked_;
  ReadLockTable();
  try {
    if (TFilter* const filter = pending_filter_) {
      pending_filter_ = nullptr;
      BuildFilterBitmap(*filter);
      RecountVisibleRecords();
      BuildFilteredKeyList();
      ResyncPosition();
    }
  } catch (...) {
    if (!held) ReadUnlockTable();
    throw;
  }
  if (!held) ReadUnlockTable();
}

void TDataCursor::SettleVisibleSetUnlocked() const {
  // What the cursor shows stays as activating the filter would have left it.
  auto& self = const_cast<TDataCursor&>(*this);
  const bool held = read_locked_;
  try {
    self.PrepareRead();
    self.SettleVisibleSet();
  } catch (...) {
    if (!held) self.ReadUnlockTable();
    throw;
  }
  if (!held) self.ReadUnlockTable();
}

// Free slots beyond this share of the table are found by the pass over the slots: it reads
// in file order, the chain in the order of the deletes.
constexpr uint32_t kChainShare = 8;

bool TDataCursor::MarkLiveSlots(TRecordsBitmap& live) {
  const uint32_t slots = GetRecordSlotCount();
  const uint32_t records = GetTableRecordCount();
  if (records > slots || slots - records > slots / kChainShare + 1) return false;
  const uint32_t free = slots - records;
  live.SetCount(int32_t(slots));
  live.SetAll();
  uint32_t slot = GetFirstFreeSlot();
  if (slot == slots + 1) slot = 0;  // the chain is empty
  for (uint32_t found = 0;; ++found) {
    if (slot == 0) return found == free;
    // Longer than the header counts, outside the table or back on itself: not to be trusted.
    if (found == free || slot > slots || !live.IsSet(int32_t(slot))) return false;
    TRecord* record = nullptr;
    if (!ReadRecordBuffer(slot, kReadNoDirection, false, record, false)) return false;
    const bool is_free = record->GetStatus() == kSlotFree;
    const uint32_t next = record->GetNextFreeSlot();
    ReleaseRecordBuffer(record);
    if (!is_free) return false;
    live.ClearBit(int32_t(slot));
    slot = next;
  }
}

// ---- single records ----

namespace {

// The record's key lies between the range keys (both inclusive).
bool KeyInRange(const TIndexDescription& index, std::span<const uint8_t> record, const uint8_t* low,
                const uint8_t* high) {
  std::vector<uint8_t> key(kKeyBufferSize);
  index.BuildKey(record, key.data());
  const int32_t length = index.GetKeySize();
  return index.CompareKeys(key.data(), low, length) >= 0 && index.CompareKeys(key.data(), high, length) <= 0;
}

}  // namespace

bool TDataCursor::RecheckCurrentRecord(uint32_t slot, std::span<const uint8_t> record) {
  const uint32_t slots = GetRecordSlotCount();
  if (slots == 0 || slot == 0) return false;
  const bool ranged = range_set_ && !IsNaturalOrder();
  if (record[0] == kSlotFree) {
    if (bitmap_positioning_) UpdateFilterOnDelete(slot);
    return false;
  }
  if (!bitmap_positioning_) return !ranged || KeyInRange(CurrentIndex(), record, range_start_key_.data(),
                                                         range_end_key_.data());
  bool visible = true;
  if (ranged) {
    range_bitmap_.SetCount(int32_t(slots));
    visible = KeyInRange(CurrentIndex(), record, range_start_key_.data(), range_end_key_.data());
    if (visible)
      range_bitmap_.SetBit(int32_t(slot));
    else
      range_bitmap_.ClearBit(int32_t(slot));
  }
  // Every active filter tests the record, so that each bitmap is current.
  for (const auto& filter : filters_)
    if (filter->Active() && !filter->ReevaluateRecord(slot, record)) visible = false;
  return visible;
}

void TDataCursor::UpdateFilterOnModify(uint32_t slot, std::span<const uint8_t> record) {
  const uint32_t slots = GetRecordSlotCount();
  if (!bitmap_positioning_ || slots == 0) return;
  visible_.SetCount(int32_t(slots));
  if (range_set_ && !IsNaturalOrder()) {
    range_bitmap_.SetCount(int32_t(slots));
    if (KeyInRange(CurrentIndex(), record, range_start_key_.data(), range_end_key_.data()))
      range_bitmap_.SetBit(int32_t(slot));
    else
      range_bitmap_.ClearBit(int32_t(slot));
  }
  for (const auto& filter : filters_)
    if (filter->Active()) filter->ReevaluateChangedRecord(slot, record);
}

void TDataCursor::UpdateFilterOnDelete(uint32_t slot) {
  if (!bitmap_positioning_ || GetRecordSlotCount() == 0) return;
  range_bitmap_.ClearBit(int32_t(slot));
  for (const auto& filter : filters_)
    if (filter->Active()) filter->RemoveRecord(slot);
  if (visible_count_ > 0) --visible_count_;
}

void TDataCursor::NotifyRecordChanged(uint32_t slot, std::span<const uint8_t> record,
                                      std::span<const uint8_t> old_record) {
  SettleVisibleSet();
  RecalcRange();
  if (!bitmap_positioning_) return;
  const int32_t slots_before = visible_.GetCount();
  visible_.SetCount(int32_t(GetRecordSlotCount()));
  if (IsNaturalOrder() && !AnyActive(filters_)) {
    // A record already visible in an unchanged set leaves its count as it is (counting every
    // slot's bit for each changed record made a statement's changes cost the table's size each).
    if (visible_.GetCount() == slots_before && visible_.IsSet(int32_t(slot))) return;
    visible_.SetBit(int32_t(slot));
    visible_count_ = uint32_t(visible_.CountSet());
    return;
  }
  UpdateFilterOnModify(slot, record);
  RecountVisibleRecords();
  UpdateKeyListOnModify(slot, record, old_record);
}

void TDataCursor::NotifyRecordDeleted(uint32_t slot, std::span<const uint8_t> record) {
  SettleVisibleSet();
  RecalcRange();
  if (!bitmap_positioning_) return;
  if (IsNaturalOrder() && !AnyActive(filters_)) {
    visible_.ClearBit(int32_t(slot));
    visible_count_ = uint32_t(visible_.CountSet());
    return;
  }
  UpdateFilterOnDelete(slot);
  RecountVisibleRecords();
  RemoveFromKeyList(record);
}

// ---- the key list ----

void TDataCursor::ClearFilteredKeyList() {
  key_list_.clear();
  key_list_position_ = 0;
}

void TDataCursor::BuildFilteredKeyList() {
  ClearFilteredKeyList();
  if (!bitmap_positioning_) return;
  const uint32_t slots = GetRecordSlotCount();
  if (slots == 0 || IsNaturalOrder() || range_set_ || visible_count_ == 0) return;
  if (double(visible_count_) / double(slots) * 100.0 > double(Engine().TableFilterIndexThreshhold)) return;
  const bool caller_locked = ReadLocked();
  const int32_t length = GetKeySize();
  try {
    key_list_.reserve(visible_count_);
    key_list_index_ = GetCurrentIndex();
    for (int32_t slot = 0; visible_.FindNext(slot, 1);) {
      TRecord* record = nullptr;
      if (!ReadRecordBuffer(uint32_t(slot), kReadNoDirection, false, record, true) &&
          !ReadRecordBuffer(uint32_t(slot), kReadNoDirection, false, record, true))
        continue;
      std::vector<uint8_t> key(kKeyBufferSize, 0);
      BuildKey(record->Data(), key.data());
      ReleaseRecordBuffer(record);
      key.resize(size_t(length));
      key_list_.push_back(std::move(key));
    }
  } catch (...) {
    ClearFilteredKeyList();
    if (!caller_locked) ReadUnlockTable();
    throw;
  }
  if (!caller_locked) ReadUnlockTable();
  std::sort(key_list_.begin(), key_list_.end(), [&](const auto& a, const auto& b) {
    return CompareKeys(a.data(), b.data(), length) < 0;
  });
}

bool TDataCursor::SearchFilteredKeyList(const uint8_t* key, int32_t& position) const {
  const int32_t length = GetKeySize();
  // The list's keys are whole index keys, so no two are equal.
  const auto at = std::lower_bound(key_list_.begin(), key_list_.end(), key, [&](const auto& entry, const uint8_t* k) {
    return CompareKeys(entry.data(), k, length) < 0;
  });
  position = int32_t(at - key_list_.begin());
  return at != key_list_.end() && CompareKeys(at->data(), key, length) == 0;
}

void TDataCursor::UpdateKeyListOnModify(uint32_t slot, std::span<const uint8_t> record,
                                        std::span<const uint8_t> old_record) {
  if (!bitmap_positioning_ || key_list_.empty()) return;
  const int32_t length = GetKeySize();
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  BuildKey(old_record, key.data());
  int32_t position = 0;
  if (SearchFilteredKeyList(key.data(), position)) key_list_.erase(key_list_.begin() + position);
  if (GetRecordSlotCount() == 0 || visible_count_ == 0 || !visible_.IsSet(int32_t(slot))) return;
  std::fill(key.begin(), key.end(), uint8_t(0));
  BuildKey(record, key.data());
  SearchFilteredKeyList(key.data(), position);
  key_list_.insert(key_list_.begin() + position, std::vector<uint8_t>(key.begin(), key.begin() + length));
}

void TDataCursor::RemoveFromKeyList(std::span<const uint8_t> record) {
  if (!bitmap_positioning_ || key_list_.empty()) return;
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  BuildKey(record, key.data());
  int32_t position = 0;
  if (SearchFilteredKeyList(key.data(), position)) key_list_.erase(key_list_.begin() + position);
}

}  // namespace tavrix
