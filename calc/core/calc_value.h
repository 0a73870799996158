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

// x when it is finite and within the calculator's range; 0 for a value nearer to zero than
// the range reaches (about 3.36E-4932), whether computed, typed or pasted; throws
// std::overflow_error for a value too large or not finite.
TCalcValue CheckedCalcValue(const TCalcValue& x);

}  // namespace fennox
