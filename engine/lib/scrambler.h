// The engine's own reversible byte scrambler for old table headers and old server
// configuration files. Applying it twice with the same seeds restores the data. It hides
// bytes from a casual look only; it is no cipher.
#pragma once

#include <cstdint>

namespace tavrix {

// Scrambles the first (length mod 65536) bytes of `buffer` in place. A 16-bit counter starts
// at seed_high * 256 + seed_low; each byte is XORed with (counter high byte XOR counter low
// byte), then the low byte counts up and the high byte down, each wrapping within 8 bits.
void ScrambleBuffer(uint8_t* buffer, uint32_t length, uint8_t seed_low, uint8_t seed_high);

}  // namespace tavrix
