/*
 * Converts calculator values to text and back. Both formatters first reduce the value to fifteen
 * significant digits and a decimal exponent, then lay those digits out; FormatCalcValue picks the
 * form. ReadCalcNumber checks the text and rewrites it with '.' before building a value from it.
 */
#include "calc/core/calc_number_format.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace fennox {
namespace {

constexpr int kSignificant = 15;

// x as d0.d1...d14 times 10^exponent, correctly rounded from the binary value.
struct SignificantDigits {
  bool negative = false;
  std::string digits;  // exactly 15, all '0' for zero
  int exponent = 0;
};

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

SignificantDigits ToSignificant(const TCalcValue& x) {
  CheckedCalcValue(x);
  SignificantDigits out;
  if (x == 0) {
    out.digits.assign(kSignificant, '0');
    return out;
  }
  out.negative = x < 0;
  // Every digit the value holds: "d.ddd...e+XX".
  const std::string text = abs(x).str(0, std::ios_base::scientific);
  const size_t e = text.find_first_of("eE");
  std::string all(1, text[0]);
  all.append(text, 2, e - 2);
  out.exponent = std::atoi(text.c_str() + e + 1);
  // Padded to sixteen digits so that the rounding digit can be read even from a short value.
  all.resize(std::max(all.size(), static_cast<size_t>(kSignificant) + 1), '0');
  // Half away from zero at the sixteenth digit.
  out.digits = all.substr(0, kSignificant);
  if (all[kSignificant] >= '5') {
    Increment(out.digits);
    // Fifteen nines rounded up become a 1 and fifteen zeros; dropping the last zero and raising
    // the exponent restores the length.
    if (out.digits.size() > static_cast<size_t>(kSignificant)) {
      out.digits.pop_back();
      ++out.exponent;
    }
  }
  return out;
}

}  // namespace

std::string FormatFixedValue(const TCalcValue& x, int decimals, const std::string& separator) {
  SignificantDigits s = ToSignificant(x);
  const int n = decimals;
  // The value in units of 10^-n, as a digit string.
  std::string units;
  // How many leading digits reach the last decimal shown. 12.345 with two decimals has exponent 1,
  // so 4 digits are kept: "1234", then the 5 rounds it to "1235", shown as 12.35.
  long keep = static_cast<long>(s.exponent) + 1 + n;
  if (keep >= kSignificant) {
    units = s.digits + std::string(keep - kSignificant, '0');
  } else if (keep >= 0) {
    units = s.digits.substr(0, keep);
    // With nothing kept, Increment turns the empty string into "1": 0.006 at two decimals becomes
    // 0.01. A negative count leaves it empty, meaning zero.
    if (s.digits[keep] >= '5') Increment(units);
  }
  size_t first = units.find_first_not_of('0');
  if (first == std::string::npos) units.clear(); else units.erase(0, first);
  bool zero = units.empty();
  // Ensures at least one digit before the separator: "1" with two decimals becomes "001", so 0.01.
  if (units.size() < static_cast<size_t>(n) + 1) units.insert(0, n + 1 - units.size(), '0');

  std::string out;
  // No minus on a value that rounds to zero: -0.001 at two decimals is 0.00.
  if (s.negative && !zero) out.push_back('-');
  out.append(units, 0, units.size() - n);
  if (n > 0) {
    out.append(separator);
    out.append(units, units.size() - n, n);
  }
  return out;
}

std::string FormatGeneralValue(const TCalcValue& x, const std::string& separator) {
  SignificantDigits s = ToSignificant(x);
  size_t last = s.digits.find_last_not_of('0');
  if (last == std::string::npos) return "0";
  std::string m = s.digits.substr(0, last + 1);
  std::string out = s.negative ? "-" : "";
  const int e = s.exponent;
  // Exponents from -4 to 14 are written out, others use E: 0.00012 stays as it is, while 0.000012
  // becomes 1.2E-5.
  if (e < -4 || e >= kSignificant) {
    out.push_back(m[0]);
    if (m.size() > 1) out.append(separator).append(m, 1);
    out.append("E").append(std::to_string(e));
  } else if (e >= 0) {
    if (m.size() < static_cast<size_t>(e) + 1) m.append(e + 1 - m.size(), '0');
    out.append(m, 0, e + 1);
    if (m.size() > static_cast<size_t>(e) + 1) out.append(separator).append(m, e + 1);
  } else {
    out.append("0").append(separator).append(-e - 1, '0').append(m);
  }
  return out;
}

std::string FormatCalcValue(const TCalcValue& x, int decimals, const std::string& separator) {
  if (decimals == 0) return FormatGeneralValue(x, separator);
  // Negative settings show as many decimals as their positive counterpart. The limit is tested
  // before negating, so the smallest int can't overflow.
  int n = decimals < 0 ? (decimals < -kMaxCalcDecimals ? kMaxCalcDecimals : -decimals)
                       : (decimals > kMaxCalcDecimals ? kMaxCalcDecimals : decimals);
  std::string fixed = FormatFixedValue(x, n, separator);
  // n is at least 1 here, so the separator is present and can be subtracted. 10^15 has sixteen
  // integer digits and is shown as 1E15.
  size_t integer_digits = fixed.size() - (fixed[0] == '-') - (n + separator.size());
  if (integer_digits > static_cast<size_t>(kSignificant)) return FormatGeneralValue(x, separator);
  return fixed;
}

// Throws std::invalid_argument for malformed text and std::out_of_range for a number that is too
// large; outer spaces are ignored.
TCalcValue ReadCalcNumber(std::string_view text, const std::string& separator) {
  auto fail = [&]() -> TCalcValue {
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid floating point value");
  };
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  if (begin == std::string_view::npos) return fail();
  std::string_view t = text.substr(begin, end - begin + 1);

  std::string plain;  // the same number with '.' as separator
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') {
    if (t[i] == '-') plain.push_back('-');
    ++i;
  }
  int digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') plain.push_back(t[i++]), ++digits;
  const long integer_digits = digits;
  if (!separator.empty() && t.substr(i, separator.size()) == separator) {
    i += separator.size();
    plain.push_back('.');
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') plain.push_back(t[i++]), ++digits;
  }
  // Digits on either side of the separator are enough, so ".5" and "5." pass this test, but a lone
  // sign or separator fails.
  if (digits == 0) return fail();
  bool negative_exponent = false;
  long exponent = 0;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    plain.push_back('e');
    ++i;
    negative_exponent = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain.push_back(t[i++]);
    int exponent_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      if (exponent < 1000000000) exponent = exponent * 10 + (t[i] - '0');
      plain.push_back(t[i++]), ++exponent_digits;
    }
    if (exponent_digits == 0) return fail();
  }
  // Anything left over, including a space inside the number, makes the text invalid.
  if (i != t.size()) return fail();

  // The decimal exponent of the first significant digit decides the range.
  const size_t mantissa_end = std::min(plain.find('e'), plain.size());
  // Counts digits without the point. "0.0012" has one integer digit and its first nonzero digit at
  // position 3, so the magnitude is 1 - 1 - 3 = -3.
  long first_digit = -1, position = 0;
  for (size_t k = 0; k < mantissa_end; ++k) {
    if (plain[k] < '0' || plain[k] > '9') continue;
    if (plain[k] != '0') {
      first_digit = position;
      break;
    }
    ++position;
  }
  // All digits are zero, so the result is 0 whatever the exponent says.
  if (first_digit < 0) return 0;
  const long magnitude =
      (negative_exponent ? -exponent : exponent) + integer_digits - 1 - first_digit;
  if (magnitude < -kMaxCalcExponent - 20) return 0;  // too small to hold: it reads as zero
  try {
    // Tested before the value is built; the handler below turns this and an overflow in the
    // conversion into the same out_of_range error.
    if (magnitude > kMaxCalcExponent) throw std::overflow_error("too large");
    return CheckedCalcValue(TCalcValue(plain));
  } catch (const std::overflow_error&) {
    throw std::out_of_range("'" + std::string(text) + "' is out of range");
  }
}

}  // namespace fennox
