/*
 * Raises an error only for a NaN or infinity that finite operands produced.
 */
#include "engine/lib/float_errors.h"

#include <cmath>

namespace tavrix {

double CheckedFloatResult(double result, bool operands_finite) {
  if (operands_finite) {
    if (std::isnan(result)) throw EInvalidOp();
    if (std::isinf(result)) throw EOverflow();
  }
  return result;
}

}  // namespace tavrix
