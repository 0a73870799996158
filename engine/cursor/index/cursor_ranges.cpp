// TDataCursor: restricting the cursor to a range of keys of its current index.
#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/key_padding.h"

namespace tavrix {

void TDataCursor::SetRange(bool key_given, const uint8_t* start, int32_t start_field_count, const uint8_t* end,
                           int32_t end_field_count) {
  UnderReadPreparation([&] {
    if (IsNaturalOrder()) return;
    const TIndexDescription& index = CurrentIndex();
    const int32_t fields = index.KeyFieldCount();
    // Yields one full-size key buffer, zeroed first; `high` picks which way the unspecified part
    // is padded.
    const auto bound = [&](const uint8_t* from, int32_t field_count, bool high) {
      std::vector<uint8_t> key(kKeyBufferSize, 0);
      if (!from) {
        // No bound: open at that end.
        if (high)
          PadKeyHigh(index, GetSortOrder(), key.data(), 0);
        else
          PadKeyLow(index, GetSortOrder(), key.data(), 0);
        return key;
      }
      // With `key_given`, `from` holds a finished key of GetKeySize() bytes; otherwise it is a
      // whole record whose key is built here.
      if (key_given)
        std::memcpy(key.data(), from, GetKeySize());
      else
        BuildKey(std::span<const uint8_t>(from, GetRecordSize()), key.data());
      // With three key fields and a count of 2, the third is padded low in the start key and high
      // in the end key, so keys sharing the first two fall inside. In a unique index, a count of 0
      // or 3 leaves the key exact; a non-unique one is still padded after its last field.
      if ((field_count > 0 && field_count < fields) || !index.Unique()) {
        if (field_count <= 0 || field_count > fields) field_count = fields;
        const int32_t length = PartialKeyLength(index, field_count, 0);
        if (high)
          PadKeyHigh(index, GetSortOrder(), key.data(), length);
        else
          PadKeyLow(index, GetSortOrder(), key.data(), length);
      }
      return key;
    };
    // Each temporary key buffer lives until its call returns.
    SetRangeStartKey(bound(start, start_field_count, false).data());
    SetRangeEndKey(bound(end, end_field_count, true).data());
    MarkRangeSet();
    RecalcRangeAndFilters();
    ResyncPosition();
  });
}

void TDataCursor::ResetRange() {
  UnderReadPreparation([&] {
    ClearRange();
    RecalcRangeAndFilters();
    ResyncPosition();
  });
}

}  // namespace tavrix
