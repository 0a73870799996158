#include "calc/core/calc_value.h"

#include <stdexcept>

namespace fennox {

TCalcValue CheckedCalcValue(const TCalcValue& x) {
  static const TCalcValue kLargest("1.18973149535723176502E4932");
  static const TCalcValue kSmallest("3.36210314311209350626E-4932");
  if (!boost::multiprecision::isfinite(x) || abs(x) > kLargest)
    throw std::overflow_error("Floating point overflow");
  if (x != 0 && abs(x) < kSmallest) return 0;
  return x;
}

}  // namespace fennox
