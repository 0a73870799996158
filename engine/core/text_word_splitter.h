// The full-text word splitter: a text cut into words by a table of character classes made
// once from the space and include character sets.
//
// A space character ends the word; an include character is appended (up to 60, the rest of a
// long word dropped); any other character is dropped without ending the word, so "don't" gives
// "dont". With wildcards allowed '*' is part of the word.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/lib/bit_sets.h"

namespace tavrix {

inline constexpr size_t kMaxTextIndexWordLength = 60;

class TTextWordSplitter {
 public:
  TTextWordSplitter(const TCharSet& space_chars, const TCharSet& include_chars, bool allow_wildcard) {
    for (size_t c = 0; c < classes_.size(); ++c)
      classes_[c] = space_chars.test(c) ? kSpace : (include_chars.test(c) ? kInclude : kDropped);
    if (allow_wildcard) classes_['*'] = kInclude;
  }

  // Calls visit(word, position of its first character) for each word, in the text's order;
  // the word's bytes are valid for the call only.
  template <typename Visit>
  void Split(std::string_view text, Visit&& visit) const {
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
      if (Kind(text[i]) != kInclude) {
        ++i;
        continue;
      }
      // A word of include characters alone, ended by a space or the text's end, is handed on
      // where it stands; one with dropped characters or past the longest is gathered.
      const size_t start = i;
      while (++i < size && Kind(text[i]) == kInclude) {
      }
      if ((i == size || Kind(text[i]) == kSpace) && i - start <= kMaxTextIndexWordLength) {
        visit(std::string_view(text.data() + start, i - start), int32_t(start));
        continue;
      }
      char word[kMaxTextIndexWordLength];
      size_t length = std::min(i - start, kMaxTextIndexWordLength);
      std::memcpy(word, text.data() + start, length);
      for (; i < size; ++i) {
        const uint8_t kind = Kind(text[i]);
        if (kind == kSpace) break;
        if (kind == kInclude && length < kMaxTextIndexWordLength) word[length++] = text[i];
      }
      visit(std::string_view(word, length), int32_t(start));
    }
  }

 private:
  static constexpr uint8_t kDropped = 0, kSpace = 1, kInclude = 2;
  uint8_t Kind(char c) const { return classes_[uint8_t(c)]; }
  std::array<uint8_t, 256> classes_{};
};

}  // namespace tavrix
