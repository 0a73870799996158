/*
 * Converts floats, currency and integers to and from text without depending on the C locale. Float
 * and currency parsing share ReadDecimalParts, which reduces a text to a sign, digits and a power
 * of ten; one caller then hands these to from_chars, the other does exact integer arithmetic on
 * them. Integer texts take a separate path through TextToInt64, on which the width validators
 * rest. Results are assigned only once a conversion has succeeded.
 */
#include "engine/lib/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/lib/format_settings.h"

namespace tavrix {

namespace {

constexpr int kGeneralPrecision = 15;
constexpr int kCurrencyDecimals = 4;
// Accumulation stops once the exponent reaches this bound, so it cannot pass 999999 and an int
// holds it however many exponent digits follow.
constexpr int kExponentClamp = 100000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A number text taken apart: value = digits x 10^exponent, digits without leading zeros.
struct TDecimalParts {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Fraction digits are folded into the exponent: "-012.50E3" gives negative, digits "1250" and
// exponent 3 - 2 = 1, that is -1250 x 10^1.
bool ReadDecimalParts(std::string_view text, char separator, bool allow_exponent,
                      TDecimalParts& parts) {
  text = TrimSpaces(text);
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    parts.negative = text[i] == '-';
    ++i;
  }
  bool any_digit = false;
  bool after_separator = false;
  int fraction_digits = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      // A leading zero is not stored but still counts as a fraction digit, so "0.05" becomes "5"
      // with exponent -2. A text of zeros alone leaves the digits empty, which callers must take
      // as zero.
      if (!(parts.digits.empty() && c == '0')) parts.digits.push_back(c);
      if (after_separator) ++fraction_digits;
    } else if (c == separator && !after_separator) {
      after_separator = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  int exponent = 0;
  if (i < text.size() && allow_exponent && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    // An exponent mark needs something after it: "1E" and "1E+" fail here, while "1Ex" fails at
    // the final check for leftover characters.
    if (i == text.size()) return false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (exponent < kExponentClamp) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  parts.exponent = exponent - fraction_digits;
  return true;
}

}  // namespace

std::string FloatToText(double value, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0.0) return "0";

  // d.dddddddddddddde+X: 15 significant digits, correctly rounded, whatever the C locale.
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                     std::chars_format::scientific, kGeneralPrecision - 1);
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus is stepped over. 123.45 arrives as
  // "1.23450000000000e+02" and yields digits "12345" and exponent 2.
  std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, written.ptr, exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = value < 0 ? "-" : "";
  // The exponent is taken after rounding, so 999999999999999.9, which rounds up to 1 x 10^15, is
  // written "1E15" rather than with sixteen whole digits.
  if (exponent >= kGeneralPrecision || exponent < -4) {
    text += digits[0];
    if (digits.size() > 1) {
      text += decimal_separator;
      text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(exponent);
  } else if (exponent >= 0) {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    // Digits that end before the units place are padded: 1200 has digits "12" and four whole
    // places, so two zeros follow.
    if (digits.size() <= whole) {
      text += digits + std::string(whole - digits.size(), '0');
    } else {
      text += digits.substr(0, whole) + decimal_separator + digits.substr(whole);
    }
  } else {
    text += "0";
    text += decimal_separator;
    // For 0.00015 the exponent is -4, so three zeros go between the separator and "15".
    text += std::string(-exponent - 1, '0') + digits;
  }
  return text;
}

std::string FloatToText(double value) { return FloatToText(value, GetDecimalSeparator()); }

bool TextToFloat(std::string_view text, char decimal_separator, double& value) {
  TDecimalParts parts;
  if (!ReadDecimalParts(text, decimal_separator, true, parts)) return false;
  if (parts.digits.empty()) {
    value = parts.negative ? -0.0 : 0.0;
    return true;
  }
  // Decimal magnitude: the value lies in [10^(m-1), 10^m).
  const long magnitude = static_cast<long>(parts.digits.size()) + parts.exponent;
  // Both magnitude limits lie well outside the range of a double, so extreme exponents are settled
  // without parsing.
  if (magnitude < -400) {
    value = parts.negative ? -0.0 : 0.0;
    return true;
  }
  if (magnitude > 400) return false;
  const std::string canonical = parts.digits + "e" + std::to_string(parts.exponent);
  double result = 0;
  const auto [end, error] =
      std::from_chars(canonical.data(), canonical.data() + canonical.size(), result);
  if (error == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same error, and the magnitude tells them
    // apart: "1E309" has 310 and fails, "1E-350" has -349 and reads as 0.
    if (magnitude > 0) return false;
    result = 0.0;
  } else if (error != std::errc() || end != canonical.data() + canonical.size()) {
    return false;
  }
  value = parts.negative ? -result : result;
  return true;
}

bool TextToFloat(std::string_view text, double& value) {
  return TextToFloat(text, GetDecimalSeparator(), value);
}

std::string CurrencyToText(TCurrency value, char decimal_separator) {
  const bool negative = value.Scaled < 0;
  // The sign is removed in 128 bits because the lowest 64-bit value has no positive counterpart in
  // 64 bits.
  const unsigned __int128 magnitude =
      negative ? -static_cast<__int128>(value.Scaled) : static_cast<__int128>(value.Scaled);
  const uint64_t whole = static_cast<uint64_t>(magnitude / kCurrencyScale);
  uint64_t fraction = static_cast<uint64_t>(magnitude % kCurrencyScale);
  std::string text = negative ? "-" : "";
  text += std::to_string(whole);
  if (fraction != 0) {
    std::string decimals = std::to_string(fraction);
    // The fraction needs its leading zeros back before trailing ones are dropped: 7.05 leaves 500,
    // which becomes "0500" and then "05".
    decimals.insert(0, kCurrencyDecimals - decimals.size(), '0');
    while (decimals.back() == '0') decimals.pop_back();
    text += decimal_separator;
    text += decimals;
  }
  return text;
}

std::string CurrencyToText(TCurrency value) { return CurrencyToText(value, GetDecimalSeparator()); }

bool TextToCurrency(std::string_view text, char decimal_separator, TCurrency& value) {
  TDecimalParts parts;
  if (!ReadDecimalParts(text, decimal_separator, true, parts)) return false;
  // Scaled value = digits x 10^(exponent + 4).
  const int shift = parts.exponent + kCurrencyDecimals;
  const int digit_count = static_cast<int>(parts.digits.size());
  // Counts the digits that make up the scaled integer. "123.45678" has 8 digits and shift -1, so 7
  // are kept and 1234567 rounds up to 1234568; "7" has shift 4 and is padded to 70000.
  const int kept = parts.digits.empty() ? 0 : digit_count + shift;
  // The first digit is never zero, so more than 20 kept digits are certainly out of range, and up
  // to 20 fit the 128-bit accumulator.
  if (kept > 20) return false;
  unsigned __int128 scaled = 0;
  for (int i = 0; i < kept; ++i) scaled = scaled * 10 + (i < digit_count ? parts.digits[i] - '0' : 0);
  if (kept >= 0 && kept < digit_count) {
    const int first_dropped = parts.digits[kept] - '0';
    bool more_dropped = false;
    for (int i = kept + 1; i < digit_count; ++i) more_dropped = more_dropped || parts.digits[i] != '0';
    // An exact half goes up only from an odd value: "0.00015" becomes 0.0002, while "0.00005"
    // becomes 0.
    if (first_dropped > 5 || (first_dropped == 5 && (more_dropped || scaled % 2 != 0))) ++scaled;
  }
  // kept < 0: every digit lies below the fifth decimal, so the value rounds to 0.
  const __int128 signed_value = parts.negative ? -static_cast<__int128>(scaled) : static_cast<__int128>(scaled);
  // Checked with the sign applied, so the lowest 64-bit value, whose magnitude is one above the
  // maximum, is accepted.
  if (signed_value > std::numeric_limits<int64_t>::max() ||
      signed_value < std::numeric_limits<int64_t>::min()) {
    return false;
  }
  value = TCurrency::FromScaled(static_cast<int64_t>(signed_value));
  return true;
}

bool TextToCurrency(std::string_view text, TCurrency& value) {
  return TextToCurrency(text, GetDecimalSeparator(), value);
}

bool TextToInt64(std::string_view text, int64_t& value) {
  text = TrimSpaces(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes no plus, so it is removed by hand; requiring a digit next keeps "+-5" from
    // passing as -5.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  }
  int64_t result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = result;
  return true;
}

bool IsWordText(std::string_view text) {
  int64_t value = 0;
  // The range test applies to the number and not to its spelling, so "-0" and "+7" are accepted.
  return TextToInt64(text, value) && value >= 0 && value <= 65535;
}

bool IsSmallIntText(std::string_view text) {
  int64_t value = 0;
  return TextToInt64(text, value) && value >= -32768 && value <= 32767;
}

bool IsIntegerText(std::string_view text) {
  int64_t value = 0;
  return TextToInt64(text, value) && value >= std::numeric_limits<int32_t>::min() &&
         value <= std::numeric_limits<int32_t>::max();
}

bool IsLargeIntText(std::string_view text) {
  int64_t value = 0;
  // No range test is needed, as TextToInt64 already fails outside 64 bits.
  return TextToInt64(text, value);
}

}  // namespace tavrix
