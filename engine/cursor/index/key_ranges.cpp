/*
 * Turns a condition on the first key field into the lowest and highest key that bound its range.
 * BuildConditionRange starts from the value's key, moves it to the neighbouring key for strict
 * comparisons where it can, and pads the rest through PadKeyLow and PadKeyHigh. The neighbour
 * comes from StepKey, which carries from right to left like an odometer, through the sort order
 * for text data and through plain byte values elsewhere. A descending field reverses both the step
 * and the side of a bound. Keys are changed in place.
 */
#include "engine/cursor/index/key_ranges.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/index/key_padding.h"
#include "engine/expr/expr_tokens.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

bool SameChar(uint32_t locale_id, uint8_t a, uint8_t b) { return CompareLocaleCharEntries(locale_id, a, b) == 0; }

// A data byte of a text field (not its has-value byte).
bool IsTextDataByte(const TIndexDescription& index, int32_t at) {
  const int32_t j = KeyFieldAt(index, at);
  return j >= 0 && index.KeyField(j).Type == FLD_STRING && at > KeyFieldStart(index, j);
}

// The step of NextKeyInOrder (`up`) and PriorKeyInOrder. In index order "up" raises an
// ascending byte and lowers a descending one.
bool StepKey(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t& position, int32_t limit,
             bool up) {
  // `position` comes back at the byte that was changed. Raising the ascending binary key 01 12 FF
  // from position 2 wraps FF to 00, moves to position 1 and ends as 01 13 00. When the carry
  // reaches byte 0 the result is false and the wrapped bytes stay wrapped, so the key is no longer
  // usable as a bound.
  const uint32_t locale = index.GetLocaleID();
  // Bytes past the fields count as ascending.
  const auto raises = [&](int32_t at) { return up != IsDescendingKeyByte(index, at); };
  // Carry over the bytes that are already at the end of their values.
  while (position > 0) {
    uint8_t& byte = key[position];
    const bool text = IsTextDataByte(index, position);
    if (raises(position)) {
      if (text ? !IsHighestCollationChar(locale, order, byte) : byte != 0xFF) break;
      byte = text ? order[0] : 0x00;
    } else {
      if (text ? !IsLowestCollationChar(locale, order, byte) : byte != 0x00) break;
      byte = text ? order[255] : 0xFF;
    }
    --position;
  }
  // The has-value byte of the first field: the values are used up.
  if (position <= 0) return false;
  uint8_t& byte = key[position];
  const bool text = IsTextDataByte(index, position);
  const bool forward = raises(position);
  if (text) {
    const bool at_end = forward ? IsHighestCollationChar(locale, order, byte) : IsLowestCollationChar(locale, order, byte);
    if (!at_end) {
      byte = forward ? NextCollationChar(locale, order, byte) : PriorCollationChar(locale, order, byte);
    } else if (up) {
      PadKeyHigh(index, order, key, limit);
    } else {
      PadKeyLow(index, order, key, limit);
    }
  } else if (forward ? byte == 0xFF : byte == 0x00) {
    std::memset(key, forward ? 0xFF : 0x00, size_t(limit));
  } else {
    byte = uint8_t(forward ? byte + 1 : byte - 1);
  }
  return true;
}

bool StepKeyPast(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t length,
                 uint8_t field_type, bool above) {
  const bool text = field_type == FLD_STRING;
  // A text length is taken to include the has-value byte, so the last byte is at length - 1. Other
  // types pass the data size alone: a 4-byte number ends at byte 4.
  int32_t position = text ? length - 1 : length;
  const int32_t limit = text ? length : length + 1;
  return StepKey(index, order, key, position, limit, above);
}

}  // namespace

// ---- the sort order's characters ----

int32_t CollationIndexOf(const TSortOrder& order, uint8_t c) {
  const auto* at = std::find(order.begin(), order.end(), c);
  // A byte missing from the order is placed at index 0, like its first entry.
  return at == order.end() ? 0 : int32_t(at - order.begin());
}

bool IsLowestCollationChar(uint32_t locale_id, const TSortOrder& order, uint8_t c) {
  return SameChar(locale_id, c, order[0]);
}

bool IsHighestCollationChar(uint32_t locale_id, const TSortOrder& order, uint8_t c) {
  return SameChar(locale_id, c, order[255]);
}

uint8_t PriorCollationChar(uint32_t locale_id, const TSortOrder& order, uint8_t c) {
  // Entries that compare equal to `c` are skipped, because stepping to one would not move the key
  // in the locale's order.
  for (int32_t i = CollationIndexOf(order, c) - 1; i >= 0; --i)
    if (!SameChar(locale_id, order[size_t(i)], c)) return order[size_t(i)];
  return order[0];
}

uint8_t NextCollationChar(uint32_t locale_id, const TSortOrder& order, uint8_t c) {
  for (int32_t i = CollationIndexOf(order, c) + 1; i <= 255; ++i)
    if (!SameChar(locale_id, order[size_t(i)], c)) return order[size_t(i)];
  return order[255];
}

// ---- keys in index order ----

uint8_t KeyByteKind(const TIndexDescription& index, int32_t at) {
  const int32_t j = KeyFieldAt(index, at);
  return j < 0 ? 0 : index.KeyField(j).Type;
}

bool IsDescendingKeyByte(const TIndexDescription& index, int32_t at) {
  const int32_t j = KeyFieldAt(index, at);
  return j >= 0 && index.KeyField(j).Descending;
}

void LowestKey(const TIndexDescription& index, const TSortOrder& order, uint8_t* key) {
  PadKeyLow(index, order, key, 0);
}

void HighestKey(const TIndexDescription& index, const TSortOrder& order, uint8_t* key) {
  PadKeyHigh(index, order, key, 0);
}

bool NextKeyInOrder(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t& position,
                    int32_t limit) {
  return StepKey(index, order, key, position, limit, true);
}

bool PriorKeyInOrder(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t& position,
                     int32_t limit) {
  return StepKey(index, order, key, position, limit, false);
}

bool StepKeyAbove(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t length,
                  uint8_t field_type) {
  return StepKeyPast(index, order, key, length, field_type, true);
}

bool StepKeyBelow(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t length,
                  uint8_t field_type) {
  return StepKeyPast(index, order, key, length, field_type, false);
}

// On entry range.Low holds the key of the condition's value; for the BETWEEN operators Low and
// High hold the two bounds. Both need GetKeySize() bytes. Empty, LowExclusive and HighExclusive
// are set here but not reset, so the caller has to pass them in their initial state.
void BuildConditionRange(const TIndexDescription& index, const TSortOrder& order, const TConditionBounds& condition,
                         TKeyRange& range) {
  uint8_t* low = range.Low.data();
  uint8_t* high = range.High.data();
  const int32_t length = index.GetKeySize();
  const bool text = condition.FieldType == FLD_STRING;
  const bool null_value = condition.NullValue;
  const int32_t compared = condition.PrefixLength > 0 ? condition.PrefixLength + 1 : condition.DataSize;
  // For a 4-byte number without a prefix `compared` is 4 and padding starts at 5; for a text
  // prefix of 3 both are 4. A NULL has only its has-value byte to compare, so padding starts at 1.
  const int32_t pad_from = null_value ? 1 : (condition.PrefixLength == 0 ? condition.DataSize + 1 : compared);
  // Texts of a locale order letters before case: the value's key stays as an exclusive
  // bound instead of a stepped neighbour.
  const bool exclusive_bound = text && index.GetLocaleID() != 0;
  uint8_t op = condition.Operator;
  if (!text && null_value && (op == OP_GREATER_EQUAL || op == OP_LESS_EQUAL)) op = OP_EQUAL;
  const bool descending = index.KeyFieldCount() > 0 && index.KeyField(0).Descending;
  // This test and the mirror table rely on the operator codes running OP_GREATER, OP_LESS,
  // OP_GREATER_EQUAL, OP_LESS_EQUAL without a gap.
  if (op >= OP_GREATER && op <= OP_LESS_EQUAL) {
    // From here on `op` speaks of index order: in a descending field the values above 5 have keys
    // before that of 5.
    if (descending) {
      static constexpr uint8_t kMirror[] = {OP_LESS, OP_GREATER, OP_LESS_EQUAL, OP_GREATER_EQUAL};
      op = kMirror[op - OP_GREATER];
    }
    // No key of a value lies beyond the value. A range that keeps its NULL keys is then those
    // keys alone when they lie on that side (below the values ascending, above descending).
    bool nulls_only = false;
    const auto beyond_values = [&](bool nulls_on_this_side) {
      if (nulls_on_this_side && (condition.NullInclusive || text))
        nulls_only = true;
      else
        range.Empty = true;
    };
    // Ascending NULL keys sort before the values, so "above NULL" begins at has-value byte 1.
    if (op == OP_GREATER) {
      if (null_value && !descending)
        low[0] = 1;
      else if (exclusive_bound && !null_value)
        range.LowExclusive = pad_from;
      else if (!null_value && !StepKeyAbove(index, order, low, compared, condition.FieldType))
        beyond_values(descending);
    } else if (op == OP_LESS) {
      if (null_value && descending)
        low[0] = 1;
      else if (exclusive_bound && !null_value)
        range.HighExclusive = pad_from;
      else if (!null_value && !StepKeyBelow(index, order, low, compared, condition.FieldType))
        beyond_values(!descending);
    }
    // Either kind of bound was prepared in Low. An upper bound has to be copied to High before Low
    // is overwritten with the lowest key.
    if (op == OP_LESS || op == OP_LESS_EQUAL) {
      std::memcpy(high, low, size_t(length));
      LowestKey(index, order, low);
    } else {
      HighestKey(index, order, high);
    }
    // Has-value byte 0 with the lowest and highest rest spans the NULL keys and nothing else.
    if (nulls_only) {
      low[0] = high[0] = 0;
      PadKeyLow(index, order, low, 1);
      PadKeyHigh(index, order, high, 1);
    }
    const bool excludes_null = op == OP_GREATER || op == OP_LESS || !null_value;
    // Only keys with a value: the edges of the values in either direction.
    if (!condition.NullInclusive && !text && excludes_null) low[0] = high[0] = 1;
  } else if (op == OP_EQUAL || op == OP_NOT_EQUAL) {
    // Both ends start as one key, and the padding below spreads them over the keys that share the
    // compared bytes. OP_NOT_EQUAL with a value yields this same range; with NULL it covers the
    // keys that have a value.
    std::memcpy(high, low, size_t(length));
    if (op == OP_NOT_EQUAL && null_value) low[0] = high[0] = 1;
  } else if ((op == OP_BETWEEN || op == OP_NOT_BETWEEN) && descending) {
    // The larger value sorts first in a descending field. The swap may exchange buffers instead of
    // bytes, so both pointers are fetched again.
    std::swap(range.Low, range.High);
    low = range.Low.data();
    high = range.High.data();
  }
  // Ascending x > 5 now has the key of 6 in Low and x < 5 that of 4 in High; padding extends each
  // bound over the later fields and the suffix.
  PadKeyLow(index, order, low, pad_from);
  PadKeyHigh(index, order, high, pad_from);
  // Crossed bounds, as from BETWEEN 9 AND 5, leave no key between them.
  if (index.CompareKeys(low, high, length) > 0) range.Empty = true;
}

}  // namespace tavrix
