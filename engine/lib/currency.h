// The engine's currency value: a signed 64-bit count of ten-thousandths, so it holds exactly
// four decimals (12345 is 1.2345). It is the working type of DECIMAL values and of MONEY
// arithmetic; its range is -922337203685477.5808 .. 922337203685477.5807.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace tavrix {

inline constexpr int64_t kCurrencyScale = 10000;

struct TCurrency {
  int64_t Scaled = 0;  // value x 10000

  static constexpr TCurrency FromScaled(int64_t scaled) { return TCurrency{scaled}; }
  // A whole value; the caller keeps |whole| <= 922337203685477.
  static constexpr TCurrency FromWhole(int64_t whole) { return TCurrency{whole * kCurrencyScale}; }

  friend constexpr auto operator<=>(TCurrency, TCurrency) = default;
};

inline constexpr TCurrency kMaxCurrencyValue{std::numeric_limits<int64_t>::max()};
inline constexpr TCurrency kMinCurrencyValue{std::numeric_limits<int64_t>::min()};

}  // namespace tavrix
