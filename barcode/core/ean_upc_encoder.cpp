// Symbol layouts, in modules ("2" = long guard bar, digits 7 modules each):
//   EAN-13  "202" | digits 2-7 in set A or B by digit 1 | "02020" | digits 8-13 in set C | "202"  = 95
//   EAN-8   "202" | digits 1-4 in set A                 | "02020" | digits 5-8 in set C  | "202"  = 67
//   UPC-A   as EAN-13 with digits 1-6 in set A; the bars of digits 1 and 12 are long bars    = 95
//   UPC-E   "202" | digits 2-7 in set A or B by check digit and number system | "020202"    = 51
//   add-on  nine spaces, "X", "1011", then the digits in set A or B separated by "01"
//           (2 digits: 4 + 7 + 2 + 7 modules after the "X"; 5 digits: 4 + 5 x 7 + 4 x 2)
#include "barcode/core/ean_upc_encoder.h"

#include <array>
#include <string>

#include "barcode/core/interleaved25_encoder.h"

namespace morvanix {
namespace {

// Digit patterns of ISO/IEC 15420, seven modules each: set A (odd parity, L), set B
// (even parity, G) and set C (right-hand, R).
constexpr std::array<const char*, 10> kSetA = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                               "0110001", "0101111", "0111011", "0110111", "0001011"};
constexpr std::array<const char*, 10> kSetB = {"0100111", "0110011", "0011011", "0100001", "0011101",
                                               "0111001", "0000101", "0010001", "0001001", "0010111"};
constexpr std::array<const char*, 10> kSetC = {"1110010", "1100110", "1101100", "1000010", "1011100",
                                               "1001110", "1010000", "1000100", "1001000", "1110100"};

// Parities of EAN-13 digits 2-7 by the first digit.
constexpr std::array<const char*, 10> kEan13Parity = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                                      "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
// Parities of the six UPC-E digits by the check digit, number system 0 ("O" set A,
// "E" set B); number system 1 is its inverse.
constexpr std::array<const char*, 10> kUpcEParity = {"EEEOOO", "EEOEOO", "EEOOEO", "EEOOOE", "EOEEOO",
                                                     "EOOEEO", "EOOOEE", "EOEOEO", "EOEOOE", "EOOEOE"};
// Parities of the five-digit add-on by its checksum.
constexpr std::array<const char*, 10> kAddOn5Parity = {"BBAAA", "BABAA", "BAABA", "BAAAB", "ABBAA",
                                                       "AABBA", "AAABB", "ABABA", "ABAAB", "AABAB"};
constexpr std::array<const char*, 4> kAddOn2Parity = {"AA", "AB", "BA", "BB"};

int Digit(char c) {
  const int d = c - '0';
  return d >= 0 && d <= 9 ? d : 0;
}

const char* Pattern(char setName, char digit) {
  switch (setName) {
    case 'B': return kSetB[Digit(digit)];
    case 'C': return kSetC[Digit(digit)];
    default: return kSetA[Digit(digit)];
  }
}

// Characters from the 1-based position `from` to the end, at most `count` of them.
std::string_view Tail(std::string_view text, size_t from, size_t count) {
  return from - 1 < text.size() ? text.substr(from - 1, count) : std::string_view();
}

// Guard, left digits, centre guard, right digits in set C, guard; marks 1-4.
void AppendTwoHalves(TModuleString& out, std::string_view left, const char* leftParity,
                     std::string_view right) {
  out.Append("202");
  out.Marks[cmLeftStart] = 4;
  for (size_t i = 0; i < left.size(); ++i) out.Append(Pattern(leftParity[i], left[i]));
  out.Marks[cmLeftEnd] = out.Length() - 1;
  out.Append("02020");
  out.Marks[cmRightStart] = out.Length() + 1;
  for (char c : right) out.Append(Pattern('C', c));
  out.Marks[cmRightEnd] = out.Length() - 1;
  out.Append("202");
}

}  // namespace

TModuleString EncodeEan8(std::string_view text) {
  TModuleString out;
  if (text.size() < 8) return out;
  AppendTwoHalves(out, text.substr(0, 4), "AAAA", text.substr(4, 4));
  if (text.size() > 8) AppendSupplement(out, Tail(text, 10, 5));
  return out;
}

TModuleString EncodeEan13(std::string_view text) {
  TModuleString out;
  if (text.size() < 13) return out;
  AppendTwoHalves(out, text.substr(1, 6), kEan13Parity[Digit(text[0])], text.substr(7, 6));
  if (text.size() > 13) AppendSupplement(out, Tail(text, 15, 5));
  return out;
}

TModuleString EncodeUpcA(std::string_view text, bool showLabels) {
  TModuleString out;
  if (text.size() < 12) return out;
  AppendTwoHalves(out, text.substr(0, 6), "AAAAAA", text.substr(6, 6));
  // The first and last digits are written outside the bars.
  out.Marks[cmLeftStart] = 11;
  out.Marks[cmRightEnd] -= 7;
  out.Marks[cmAfterEndGuard] = out.Length() + 1;
  // The bars of the first and the last digit are as long as the guards.
  const int32_t length = out.Length();
  for (int32_t pos = 1; pos <= length; ++pos) {
    const bool firstDigit = pos >= 4 && pos <= 11;
    const bool lastDigit = pos >= length - 9 && pos <= length - 2;
    if ((firstDigit || lastDigit) && out.Modules[pos - 1] == '1') out.Modules[pos - 1] = '2';
  }
  if (text.size() > 12) {
    AppendSupplement(out, Tail(text, 14, 5));
  } else if (showLabels) {
    out.Append(std::string(9, ' '));
  }
  return out;
}

TModuleString EncodeUpcE(std::string_view text, int numberSystem, bool showLabels) {
  TModuleString out;
  if (text.size() < 8) return out;
  const char* parity = kUpcEParity[Digit(text[7])];
  out.Append("202");
  out.Marks[cmLeftStart] = 4;
  for (size_t i = 0; i < 6; ++i) {
    const bool odd = (parity[i] == 'O') == (numberSystem == 0);
    out.Append(Pattern(odd ? 'A' : 'B', text[1 + i]));
  }
  out.Marks[cmLeftEnd] = out.Length() - 1;
  out.Append("020202");
  out.Marks[cmAfterEndGuard] = out.Length() + 1;
  if (text.size() > 8) {
    AppendSupplement(out, Tail(text, 10, 5));
  } else if (showLabels) {
    out.Append(std::string(5, ' '));
  }
  return out;
}

void AppendSupplement(TModuleString& out, std::string_view digits) {
  out.Marks[cmSupplement] = out.Length() + 10;
  out.Append("000000000X1011");
  const char* parity = nullptr;
  if (digits.size() == 2) {
    parity = kAddOn2Parity[(Digit(digits[0]) * 10 + Digit(digits[1])) % 4];
  } else if (digits.size() == 5) {
    const int sum = 3 * (Digit(digits[0]) + Digit(digits[2]) + Digit(digits[4])) +
                    9 * (Digit(digits[1]) + Digit(digits[3]));
    parity = kAddOn5Parity[sum % 10];
  } else {
    return;
  }
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0) out.Append("01");
    out.Append(Pattern(parity[i], digits[i]));
  }
}

TModuleString EncodeUpcShipping(std::string_view text) {
  TModuleString out;
  if (text.size() < 14) return out;
  out = EncodeInterleaved25(text.substr(0, 14));
  const int32_t mainLength = out.Length();
  if (text.size() >= 16) {
    std::string supplement = EncodeInterleaved25(Tail(text, 16, 6)).Modules;
    supplement[0] = 'X';
    out.Append(std::string(9, ' ') + supplement);
  }
  out.Marks[cmSupplement] = mainLength + 29;
  return out;
}

}  // namespace morvanix
