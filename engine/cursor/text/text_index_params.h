// The parameters of a table's full-text index (stop words, space and include characters) as
// the index file keeps them: a stream on a chain of parameter pages (page kind 4) that starts
// at the full-text index's parameter page and follows the pages' next links. Each page holds
// data in its data area (page size - 13 bytes) from offset 0. Integers are little-endian.
//
//   u32  stop-word count
//   per stop word: u32 length, then that many characters (at most the data area)
//   u32  32, then the 32-byte space-character set
//   u32  32, then the 32-byte include-character set
//
// A set is 256 bits, bit c (byte c / 8, bit c mod 8, lowest first) set for a member c.
// No item is split across pages: an item that does not fit the rest of a page (a u32 is one
// item; a length and its bytes are two) starts at offset 0 of the next page of the chain.
#pragma once

#include <array>
#include <cstdint>

#include "engine/cursor/cursor_storage.h"
#include "engine/lib/bit_sets.h"
#include "engine/lib/locale_string_list.h"

namespace tavrix {

inline constexpr uint32_t kCharSetBytes = 32;

std::array<uint8_t, kCharSetBytes> CharSetToBytes(const TCharSet& set);
TCharSet CharSetFromBytes(const uint8_t* bytes);

// Writes the stream from the parameter page on, making that page first when there is none;
// pages are taken from the free list and linked in as the stream needs them, and a longer
// chain left from an earlier write stays linked. Every page written is marked dirty.
void WriteTextParamsStream(TCursorStorage& storage, const TLocaleStringList& stop_words, const TCharSet& space_chars,
                           const TCharSet& include_chars);

// Adds the stored stop words to `stop_words` and reads the two sets; false (nothing read)
// when the table has no parameter page. A broken chain raises 8965.
bool ReadTextParamsStream(TCursorStorage& storage, TLocaleStringList& stop_words, TCharSet& space_chars,
                          TCharSet& include_chars);

}  // namespace tavrix
