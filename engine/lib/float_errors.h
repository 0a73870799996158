// The floating-point errors of the engine's arithmetic: what a failed float operation raises
// when it has no quieter answer (the square root of a negative number, a power that
// overflows). They are not engine errors; callers that report failure by result catch them,
// everything else lets them reach the application, which counts them as unknown errors.
#pragma once

#include <stdexcept>

namespace tavrix {

class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation outside its domain: "Invalid floating point operation".
class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

// A result beyond the float range: "Floating point overflow".
class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError("Floating point overflow") {}
};

// The result of an operation on finite operands: NaN raises EInvalidOp, an infinity
// EOverflow; any other value is returned. An operand that is already NaN or infinite
// passes through without an error, as the hardware lets quiet NaNs pass.
double CheckedFloatResult(double result, bool operands_finite);

}  // namespace tavrix
