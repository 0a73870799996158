// Flag sets (32-bit words, one bit per flag) and 256-bit character sets.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

// Bit c is set when character code c is a member.
using TCharSet = std::bitset<256>;

// True when bit (n mod 32) of `set` is 1.
bool IsBitSet(uint32_t set, uint8_t n);

// Sets or clears bit (n mod 32) of `set` in place.
void SetBitFlag(uint32_t& set, uint8_t n, bool on);

// The members 1..255 in code order; code 0 is never listed.
std::string CharSetToString(const TCharSet& set);

// One member per character of `text`.
TCharSet StringToCharSet(std::string_view text);

}  // namespace tavrix
