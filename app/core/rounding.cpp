/*
 * Rounds on whole numbers made from the value's decimal digits, so binary fractions can't tip a
 * half the wrong way. The result is then read back from text as the nearest double.
 */
#include "app/core/rounding.h"

#include <charconv>
#include <cmath>
#include <string>

#include "engine/lib/decimal_digits.h"

namespace pirlev {
namespace {

using Int128 = __int128;

Int128 Pow10(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

std::string ToText(Int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v > 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

}  // namespace

double RoundAwayFromZero(int digit, double value) {
  if (!std::isfinite(value)) return value;
  const tavrix::TDecimalDigits d = tavrix::ShortestDigits(value);
  if (d.Digits.empty() || d.Exponent >= digit) return d.Digits.empty() ? 0.0 : value;
  // Work in units of 10^low, the smallest of the value's last digit and the increase.
  const int low = digit < 0 ? std::min(d.Exponent, digit - 2) : d.Exponent;
  if (digit - low > 36) return 0.0;  // the value is far below half a unit
  Int128 magnitude = 0;
  for (char c : d.Digits) magnitude = magnitude * 10 + (c - '0');
  magnitude *= Pow10(d.Exponent - low);
  // For 2.345 at digit -2, low is -4: 23450 becomes 23451, and in units of 100 that is 234 with 51
  // left over, so it rounds up to 235, or 2.35.
  if (digit < 0) magnitude += Pow10(digit - 2 - low);
  const Int128 unit = Pow10(digit - low);
  Int128 units = magnitude / unit;
  const Int128 rest = magnitude % unit;
  if (rest * 2 > unit || (rest * 2 == unit && units % 2 == 1)) ++units;
  // Keeps a small negative value such as -0.001 from coming back as -0.
  if (units == 0) return 0.0;
  const std::string text = (d.Negative ? "-" : "") + ToText(units) + "e" + std::to_string(digit);
  double result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

}  // namespace pirlev
