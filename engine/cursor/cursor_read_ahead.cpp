// TDataCursor: how many records or BLOB blocks the tables' caches read in one go for the
// cursor, judged by the cursor's order of travel.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/index_tree.h"

namespace tavrix {

int32_t TDataCursor::CollectReadAhead(int32_t count, uint8_t direction) {
  int32_t result = 1;
  if (scanning_slots_) {
    // A pass over every slot reads as far as it may.
    result = count;
  } else if (IsNaturalOrder()) {
    result = CollectSlotReadAhead(count, direction);
  } else if (page_buffer_ && SettleHeldLeaf() && page_buffer_->IsLeaf() && current_entry_ >= 1 &&
             current_entry_ <= page_buffer_->GetKeyCount()) {
    result = std::max(IndexTree().CollectPageReadAhead(*page_buffer_, count, int32_t(current_entry_), direction != kReadBackward), 1);
  }
  ++read_ahead_requests_;
  read_ahead_total_ += result;
  return result;
}

// Counts the visible slots after (before) the current one, stepping over gaps of at most
// count div 4 + 1 clear slots; the current record counts as the first.
int32_t TDataCursor::CollectSlotReadAhead(int32_t count, uint8_t direction) const {
  int32_t result = 1;
  const int32_t last = visible_.GetCount();
  const int32_t gap = count / 4 + 2;
  const bool forward = direction != kReadBackward;
  const int32_t step = forward ? 1 : -1;
  int32_t j = int32_t(current_slot_) + step;
  while (result < count && j >= 1 && j <= last) {
    if (visible_.IsSet(j)) {
      ++result;
      j += step;
      continue;
    }
    int32_t k = j;
    const bool found = forward ? visible_.FindNext(k, 1) && k - j <= gap : visible_.FindPrior(k, 1) && j - k <= gap;
    if (!found) break;
    j = k;
  }
  return result;
}

uint32_t TDataCursor::BlobReadAheadCount(uint32_t count) const {
  return std::max<uint32_t>(std::min(count, GetBlobReadAheadHint()), 1);
}

uint32_t TDataCursor::BlobBlocksNeeded(uint64_t bytes) const {
  const uint64_t size = GetBlobBlockDataSize();
  return size == 0 ? 0 : uint32_t((bytes + size - 1) / size);
}

}  // namespace tavrix
