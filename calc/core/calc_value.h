// The calculator's numbers: decimal floating point with 30 significant digits (and guard
// digits), so sums of money such as 100000.01 - 100000 come out exact. The range is that
// of an x86 extended value; a result outside it is an overflow.
#pragma once

#include <boost/multiprecision/cpp_dec_float.hpp>

namespace fennox {

using TCalcValue = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<30>,
                                                 boost::multiprecision::et_off>;

// Largest decimal exponent a result may have (the extended range, about 1.19E4932).
constexpr long kMaxCalcExponent = 4932;

// x when it is finite and within the calculator's range. Below the smallest normal extended
// value (about 3.36E-4932) x is held as the extended format holds it, in steps of its smallest
// subnormal value (about 3.65E-4951), and is 0 under half a step, whether computed, typed or
// pasted. Throws std::overflow_error for a value too large or not finite.
TCalcValue CheckedCalcValue(const TCalcValue& x);

// Whether x is not 0 and nearer to zero than the smallest normal extended value: a number the
// extended format holds with fewer digits.
bool IsSubnormalCalcValue(const TCalcValue& x);

}  // namespace fennox
