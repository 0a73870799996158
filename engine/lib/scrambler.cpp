/*
 * XORs a buffer in place with a byte stream fixed by the two seeds and each byte's position.
 */
#include "engine/lib/scrambler.h"

namespace tavrix {

void ScrambleBuffer(uint8_t* buffer, uint32_t length, uint8_t seed_low, uint8_t seed_high) {
  // A length of 65536 gives 0 and changes nothing.
  const uint32_t count = length & 0xFFFFu;
  uint8_t low = seed_low;
  uint8_t high = seed_high;
  for (uint32_t i = 0; i < count; ++i) {
    buffer[i] ^= static_cast<uint8_t>(high ^ low);
    ++low;
    --high;
  }
}

}  // namespace tavrix
