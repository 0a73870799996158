/*
 * Builds a PostNet symbol by collecting the frame, digit and check bars as bits and then writing
 * two modules for each.
 */
#include "barcode/oned/postnet_encoder.h"

#include <array>
#include <string>

namespace morvanix {
namespace {

constexpr std::array<const char*, 10> kBars = {"11000", "00011", "00101", "00110", "01001",
                                               "01010", "01100", "10001", "10010", "10100"};

}  // namespace

char PostNetCheckDigit(std::string_view digits) {
  int sum = 0;
  for (char c : digits) sum += c - '0';
  // The outer mod turns 10 into 0 when the sum is a multiple of ten; "12345" sums to 15 and gives
  // 5.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

TModuleString EncodePostNet(std::string_view digits) {
  std::string bits = "1";
  for (char c : std::string(digits) + PostNetCheckDigit(digits)) {
    if (c < '0' || c > '9') return TModuleString{};
    bits += kBars[c - '0'];
  }
  bits += "1";
  TModuleString out;
  for (char bit : bits) out.Append(bit == '1' ? "10" : "M0");
  // Five digits give 32 bars and so 63 modules.
  out.Modules.pop_back();
  return out;
}

}  // namespace morvanix
