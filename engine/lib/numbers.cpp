#include "engine/lib/numbers.h"

#include <cmath>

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
  return TCurrency::FromScaled(value.Scaled - value.Scaled % step);
}

std::optional<TCurrency> RoundCurrencyTo(uint8_t n, TCurrency value) {
  if (n >= kCurrencyDecimals) return value;
  const int64_t step = TenTo(kCurrencyDecimals - n);
  __int128 whole = value.Scaled / step;
  const int64_t rest = value.Scaled % step;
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
    quotient += product < 0 ? -1 : 1;
  }
  return FitCurrency(quotient);
}

std::optional<TCurrency> CurrencyPowerOf(uint8_t count, TCurrency value) {
  if (count == 0) return TCurrency::FromWhole(1);
  if (value.Scaled == 0 || count == 1) return value;
  std::optional<TCurrency> result = TCurrency::FromWhole(1);
  for (uint8_t i = 0; i < count && result; ++i) result = MultiplyCurrency(*result, value);
  return result;
}

}  // namespace tavrix
