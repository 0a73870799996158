// Partial search keys: the compared length of a key cut after some fields (and the first bytes
// of the next text), and the padding that turns the rest of a key into the lowest or highest
// value in index order, so that a padded key sorts before (after) every key that shares the
// compared part.
#pragma once

#include <cstdint>

#include "engine/cursor/index/index_keys.h"
#include "engine/lib/locale_list.h"

namespace tavrix {

// Bytes of the first `field_count` key fields (each its key width + 1), plus, when
// `partial_length` > 0, the next field's has-value byte and its first `partial_length` bytes
// (at most the field's width).
int32_t PartialKeyLength(const TIndexDescription& index, int32_t field_count, int32_t partial_length);

// The key field whose part (has-value byte and data) holds byte `at`; -1 past the fields.
int32_t KeyFieldAt(const TIndexDescription& index, int32_t at);
// Where key field `j` (0-based) starts: its has-value byte.
int32_t KeyFieldStart(const TIndexDescription& index, int32_t j);

// Fills bytes `from` .. key length - 1 with what sorts first (last) there: per field part,
// ascending text data the order's first (last) character, descending text data its last
// (first), other bytes of an ascending part 0x00 (0xFF), of a descending part 0xFF (0x00);
// bytes after the fields (the RecordID suffix) 0x00 (0xFF).
void PadKeyLow(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t from);
void PadKeyHigh(const TIndexDescription& index, const TSortOrder& order, uint8_t* key, int32_t from);

}  // namespace tavrix
