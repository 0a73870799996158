/*
 * Draws Code 93 symbols by way of numeric values rather than characters, since the four shifts,
 * which a check value can also equal, have no text character. Code93Values expands the text,
 * EncodeCode93 appends the two check values, and Code93Pattern turns each value into nine modules.
 * Each pattern begins with a bar and ends with a space, so no gap is needed between them.
 */
#include "barcode/oned/code93_encoder.h"

#include <array>
#include <cstdint>

#include "barcode/oned/element_widths.h"

namespace morvanix {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
constexpr int kShiftDollar = 43, kShiftPercent = 44, kShiftSlash = 45, kShiftPlus = 46, kStartStop = 47;

// Nine modules per value, bit 8 first, 1 = bar (the Code 93 standard's table).
constexpr std::array<uint16_t, 48> kModules = {
    0x114, 0x148, 0x144, 0x142, 0x128, 0x124, 0x122, 0x150, 0x112, 0x10A,  // 0-9
    0x1A8, 0x1A4, 0x1A2, 0x194, 0x192, 0x18A, 0x168, 0x164, 0x162, 0x134,  // A-J
    0x11A, 0x158, 0x14C, 0x146, 0x12C, 0x116, 0x1B4, 0x1B2, 0x1AC, 0x1A6,  // K-T
    0x196, 0x19A, 0x16C, 0x166, 0x136, 0x13A, 0x12E, 0x1D4, 0x1D2, 0x1CA,  // U-Z - . blank $
    0x16E, 0x176, 0x1AE, 0x126, 0x1DA, 0x1D6, 0x132, 0x15E};               // / + % ($) (%) (/) (+) *

int Value(char c) { return static_cast<int>(kAlphabet.find(c)); }

}  // namespace

std::vector<int> Code93Values(std::string_view text) {
  std::vector<int> values;
  for (char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    auto pair = [&values](int shift, int letter) {
      values.push_back(shift);
      values.push_back(Value(static_cast<char>(letter)));
    };
    // The 43 characters, "$", "/", "+" and "%" among them, are taken first, because the shifts
    // have values of their own; the ranges below meet only what is left.
    if (c < 128 && c != '*' && kAlphabet.find(ch) != std::string_view::npos) values.push_back(Value(ch));
    else if (c == 0) pair(kShiftPercent, 'U');
    else if (c <= 26) pair(kShiftDollar, 'A' + c - 1);
    else if (c <= 31) pair(kShiftPercent, 'A' + c - 27);
    else if (c <= 47) pair(kShiftSlash, 'A' + c - 33);  // ! " # & ' ( ) * ,
    else if (c == ':') pair(kShiftSlash, 'Z');
    else if (c <= 63) pair(kShiftPercent, 'F' + c - 59);
    else if (c == '@') pair(kShiftPercent, 'V');
    else if (c <= 95) pair(kShiftPercent, 'K' + c - 91);
    else if (c == '`') pair(kShiftPercent, 'W');
    else if (c <= 'z') pair(kShiftPlus, 'A' + c - 'a');
    else if (c <= 127) pair(kShiftPercent, 'P' + c - 123);
  }
  return values;
}

int Code93CheckValue(const std::vector<int>& values, int maxWeight) {
  int sum = 0;
  int weight = 0;
  for (size_t i = values.size(); i-- > 0;) {
    // Starting from 0 makes the last value weigh 1; after maxWeight the remainder is 0 and the
    // weight returns to 1.
    weight = weight % maxWeight + 1;
    sum += weight * values[i];
  }
  return sum % 47;
}

std::string Code93Pattern(int value) {
  if (value < 0 || value > kStartStop) return "";
  std::string modules;
  for (int b = 8; b >= 0; --b) modules += (kModules[value] >> b) & 1 ? '1' : '0';
  return modules;
}

TModuleString EncodeCode93(std::string_view text) {
  TModuleString out;
  out.Append(WithLongBars(Code93Pattern(kStartStop)));
  out.Marks[cmLeftStart] = 10;
  std::vector<int> values = Code93Values(text);
  values.push_back(Code93CheckValue(values, 20));
  // Covers the first check value as well: "A" is 10, its first check value is 10, and the second
  // is 1 * 10 + 2 * 10 = 30.
  values.push_back(Code93CheckValue(values, 15));
  for (int value : values) out.Append(Code93Pattern(value));
  out.Marks[cmLeftEnd] = out.Length() - 1;
  // The added bar closes the final space of the stop pattern, which would otherwise have no edge.
  out.Append(WithLongBars(Code93Pattern(kStartStop) + "1"));
  return out;
}

}  // namespace morvanix
