// TDataCursor: a forward step served from the caches alone, without the table's read lock.
//
// The read lock keeps a reader from seeing a write-back half done and, once taken, shows it
// every commit made before. Neither needs the lock while the step reads nothing from the
// files: the records and index pages this process holds came from them under the lock, so
// they show one commit whole, and that commit is still the last one while the data file on
// disk starts with the header the table last read or wrote (every write-back moves its
// change counter before its commit point, which the table's UnchangedOnDisk looks at without
// a system call). So a step within the current leaf page (or the visible set, in natural
// order) whose record the cache holds is taken here as the locked step would take it; any
// other step, and any sign of a change, goes the locked way, which reads ahead again.
#include <algorithm>
#include <cstring>

#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter/cursor_filter.h"

namespace tavrix {

bool TDataCursor::CanStepInCache() const {
  if (bof_ || eof_ || pending_filter_ != nullptr || read_locked_ || !table_) return false;
  // Cursors that never lock gain nothing; strict change detection locks every read.
  if (Exclusive || read_only_files_ || GetSession().StrictChangeDetection()) return false;
  if (!HasVisibleRecords() || KeyListMode()) return false;
  // A filter or computed field may read the record's BLOBs, which no cache check covers:
  // those reads keep the lock.
  if (table_->HasBlobFields() &&
      (has_computed_fields_ ||
       std::any_of(filters_.begin(), filters_.end(), [](const auto& filter) { return filter->Active(); })))
    return false;
  // The copy of the leaf page must be the cache's page as it is now.
  if (!IsNaturalOrder() &&
      (!page_buffer_ || position_epoch_ != table_->CacheEpoch() || !SettleHeldLeaf() || !page_buffer_->IsLeaf()))
    return false;
  return !TableChanged() && table_->UnchangedOnDisk();
}

// The next entry of the current leaf page that fits the range and the visible set, as
// StepFitting finds it; false at the page's end or past the range.
bool TDataCursor::NextEntryInPage(uint32_t& entry, uint32_t& ordinal) const {
  const TIndexDescription& index = CurrentIndex();
  const int32_t count = page_buffer_->GetKeyCount();
  int32_t position = int32_t(entry);
  if (position < 1) return false;
  for (;;) {
    if (position >= count) return false;
    ++position;
    ++ordinal;
    if (range_set_ &&
        index.CompareKeys(page_buffer_->GetEntry(position), range_end_key_.data(), index.GetKeySize()) > 0)
      return false;
    if (!bitmap_positioning_ || IsEntryVisible(*page_buffer_, position)) break;
  }
  entry = uint32_t(position);
  return true;
}

bool TDataCursor::StepForwardInCache(std::span<uint8_t>& current) {
  if (!CanStepInCache()) return false;
  uint32_t entry = current_entry_;
  uint32_t ordinal = current_ordinal_;
  uint32_t slot = 0;
  if (IsNaturalOrder()) {
    int32_t next = int32_t(current_slot_);
    if (!visible_.FindNext(next, 1)) return false;
    slot = uint32_t(next);
  } else {
    if (!NextEntryInPage(entry, ordinal)) return false;
    slot = page_buffer_->GetEntryRef(int32_t(entry));
  }
  current = GetRecordBuffer();
  // A filter's routine may write the record it tests: only a range test reads the cache's copy.
  const bool filtered =
      std::any_of(filters_.begin(), filters_.end(), [](const auto& filter) { return filter->Active(); });
  const bool in_place = !has_computed_fields_ && !filtered && current.size() == size_t(record_size_);
  if (in_place) {
    // A plain record of the kept block is tested where it lies and copied once, into the
    // current record (the range test reads no header byte the stamp writes).
    if (const auto image = PlainReadAheadImage(slot, current.size()); !image.empty()) {
      if (!RecheckCurrentRecord(slot, image.first(current.size()))) return false;
      std::memcpy(current.data(), image.data(), current.size());
      StampReadAheadCopy(current, slot);
      current_slot_ = slot;
      current_entry_ = entry;
      current_ordinal_ = ordinal;
      return true;
    }
  }
  // The one the last read-ahead kept in its block (which gives way to a copy the cache holds),
  // else the cache's copy.
  TRecord* record = nullptr;
  if (!ReadAheadRecord(slot, step_image_) && (record = CachedRecordBuffer(slot, true)) == nullptr) return false;
  const std::span<const uint8_t> bytes = record != nullptr ? std::span<const uint8_t>(record->Data()) : step_image_;
  if (in_place && bytes.size() >= size_t(record_size_)) {
    // Nothing to compute: the cached bytes are the record as shown, and are tested in place.
    const std::span<const uint8_t> cached = bytes.first(size_t(record_size_));
    const bool shown = RecheckCurrentRecord(slot, cached);
    if (shown) std::memcpy(current.data(), cached.data(), cached.size());
    ReleaseRecordBuffer(record);
    if (!shown) return false;
  } else {
    // Made aside first: a record the cursor does not show leaves the current one as it was,
    // for the locked step that follows.
    step_record_.assign(record_size_, 0);
    std::memcpy(step_record_.data(), bytes.data(), std::min<size_t>(bytes.size(), step_record_.size()));
    ReleaseRecordBuffer(record);
    ComputeFieldDefaults(step_record_);
    if (!RecheckCurrentRecord(slot, step_record_)) return false;
    std::memcpy(current.data(), step_record_.data(), std::min(current.size(), step_record_.size()));
  }
  current_slot_ = slot;
  current_entry_ = entry;
  current_ordinal_ = ordinal;
  return true;
}

}  // namespace tavrix
