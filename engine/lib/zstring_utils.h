// Routines on zero-terminated byte buffers, used by the SQL string functions. The caller owns
// every buffer and sizes the destination (ReplacedLength tells how much a replace needs).
// An empty search text never occurs: it counts 0 times and replaces nothing.
#pragma once

#include <cstdint>

namespace tavrix {

// Removes all leading / all trailing / leading then trailing `c`, in place.
void TrimLeadingChar(char* buffer, char c);
void TrimTrailingChar(char* buffer, char c);
void TrimCharBoth(char* buffer, char c);

// The first n bytes of `source` (fewer when it is shorter); n <= 0 gives an empty text.
void LeftChars(const char* source, int n, char* destination);

// The last n bytes of `source`; n beyond the text length gives the whole text.
void RightChars(const char* source, int n, char* destination);

// n copies of `source`; a count below 1 still writes one copy.
void RepeatChars(const char* source, int n, char* destination);

// 1-based position of the first occurrence of `sub` in `text`, 0 when absent.
int PosOf(const char* sub, const char* text);

// Non-overlapping occurrences of `sub`, scanning on after each match.
int OccurrenceCount(const char* sub, const char* text);

// Length of `text` after every occurrence of `search` is replaced by `replacement`.
int64_t ReplacedLength(const char* search, const char* replacement, const char* text);

// Copies `source` to `destination` with every non-overlapping occurrence of `search`
// replaced, scanning left to right. `destination` needs ReplacedLength + 1 bytes and must
// not overlap `source`.
void ReplaceAllChars(const char* search, const char* replacement, const char* source,
                     char* destination);

}  // namespace tavrix
