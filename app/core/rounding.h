// The money rounding rule of invoice totals, instalments, statements and reports.
#pragma once

namespace pirlev {

// Rounds `value` to a multiple of 10^digit (digit -2: hundredths; 2: hundreds). For a negative
// digit the magnitude is first increased by 10^(digit - 2) (0.0001 for hundredths), then
// rounded to the nearest multiple with halves to even, and the sign restored; so halves of money
// amounts go away from zero (2.345 gives 2.35, -2.345 gives -2.35). Digits of 0 and above round
// the magnitude without that increase (2.5 gives 2). The value is taken as its shortest decimal
// digits (engine/lib/decimal_digits.h) and the arithmetic is exact decimal; NaN and infinities
// come back as they are, and a zero result is +0.
double RoundAwayFromZero(int digit, double value);

}  // namespace pirlev
