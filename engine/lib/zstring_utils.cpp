/*
 * Trims, cuts, repeats, searches and replaces in zero-terminated texts, writing into memory the
 * caller has sized. No function checks the room at its destination, so the terminator must be
 * counted in. ReplacedLength and ReplaceAllChars scan for matches in the same left-to-right,
 * non-overlapping way, so the first gives the size that the second fills.
 */
#include "engine/lib/zstring_utils.h"

#include <cstring>

namespace tavrix {

void TrimLeadingChar(char* buffer, char c) {
  size_t skip = 0;
  while (buffer[skip] != '\0' && buffer[skip] == c) ++skip;
  // The ranges overlap, hence memmove, and the + 1 carries the terminator along: trimming 'x' from
  // "xxab" moves 3 bytes.
  if (skip > 0) std::memmove(buffer, buffer + skip, std::strlen(buffer + skip) + 1);
}

void TrimTrailingChar(char* buffer, char c) {
  size_t length = std::strlen(buffer);
  while (length > 0 && buffer[length - 1] == c) --length;
  buffer[length] = '\0';
}

void TrimCharBoth(char* buffer, char c) {
  TrimLeadingChar(buffer, c);
  TrimTrailingChar(buffer, c);
}

void LeftChars(const char* source, int n, char* destination) {
  size_t count = 0;
  // strnlen reads at most n bytes, and the test above keeps a negative n from turning into a huge
  // size.
  if (n > 0) count = strnlen(source, static_cast<size_t>(n));
  std::memmove(destination, source, count);
  destination[count] = '\0';
}

void RightChars(const char* source, int n, char* destination) {
  const size_t length = std::strlen(source);
  size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  if (count > length) count = length;
  // For "abcd" and n = 2 the copy starts at offset 2; memmove allows cutting a text within its own
  // buffer.
  std::memmove(destination, source + (length - count), count);
  destination[count] = '\0';
}

void RepeatChars(const char* source, int n, char* destination) {
  const size_t length = std::strlen(source);
  const int copies = n < 1 ? 1 : n;
  // The destination needs copies * length + 1 bytes and must not overlap the source.
  for (int i = 0; i < copies; ++i) std::memcpy(destination + i * length, source, length);
  destination[copies * length] = '\0';
}

int PosOf(const char* sub, const char* text) {
  // strstr finds an empty text at the very start, which would come out as position 1.
  if (*sub == '\0') return 0;
  const char* at = std::strstr(text, sub);
  return at == nullptr ? 0 : static_cast<int>(at - text) + 1;
}

int OccurrenceCount(const char* sub, const char* text) {
  const size_t step = std::strlen(sub);
  // An empty `sub` would match without moving the scan on, and the loop would not end.
  if (step == 0) return 0;
  int count = 0;
  // Going on behind the whole match counts "aa" in "aaa" once and in "aaaa" twice.
  for (const char* at = std::strstr(text, sub); at != nullptr; at = std::strstr(at + step, sub)) {
    ++count;
  }
  return count;
}

int64_t ReplacedLength(const char* search, const char* replacement, const char* text) {
  const auto length = static_cast<int64_t>(std::strlen(text));
  const int count = OccurrenceCount(search, text);
  if (count == 0) return length;
  // In 64 bits: many long replacements can outgrow an int.
  return length + int64_t{count} * (static_cast<int64_t>(std::strlen(replacement)) -
                                    static_cast<int64_t>(std::strlen(search)));
}

void ReplaceAllChars(const char* search, const char* replacement, const char* source,
                     char* destination) {
  const size_t search_length = std::strlen(search);
  const size_t replacement_length = std::strlen(replacement);
  if (search_length == 0 || std::strcmp(search, replacement) == 0) {
    std::memmove(destination, source, std::strlen(source) + 1);
    return;
  }
  char* out = destination;
  const char* rest = source;
  // The search runs on the source, not the output, so inserted text is not matched again: "a" to
  // "aa" turns "aba" into "aabaa".
  for (const char* at = std::strstr(rest, search); at != nullptr; at = std::strstr(rest, search)) {
    std::memcpy(out, rest, at - rest);
    out += at - rest;
    std::memcpy(out, replacement, replacement_length);
    out += replacement_length;
    rest = at + search_length;
  }
  const size_t tail = std::strlen(rest);
  std::memcpy(out, rest, tail);
  out[tail] = '\0';
}

}  // namespace tavrix
