/*
 * Converts between flag or character sets and their members, using plain bit operations without
 * shared state.
 */
#include "engine/lib/bit_sets.h"

namespace tavrix {

bool IsBitSet(uint32_t set, uint8_t n) { return ((set >> (n % 32)) & 1u) != 0; }

void SetBitFlag(uint32_t& set, uint8_t n, bool on) {
  const uint32_t mask = 1u << (n % 32);
  if (on) {
    set |= mask;
  } else {
    set &= ~mask;
  }
}

std::string CharSetToString(const TCharSet& set) {
  std::string text;
  for (int c = 1; c < 256; ++c) {
    if (set.test(c)) text.push_back(static_cast<char>(c));
  }
  return text;
}

TCharSet StringToCharSet(std::string_view text) {
  TCharSet set;
  // The cast keeps codes above 127 from becoming negative where char is signed, which would index
  // outside the set.
  for (char c : text) set.set(static_cast<uint8_t>(c));
  return set;
}

}  // namespace tavrix
