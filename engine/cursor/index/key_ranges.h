// Key ranges of a condition on an index's first key field: the lowest and highest keys, the
// neighbours of a key in index order (stepped byte by byte through the locale's sort order),
// and the low and high keys that select the records of a comparison.
//
// Positions are 0-based key bytes: a key field's part is its has-value byte and its data. A
// text part of a table with a locale does not order byte by byte (letters first, then case,
// and some characters are ignored), so no key is stepped there: such a range keeps the
// value's key as an exclusive bound that the walk compares over the field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/index/index_keys.h"
#include "engine/lib/locale_list.h"

namespace tavrix {

// ---- the sort order's characters ----
// The first position holding `c`; 0 when none does.
int32_t CollationIndexOf(const TSortOrder& order, uint8_t c);
// `c` compares equal (the locale's character comparison) to the order's first / last character.
bool IsLowestCollationChar(uint32_t locale_id, const TSortOrder& order, uint8_t c);
bool IsHighestCollationChar(uint32_t locale_id, const TSortOrder& order, uint8_t c);
// The nearest character before / after `c` in the order that does not compare equal to it;
// the order's first / last character when there is none.
uint8_t PriorCollationChar(uint32_t locale_id, const TSortOrder& order, uint8_t c);
uint8_t NextCollationChar(uint32_t locale_id, const TSortOrder& order, uint8_t c);

// ---- keys in index order ----
// The type (FLD_...) of the key field whose part holds byte `at`; 0 past the fields.
uint8_t KeyByteKind(const TIndexDescription& index, int32_t at);
bool IsDescendingKeyByte(const TIndexDescription& index, int32_t at);
// The lowest / highest possible key of the index (GetKeySize() bytes).
void LowestKey(const TIndexDescription& index, const TSortOrder& order, uint8_t* key);
void HighestKey(const TIndexDescription& index, const TSortOrder& order, uint8_t* key);
// The key's successor / predecessor in index order over its first `limit` bytes, stepping
// at `position` and carrying towards the key's start. False when the carry reached the
// has-value byte of the first field: no key of a value lies beyond.
bool NextKeyInOrder(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t& position,
                    int32_t limit);
bool PriorKeyInOrder(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t& position,
                     int32_t limit);
// Moves `key` (a copy of a value key) to the first key above / below it, comparing `length`
// bytes of the value (the compared part). False when there is none.
bool StepKeyAbove(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t length,
                  uint8_t field_type);
bool StepKeyBelow(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t length,
                  uint8_t field_type);

// The keys between Low and High (both inclusive, index order). An exclusive bound leaves out
// the keys that compare equal to it over its first `...Exclusive` bytes (0: none left out).
struct TKeyRange {
  std::vector<uint8_t> Low = std::vector<uint8_t>(kKeyBufferSize, 0);
  std::vector<uint8_t> High = std::vector<uint8_t>(kKeyBufferSize, 0);
  int32_t LowExclusive = 0;
  int32_t HighExclusive = 0;
  bool Empty = false;
  // When set, only the keys it accepts (a text prefix tested as the evaluator tests it).
  std::function<bool(const uint8_t* key)> Accept;
  // Bytes that Accept takes every key whose data (past its has-value byte) begins with: a walk
  // tests them itself before calling it. Empty when Accept has no such bytes (an intersection).
  std::string AcceptedStart;
};

// What a condition on the index's first key field needs.
struct TConditionBounds {
  uint8_t Operator = 0;      // OP_EQUAL .. OP_LESS_EQUAL, OP_BETWEEN
  uint8_t FieldType = 0;     // FLD_...
  bool NullInclusive = false;  // < and > ranges keep the NULL keys of non-text fields
  bool NullValue = false;
  int32_t PrefixLength = 0;  // a text prefix's characters; 0 for a whole value
  int32_t DataSize = 0;      // the field's key bytes after its has-value byte
};

// The range of the condition. On entry `range.Low` holds the value's key (BETWEEN: Low the
// low bound's key, High the high bound's); the keys are padded past the compared part.
void BuildConditionRange(const TIndexDescription& index, const TSortOrder& order, const TConditionBounds& condition,
                         TKeyRange& range);

}  // namespace tavrix
