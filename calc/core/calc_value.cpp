#include "calc/core/calc_value.h"

#include <stdexcept>

namespace fennox {

TCalcValue CheckedCalcValue(const TCalcValue& x) {
  static const TCalcValue kLargest("1.18973149535723176502E4932");
  if (!boost::multiprecision::isfinite(x) || abs(x) > kLargest)
    throw std::overflow_error("Floating point overflow");
  return x;
}

}  // namespace fennox
