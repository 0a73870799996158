/*
 * Truncates, rounds, multiplies and raises float and currency values. Float results go through
 * long double factors, while currency results are computed on the scaled integer, widened to 128
 * bits where a step can outgrow 64. Operations that can leave the currency range end in
 * FitCurrency, which turns an excess into an empty result.
 */
#include "engine/lib/numbers.h"

#include <cmath>
#include <limits>

namespace tavrix {

namespace {

constexpr uint8_t kMaxFloatDecimals = 20;
constexpr uint8_t kCurrencyDecimals = 4;

long double PowerOfLong(uint8_t count, long double x) {
  if (count == 0) return 1.0L;
  if (x == 0.0L || count == 1) return x;
  long double result = 1.0L;
  for (uint8_t i = 0; i < count; ++i) result *= x;
  return result;
}

int64_t TenTo(int n) {
  int64_t result = 1;
  for (int i = 0; i < n; ++i) result *= 10;
  return result;
}

std::optional<TCurrency> FitCurrency(__int128 scaled) {
  if (scaled > std::numeric_limits<int64_t>::max() || scaled < std::numeric_limits<int64_t>::min()) {
    return std::nullopt;
  }
  return TCurrency::FromScaled(static_cast<int64_t>(scaled));
}

}  // namespace

double FloatIntPart(double x) { return std::trunc(x); }

double PowerOf(uint8_t count, double x) { return static_cast<double>(PowerOfLong(count, x)); }

double TruncateFloatTo(uint8_t n, double x) {
  if (x == 0.0) return 0.0;
  if (n > kMaxFloatDecimals) n = kMaxFloatDecimals;
  if (n == 0) return std::trunc(x);
  const long double factor = PowerOfLong(n, 10.0L);
  return static_cast<double>(std::trunc(x * factor) / factor);
}

double RoundFloatTo(uint8_t n, double x) {
  if (x == 0.0) return 0.0;
  if (n > kMaxFloatDecimals) n = kMaxFloatDecimals;
  // The half carries the sign of x because trunc cuts towards zero: -2.5 at 0 decimals becomes
  // -3.0 and stays -3.
  const long double half = x > 0 ? 0.5L : -0.5L;
  if (n == 0) return static_cast<double>(std::trunc(x + half));
  const long double step = PowerOfLong(n, 0.1L);
  return static_cast<double>(std::trunc(x / step + half) * step);
}

TCurrency CurrencyIntPart(TCurrency value) {
  return TCurrency::FromScaled(value.Scaled - value.Scaled % kCurrencyScale);
}

TCurrency TruncateCurrencyTo(uint8_t n, TCurrency value) {
  if (n >= kCurrencyDecimals) return value;
  const int64_t step = TenTo(kCurrencyDecimals - n);
  // The remainder takes the sign of the value, so subtracting it moves towards zero: -12.3456 at 2
  // decimals goes from -123456 to -123400.
  return TCurrency::FromScaled(value.Scaled - value.Scaled % step);
}

std::optional<TCurrency> RoundCurrencyTo(uint8_t n, TCurrency value) {
  if (n >= kCurrencyDecimals) return value;
  const int64_t step = TenTo(kCurrencyDecimals - n);
  __int128 whole = value.Scaled / step;
  const int64_t rest = value.Scaled % step;
  // The step is an even power of ten, so this is exactly half of it: 1.2350 at 2 decimals gives
  // whole 123 and rest 50, hence 1.24.
  if (rest >= (step + 1) / 2) ++whole;
  if (rest <= -(step + 1) / 2) --whole;
  return FitCurrency(whole * step);
}

std::optional<TCurrency> MultiplyCurrency(TCurrency a, TCurrency b) {
  const __int128 product = static_cast<__int128>(a.Scaled) * b.Scaled;
  __int128 quotient = product / kCurrencyScale;
  const __int128 rest = product % kCurrencyScale;
  const __int128 twice = rest < 0 ? -2 * rest : 2 * rest;
  if (twice > kCurrencyScale || (twice == kCurrencyScale && quotient % 2 != 0)) {
    // The direction comes from the product because a quotient of 0 has lost the sign. 0.0003 x 0.5
    // gives 15000, quotient 1 and an exact half, so it rounds to 0.0002.
    quotient += product < 0 ? -1 : 1;
  }
  return FitCurrency(quotient);
}

std::optional<TCurrency> FloatToCurrencyRounded(uint8_t n, double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (n > kCurrencyDecimals) n = kCurrencyDecimals;
  const double magnitude = std::fabs(value);
  if (magnitude >= 0x1p63) return std::nullopt;  // far beyond the range, and keeps the shifts small
  if (magnitude == 0.0) return TCurrency{};
  // magnitude = mantissa * 2^exponent exactly, with a 53-bit whole mantissa.
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);
  // A double has 53 significant bits, so the scaled fraction is whole and the cast loses nothing.
  const auto mantissa = static_cast<unsigned __int128>(std::ldexp(fraction, 53));
  exponent -= 53;
  const unsigned __int128 scaled = mantissa * static_cast<unsigned __int128>(TenTo(n));
  unsigned __int128 rounded;
  if (exponent >= 0) {
    rounded = scaled << exponent;  // below 2^63 * 10^4
  } else if (-exponent >= 120) {
    rounded = 0;  // below 2^67 / 2^120: far under half a unit
  } else {
    // The bits shifted out are the exact remainder. For 0.125 at 2 decimals, 12.5 is a tie on an
    // even 12, so the result is 0.12.
    const int shift = -exponent;
    rounded = scaled >> shift;
    const unsigned __int128 rest = scaled - (rounded << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && rounded % 2 != 0)) ++rounded;
  }
  const __int128 currency = static_cast<__int128>(rounded * static_cast<unsigned __int128>(TenTo(kCurrencyDecimals - n)));
  return FitCurrency(value < 0 ? -currency : currency);
}

std::optional<TCurrency> CurrencyPowerOf(uint8_t count, TCurrency value) {
  if (count == 0) return TCurrency::FromWhole(1);
  if (value.Scaled == 0 || count == 1) return value;
  std::optional<TCurrency> result = TCurrency::FromWhole(1);
  // An empty product ends the loop before it could be dereferenced.
  for (uint8_t i = 0; i < count && result; ++i) result = MultiplyCurrency(*result, value);
  return result;
}

}  // namespace tavrix
