/*
 * Reduces a text and a prefix to lists of letter weights and compares the lists position by
 * position, so a byte that weighs as two letters can match two bytes of the other side.
 */
#include "engine/lib/collation_prefix.h"

#include <cstring>
#include <vector>

#include "engine/lib/collation.h"
#include "engine/lib/collation_weights.h"

namespace tavrix {

namespace {

std::string_view UpToZero(std::string_view s) {
  if (s.empty()) return s;
  const auto* zero = static_cast<const char*>(std::memchr(s.data(), 0, s.size()));
  return zero ? s.substr(0, size_t(zero - s.data())) : s;
}

std::vector<uint8_t> Letters(uint32_t locale_id, std::string_view text) {
  std::vector<uint8_t> letters;
  letters.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (locale_id != kTurkishLocaleId) {
      letters.push_back(byte);
      continue;
    }
    const TByteWeights& w = kTurkishWeights[byte];
    for (int i = 0; i < w.Count; ++i) letters.push_back(w.Primary[i]);
  }
  return letters;
}

}  // namespace

int CompareLetterPrefix(uint32_t locale_id, std::string_view text, std::string_view prefix) {
  const std::vector<uint8_t> t = Letters(locale_id, UpToZero(text));
  const std::vector<uint8_t> p = Letters(locale_id, UpToZero(prefix));
  // An empty prefix skips the loop and matches.
  for (size_t i = 0; i < p.size(); ++i) {
    // A text that runs out first is itself a shorter prefix and sorts before: "a" against "ab"
    // gives -1.
    if (i == t.size()) return -1;
    if (t[i] != p[i]) return t[i] < p[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace tavrix
