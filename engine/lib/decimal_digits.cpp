/*
 * Turns a double into its shortest decimal digits and rounds those digits as text, so no binary
 * error enters the rounding. ShortestDigits produces the value that FixedDigits then cuts into
 * whole and fraction. FixedDigits ignores Negative, so the sign is left to the caller.
 */
#include "engine/lib/decimal_digits.h"

#include <charconv>
#include <cstdlib>

namespace tavrix {

TDecimalDigits ShortestDigits(double value) {
  TDecimalDigits d;
  char buffer[64];
  // Without a precision argument to_chars writes the shortest text that reads back as the same
  // double: 1500 becomes "1.5e+03", giving digits "15" and exponent 3 - 1 = 2.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (!text.empty() && text[0] == '-') {
    d.Negative = true;
    text.erase(0, 1);
  }
  const size_t e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // mantissa d.ddd x 10^exponent = digits x 10^(exponent - (digits - 1))
  d.Exponent = exponent - static_cast<int>(digits.size() - 1);
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++d.Exponent;
  }
  size_t lead = digits.find_first_not_of('0');
  d.Digits = lead == std::string::npos ? std::string() : digits.substr(lead);
  // Zero arrives as "0"; stripping it raised the exponent to 1, so it is reset.
  if (d.Digits.empty()) d.Exponent = 0;
  return d;
}

void FixedDigits(const TDecimalDigits& value, int decimals, std::string& whole, std::string& fraction) {
  // Digits at positions 10^(decimals-1) .. 10^-decimals, as one string scaled by 10^decimals.
  std::string scaled;
  // Needs decimals of 0 or more. 2.675 at 2 places has exponent -3 + 2 = -1: one digit is dropped,
  // "267" remains, and the dropped 5 rounds it to "268", split into "2" and "68".
  int exponent = value.Exponent + decimals;  // exponent of the last digit after scaling
  bool round_up = false;
  if (value.Digits.empty()) {
    scaled = "";
  } else if (exponent >= 0) {
    scaled = value.Digits + std::string(static_cast<size_t>(exponent), '0');
  } else {
    const int drop = -exponent;
    // Here even the first dropped position is a zero, as for 0.004 at 1 place, so nothing rounds
    // up. With equal lengths, as for 0.05, the first digit still decides.
    if (drop > static_cast<int>(value.Digits.size())) {
      scaled = "";
    } else {
      scaled = value.Digits.substr(0, value.Digits.size() - static_cast<size_t>(drop));
      round_up = value.Digits[value.Digits.size() - static_cast<size_t>(drop)] >= '5';
    }
  }
  if (round_up) {
    int i = static_cast<int>(scaled.size()) - 1;
    while (i >= 0 && scaled[static_cast<size_t>(i)] == '9') scaled[static_cast<size_t>(i--)] = '0';
    // All digits were 9, or none were left: 9.995 at 2 places turns "999" into "1000", and 0.05 at
    // 1 place turns "" into "1".
    if (i < 0)
      scaled.insert(scaled.begin(), '1');
    else
      ++scaled[static_cast<size_t>(i)];
  }
  // Pads so that the split below has enough digits: 0.07 at 2 places is "7" and becomes "07".
  if (scaled.size() < static_cast<size_t>(decimals))
    scaled.insert(0, static_cast<size_t>(decimals) - scaled.size(), '0');
  whole = scaled.substr(0, scaled.size() - static_cast<size_t>(decimals));
  fraction = scaled.substr(scaled.size() - static_cast<size_t>(decimals));
  const size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? std::string() : whole.substr(lead);
}

}  // namespace tavrix
