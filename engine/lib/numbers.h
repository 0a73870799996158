// Decimal truncation and rounding of float and currency values, small whole powers, and the
// minimum and maximum of each numeric width.
//
// The float forms scale by factors built by repeated multiplication in long double (10^n to
// truncate, 0.1^n to round), so their results carry the rounding of that arithmetic, as the
// engine's ROUND and TRUNC always have. The currency forms are exact: a currency value has
// four decimals, so rounding it to n <= 4 decimals needs no floating point at all.
// The float forms take whole parts in floating point, so they hold over the whole float range
// (no 64-bit limit); only the currency forms can overflow, and they say so by an empty result.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/lib/currency.h"

namespace tavrix {

// Whole part towards zero.
double FloatIntPart(double x);

// x to the power `count` by count multiplications starting from 1; 1 for count 0, x itself
// when x is 0 or count is 1.
double PowerOf(uint8_t count, double x);

// Cut to n decimals (n capped at 20) towards zero; 0 stays 0.
double TruncateFloatTo(uint8_t n, double x);

// Rounded to n decimals (n capped at 20), halves away from zero; 0 stays 0.
double RoundFloatTo(uint8_t n, double x);

// Whole part towards zero.
TCurrency CurrencyIntPart(TCurrency value);

// Cut to n decimals (n capped at 4) towards zero.
TCurrency TruncateCurrencyTo(uint8_t n, TCurrency value);

// Rounded to n decimals (n capped at 4), halves away from zero. Empty when the rounded value
// leaves the currency range (rounding 922337203685477.5807 to a whole number).
std::optional<TCurrency> RoundCurrencyTo(uint8_t n, TCurrency value);

// value to the power `count` by repeated multiplication, each product rounded to 4 decimals
// (halves to even); 1.0000 for count 0, the value itself when it is 0 or count is 1. Empty
// when a product leaves the currency range.
std::optional<TCurrency> CurrencyPowerOf(uint8_t count, TCurrency value);

// The float's exact binary value rounded once to n decimals (n capped at 4), halves to the
// even neighbour. Empty for NaN, infinities and values beyond the currency range.
std::optional<TCurrency> FloatToCurrencyRounded(uint8_t n, double value);

// Currency product rounded to 4 decimals, halves to the even neighbour; empty on overflow.
std::optional<TCurrency> MultiplyCurrency(TCurrency a, TCurrency b);

// Minimum and maximum of two values of one width.
constexpr int32_t MaxInt32(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t MinInt32(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr int64_t MaxInt64(int64_t a, int64_t b) { return a > b ? a : b; }
constexpr int64_t MinInt64(int64_t a, int64_t b) { return a < b ? a : b; }
constexpr uint16_t MaxWord(uint16_t a, uint16_t b) { return a > b ? a : b; }
constexpr uint16_t MinWord(uint16_t a, uint16_t b) { return a < b ? a : b; }
constexpr int16_t MaxSmallInt(int16_t a, int16_t b) { return a > b ? a : b; }
constexpr int16_t MinSmallInt(int16_t a, int16_t b) { return a < b ? a : b; }
constexpr TCurrency MaxCurrency(TCurrency a, TCurrency b) { return a > b ? a : b; }
constexpr TCurrency MinCurrency(TCurrency a, TCurrency b) { return a < b ? a : b; }
constexpr double MaxFloat(double a, double b) { return a > b ? a : b; }
constexpr double MinFloat(double a, double b) { return a < b ? a : b; }
constexpr uint8_t MaxByte(uint8_t a, uint8_t b) { return a > b ? a : b; }

}  // namespace tavrix
