#include "calc/core/calc_value.h"

#include <stdexcept>

namespace fennox {
namespace {

// The smallest normal extended value, 2^-16382; below it the extended format holds numbers
// only in whole steps of its smallest subnormal value, 2^-16445.
const TCalcValue& SmallestNormal() {
  static const TCalcValue value = ldexp(TCalcValue(1), -16382);
  return value;
}

const TCalcValue& SubnormalStep() {
  static const TCalcValue value = ldexp(TCalcValue(1), -16445);
  return value;
}

}  // namespace

bool IsSubnormalCalcValue(const TCalcValue& x) { return x != 0 && abs(x) < SmallestNormal(); }

TCalcValue CheckedCalcValue(const TCalcValue& x) {
  static const TCalcValue kLargest("1.18973149535723176502E4932");
  if (!boost::multiprecision::isfinite(x) || abs(x) > kLargest)
    throw std::overflow_error("Floating point overflow");
  // Rounded to the nearest step, as the extended format rounds: under half a step is 0.
  if (IsSubnormalCalcValue(x)) return round(x / SubnormalStep()) * SubnormalStep();
  return x;
}

}  // namespace fennox
