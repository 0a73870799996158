// The full-text word splitter: a text cut into words by a table of character classes made
// once from the space and include character sets.
//
// A space character ends the word; an include character is appended (up to 60, the rest of a
// long word dropped); any other character is dropped without ending the word, so "don't" gives
// "dont". With wildcards allowed '*' is part of the word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
    char word[kMaxTextIndexWordLength];
    size_t length = 0;
    int32_t position = -1;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t kind = classes_[uint8_t(text[i])];
      if (kind == kInclude) {
        if (length < kMaxTextIndexWordLength) {
          if (length == 0) position = int32_t(i);
          word[length++] = text[i];
        }
      } else if (kind == kSpace && length > 0) {
        visit(std::string_view(word, length), position);
        length = 0;
      }
    }
    if (length > 0) visit(std::string_view(word, length), position);
  }

 private:
  static constexpr uint8_t kDropped = 0, kSpace = 1, kInclude = 2;
  std::array<uint8_t, 256> classes_{};
};

}  // namespace tavrix
