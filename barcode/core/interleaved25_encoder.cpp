/*
 * Turns digit pairs into one growing module string, taking each pair's bar widths from its first
 * digit and its space widths from its second.
 */
#include "barcode/core/interleaved25_encoder.h"

#include <array>

namespace morvanix {
namespace {

// Five elements per digit, "1" = wide.
constexpr std::array<const char*, 10> kElements = {"00110", "10001", "01001", "11000", "00101",
                                                   "10100", "01100", "00011", "10010", "01010"};

const char* Elements(char digit) {
  const int d = digit - '0';
  return d >= 0 && d <= 9 ? kElements[d] : kElements[0];
}

}  // namespace

TModuleString EncodeInterleaved25(std::string_view digits) {
  TModuleString out;
  out.Append(std::string(10, ' ') + "1010");
  out.Marks[cmLeftStart] = 15;
  // The pair "01" gives 100 10 110 110 100: 14 modules, as for every pair of digits, because each
  // digit has two wide elements out of five.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    const char* bars = Elements(digits[i]);
    const char* spaces = Elements(digits[i + 1]);
    for (int e = 0; e < 5; ++e) {
      out.Append(bars[e] == '1' ? "11" : "1");
      out.Append(spaces[e] == '1' ? "00" : "0");
    }
  }
  out.Marks[cmLeftEnd] = out.Length() - 1;
  out.Append("1101" + std::string(10, ' '));
  return out;
}

}  // namespace morvanix
