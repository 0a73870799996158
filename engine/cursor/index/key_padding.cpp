/*
 * Treats a key as a row of field parts, each one has-value byte followed by KeyWidth data bytes,
 * with the bytes beyond the last part as a suffix. KeyFieldStart and KeyFieldAt turn field numbers
 * into offsets and back, and PartialKeyLength gives an offset at which padding can begin. Nothing
 * is kept between calls: the padding writes into the caller's buffer, which must hold GetKeySize()
 * bytes.
 */
#include "engine/cursor/index/key_padding.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

void PadKey(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t from, bool high) {
  const int32_t length = index.GetKeySize();
  if (from >= length) return;
  from = std::max(from, 0);
  int32_t start = 0;
  for (int32_t j = 0; j < index.KeyFieldCount() && start < length; ++j) {
    const TKeyField& field = index.KeyField(j);
    const int32_t end = std::min(start + field.KeyWidth + 1, length);
    // Lowest in index order: ascending low values, descending high ones (and the reverse).
    const bool low_values = high == field.Descending;
    const bool text = field.Type == FLD_STRING;
    // A part that ends before `from` gets no pass at all, so the compared bytes stay as they are.
    for (int32_t at = std::max(from, start); at < end; ++at) {
      if (text && at > start)
        key[at] = low_values ? order[0] : order[255];
      else
        key[at] = low_values ? 0x00 : 0xFF;
    }
    start = end;
  }
  // When `from` lies inside the suffix, the suffix bytes before it must survive the fill.
  if (start < from) start = from;
  if (start < length) std::memset(key + start, high ? 0xFF : 0x00, size_t(length - start));
}

}  // namespace

int32_t PartialKeyLength(const TIndexDescription& index, int32_t field_count, int32_t partial_length) {
  const int32_t count = std::clamp<int32_t>(field_count, 0, index.KeyFieldCount());
  int32_t length = KeyFieldStart(index, count);
  // With widths 4 and 10, one whole field and 3 bytes of the next give 5 + 3 + 1 = 9.
  if (partial_length > 0 && count < index.KeyFieldCount())
    length += std::min(partial_length, index.KeyField(count).KeyWidth) + 1;
  return std::min<int32_t>(length, index.GetKeySize());
}

int32_t KeyFieldStart(const TIndexDescription& index, int32_t j) {
  int32_t start = 0;
  for (int32_t i = 0; i < j && i < index.KeyFieldCount(); ++i) start += index.KeyField(i).KeyWidth + 1;
  return start;
}

int32_t KeyFieldAt(const TIndexDescription& index, int32_t at) {
  int32_t start = 0;
  for (int32_t j = 0; j < index.KeyFieldCount(); ++j) {
    start += index.KeyField(j).KeyWidth + 1;
    if (at < start) return j;
  }
  return -1;
}

void PadKeyLow(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t from) {
  PadKey(index, order, key, from, false);
}

void PadKeyHigh(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t from) {
  PadKey(index, order, key, from, true);
}

}  // namespace tavrix
