// Code 128 (ISO/IEC 15417) and EAN 128: the text becomes symbol values 0..105 with a
// start value and the changes between the code sets A, B and C that fixed rules choose
// (no search for the shortest symbol), then the check value (start value plus
// every later value times its index, mod 103), then 11 modules per value and the
// 13-module stop. Start and stop bars are long bars ("2").
//
// The text holds characters 1..126 (validation keeps every other byte away); a byte of
// 127 or above has no pattern and must not reach these functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/core/module_string.h"

namespace morvanix {

inline constexpr uint8_t kCode128Shift = 98;
inline constexpr uint8_t kCode128CodeC = 99;
inline constexpr uint8_t kCode128CodeB = 100;
inline constexpr uint8_t kCode128CodeA = 101;
inline constexpr uint8_t kCode128StartA = 103;
inline constexpr uint8_t kCode128StartB = 104;
inline constexpr uint8_t kCode128StartC = 105;

// The value sequence, beginning with a start value; empty for an empty text.
std::vector<uint8_t> Code128Values(std::string_view text);

// The check value of a value sequence that begins with its start value.
uint8_t Code128CheckValue(const std::vector<uint8_t>& values);

// The 11 modules of a value 0..105 (start values with long bars).
std::string Code128Pattern(uint8_t value);

// Module string with marks 1 (after the start) and 2 (before the check value's end).
TModuleString EncodeCode128(std::string_view text);

}  // namespace morvanix
