// The decimal digits of a double as people wrote it: the shortest digit string that reads back
// as the same double (2.675 is "2675" with exponent -3, not the binary value's 2.67499999...).
// Money rounding and number formatting work on these digits, so that a half written by a user
// is a half.
#pragma once

#include <string>

namespace tavrix {

struct TDecimalDigits {
  bool Negative = false;
  std::string Digits;  // no leading or trailing zeros; empty for zero
  int Exponent = 0;    // |value| = Digits x 10^Exponent
};

// For finite values only.
TDecimalDigits ShortestDigits(double value);

// The digits of |value| rounded to `decimals` places, halves away from zero: the whole part
// (without leading zeros, empty for none) and exactly `decimals` fraction digits.
void FixedDigits(const TDecimalDigits& value, int decimals, std::string& whole, std::string& fraction);

}  // namespace tavrix
