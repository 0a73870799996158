/*
 * Computes the check characters of the barcode kinds and converts numbers between UPC-E and UPC-A.
 * The check rules add up character values, often weighted by position, reduce the sum by a modulus
 * and turn the remainder into a character, either counted from '0' or looked up in a character
 * set. Nothing here keeps state. Callers pass the text without the check position, and UPC-E must
 * be expanded first, because its check digit belongs to the 11-digit number.
 */
#include "barcode/core/check_digits.h"

#include <cstdint>

#include "barcode/core/ean_specs.h"

namespace morvanix {
namespace {

int DigitValue(char c) { return static_cast<unsigned char>(c) - '0'; }

// The outer modulo turns a complement of 10 into 0: a sum of 43 gives '7', a sum of 40 gives '0'.
char Mod10Complement(int sum) { return static_cast<char>('0' + (10 - sum % 10) % 10); }

// The % operator keeps the sign of the dividend, and a character below '0' has a negative digit
// value (a blank counts -16). Adding the divisor brings -5 mod 11 to 6.
int PositiveMod(int value, int divisor) { return ((value % divisor) + divisor) % divisor; }

// 0-based index of `c` in `set`, 0 when it is not there.
int SetValue(std::string_view set, char c) {
  const size_t pos = set.find(c);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos);
}

char WeightedEanDigit(std::string_view text, int oddWeight, int evenWeight) {
  int sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    sum += DigitValue(text[i]) * (i % 2 == 0 ? oddWeight : evenWeight);
  }
  return Mod10Complement(sum);
}

}  // namespace

char EanCheckDigit13(std::string_view text) { return WeightedEanDigit(text, 1, 3); }

// The last data digit must weigh 3, which holds because these kinds have an odd number of data
// digits. "1234567" gives 48 + 12 = 60, so '0'.
char EanCheckDigit8(std::string_view text) { return WeightedEanDigit(text, 3, 1); }

// "80-7226-102" sums to 108, and 108 mod 11 is 9.
char IsbnCheckDigit(std::string_view text) {
  int sum = 0;
  int i = 0;
  for (char c : text) {
    if (c == '-') continue;
    if (++i > 9) break;
    sum += i * DigitValue(c);
  }
  const int r = PositiveMod(sum, 11);
  return r == 10 ? 'X' : static_cast<char>('0' + r);
}

char LuhnCheckDigit(std::string_view text) {
  int sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int d = DigitValue(text[i]);
    if ((text.size() - i) % 2 == 1) {  // odd position counted from the right
      d *= 2;
      // Taking off 9 equals adding the two digits of the product: 14 becomes 5.
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return Mod10Complement(sum);
}

char PznCheckDigit(std::string_view text) {
  int sum = 0;
  for (size_t i = 0; i < text.size() && i < 6; ++i) sum += static_cast<int>(i + 2) * DigitValue(text[i]);
  // "123456" sums to 112 and gives '2'. The ':' of remainder 10 is no digit, so validation refuses
  // that number.
  return static_cast<char>('0' + PositiveMod(sum, 11));
}

char MsiCheckDigit(std::string_view text) {
  static constexpr std::string_view kMsiSet = "0123456789ABCDEF";
  int sum = 0;
  uint64_t doubledPart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int value = SetValue(kMsiSet, text[i]);
    if ((text.size() - i) % 2 == 1) {  // odd position counted from the right
      doubledPart = doubledPart * 10 + static_cast<uint64_t>(value);
    } else {
      sum += value;
    }
  }
  // For "1234" the number 24 doubles to 48, whose digits add 12 to 1 + 3; the sum 16 gives '4'.
  for (uint64_t doubled = doubledPart * 2; doubled > 0; doubled /= 10) sum += static_cast<int>(doubled % 10);
  return Mod10Complement(sum);
}

char CodabarCheckChar(std::string_view text) {
  static constexpr std::string_view kCodabarSet = "0123456789-$:/.+ABCD";
  int sum = 0;
  for (char c : text) sum += SetValue(kCodabarSet, c);
  // The index stays within 0 to 15, so the result is never one of the start and stop letters,
  // which begin at 16.
  return kCodabarSet[(16 - sum % 16) % 16];
}

char Code93CheckChar(std::string_view text, int maxWeight) {
  const std::string& set = BarCodeCharSet(bcCode93Standard);
  int sum = 0;
  int weight = 0;
  for (size_t i = text.size(); i-- > 0;) {
    // Runs 1 to maxWeight and then starts again at 1.
    weight = weight % maxWeight + 1;
    sum += weight * SetValue(set, text[i]);
  }
  return set[sum % 47];
}

char Code11CheckChar(std::string_view text, int maxWeight) {
  static constexpr std::string_view kCode11Set = "0123456789-";
  int sum = 0;
  int weight = 0;
  for (size_t i = text.size(); i-- > 0;) {
    weight = weight % maxWeight + 1;
    sum += weight * SetValue(kCode11Set, text[i]);
  }
  return kCode11Set[sum % 11];
}

std::string ExpandUpcE(std::string_view text) {
  if (text.size() < 7) return "";
  const std::string_view ns = text.substr(0, 1);
  const std::string_view x = text.substr(1, 6);  // X1 .. X6 at x[0] .. x[5]
  std::string out(ns);
  switch (x[5]) {
    case '0':
    case '1':
    case '2':
      out.append(x.substr(0, 2)).append(1, x[5]).append("0000").append(x.substr(2, 3));
      break;
    case '3':
      out.append(x.substr(0, 3)).append("00000").append(x.substr(3, 2));
      break;
    case '4':
      out.append(x.substr(0, 4)).append("00000").append(x.substr(4, 1));
      break;
    case '5': case '6': case '7': case '8': case '9':
      out.append(x.substr(0, 5)).append("0000").append(1, x[5]);
      break;
    default:
      // An empty result makes CompressUpcA return empty too, so the comparison in validation
      // fails.
      return "";
  }
  return out;
}

// The first matching rule wins, so the order matters: "08110000000" fits the first and the third
// rule and must become "0810001", not "0811004".
std::string CompressUpcA(std::string_view a) {
  if (a.size() != 11) return "";
  const std::string ns(a.substr(0, 1));
  const std::string_view m = a.substr(1, 5);  // manufacturer
  const std::string_view p = a.substr(6, 5);  // product
  if (m[2] <= '2' && m.substr(3) == "00" && p.substr(0, 2) == "00") {
    return ns + std::string(m.substr(0, 2)) + std::string(p.substr(2)) + m[2];
  }
  if (m.substr(3) == "00" && p.substr(0, 3) == "000") return ns + std::string(m.substr(0, 3)) + std::string(p.substr(3)) + "3";
  if (m[4] == '0' && p.substr(0, 4) == "0000") return ns + std::string(m.substr(0, 4)) + p[4] + "4";
  // Only 5 to 9 can stand last here, since 0 to 4 select the other layouts in ExpandUpcE.
  if (p.substr(0, 4) == "0000" && p[4] >= '5') return ns + std::string(m) + p[4];
  return "";
}

}  // namespace morvanix
