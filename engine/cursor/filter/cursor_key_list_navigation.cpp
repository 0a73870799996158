// TDataCursor: navigation through the sorted key list of a very selective filter. The list
// holds the current index's keys of the visible records only, so a move is a step in the
// list and one descent to the key, instead of a walk past every invisible entry between.
// The position taken is the index entry itself (page copy, entry, ordinal), so record
// numbers, bookmarks and keys read the same as after a walk.
#include <algorithm>
#include <cstdint>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

bool TDataCursor::KeyListMode() const {
  return bitmap_positioning_ && !IsNaturalOrder() && !range_set_ && !key_list_.empty() &&
         key_list_index_ == GetCurrentIndex();
}

bool TDataCursor::TryStandOnListEntry(int32_t entry) {
  bool retry = false;
  // A listed key the index lacks means the list is behind the table: built again by the
  // caller's retry, like a refused read.
  if (!PositionOnKey(key_list_[size_t(entry)].data(), retry)) return false;
  key_list_position_ = entry;
  return true;
}

bool TDataCursor::TryKeyListEdge(bool first) {
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return true;
  }
  if (!TryStandOnListEntry(first ? 0 : GetFilteredKeyCount() - 1)) return false;
  bof_ = eof_ = false;
  return true;
}

int32_t TDataCursor::KeyListMoveBase(bool forward) const {
  const int32_t count = GetFilteredKeyCount();
  const uint8_t* current = GetCurrentKey();
  const int32_t length = GetKeySize();
  if (key_list_position_ >= 0 && key_list_position_ < count && current &&
      CompareKeys(key_list_[size_t(key_list_position_)].data(), current, length) == 0)
    return key_list_position_;
  if (!current) return std::min(std::max(key_list_position_, 0), count - 1);
  int32_t position = 0;
  if (SearchFilteredKeyList(current, position)) return position;
  // Between two entries: `position` is the one after the gap.
  return forward ? position - 1 : position;
}

bool TDataCursor::TryKeyListMoveBy(int32_t n) {
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return true;
  }
  const int64_t last = GetFilteredKeyCount() - 1;
  int64_t target = int64_t(KeyListMoveBase(n > 0)) + n;
  bool before = false;
  bool after = false;
  if (target < 0) {
    target = 0;
    before = true;
  } else if (target > last) {
    target = last;
    after = true;
  }
  if (!TryStandOnListEntry(int32_t(target))) return false;
  bof_ = before;
  eof_ = after;
  return true;
}

// The first listed record whose number is n or above (the keys sort as the ordinals do);
// none: the last one, after the end; n below the first: the first, before the beginning.
bool TDataCursor::TryKeyListMoveToRecNo(uint32_t n) {
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return true;
  }
  const int32_t count = GetFilteredKeyCount();
  const auto number = [this] { return current_ordinal_ - range_first_ + 1; };
  int32_t low = 0;
  int32_t high = count;
  int32_t standing = -1;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (!TryStandOnListEntry(middle)) return false;
    standing = middle;
    const uint32_t at = number();
    if (at == n) {
      low = middle;
      break;
    }
    if (at < n)
      low = middle + 1;
    else
      high = middle;
  }
  const bool after = low >= count;
  const int32_t entry = after ? count - 1 : low;
  if (standing != entry && !TryStandOnListEntry(entry)) return false;
  eof_ = after;
  bof_ = !after && entry == 0 && number() > n;
  return true;
}

bool TDataCursor::TryKeyListSeek(const uint8_t* key, bool nearest, bool& found, bool& taken) {
  found = taken = false;
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return true;
  }
  int32_t entry = 0;
  const bool listed = SearchFilteredKeyList(key, entry);
  if (!listed && !nearest) return true;
  // Nothing at or after the key: the last record, after the end.
  const bool after = !listed && entry >= GetFilteredKeyCount();
  if (after) entry = GetFilteredKeyCount() - 1;
  if (!TryStandOnListEntry(entry)) return false;
  bof_ = false;
  eof_ = after;
  found = listed;
  taken = true;
  return true;
}

}  // namespace tavrix
