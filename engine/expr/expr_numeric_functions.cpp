// The numeric built-in functions: ABS, ROUND, TRUNCATE, MOD, the trigonometric and logarithmic
// functions, CEILING, FLOOR, PI, POWER, RAND and SIGN. Arguments are read as floats through
// NumericValueAsFloat and computed in long double; results are stored as doubles. A result that
// is NaN or infinite from finite arguments is a failure: NULL for the functions that allow it,
// else EInvalidOp or EOverflow.

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <span>

#include "engine/expr/expr_function_args.h"
#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/bcd.h"
#include "engine/lib/float_errors.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/numbers.h"

namespace tavrix {

namespace {

// Kept in long double so that DEGREES and RADIANS carry the extra precision until StoreComputed
// narrows the result to double.
constexpr long double kPi = std::numbers::pi_v<long double>;

// Goes by the node's type and bytes and does not look at NullFlag, so callers test for NULL first.
long double FloatOf(const TExpToken& node) { return NumericValueAsFloat(node.Type, node.Data()); }

// Asks for the eight bytes of a double directly, where ReserveNodeValue would go by node.Size.
void StoreFloat(TExpToken& node, double value) {
  if (node.BufferCapacity() < 8) node.AllocData(8);
  StoreLEDouble(node.Data(), value);
}

// Stores a currency value as the node's DECIMAL at its scale; NULL when it does not fit.
void StoreCurrency(TExpToken& node, std::optional<TCurrency> value) {
  ReserveNodeValue(node);
  // The order of the tests matters: the value is dereferenced and the fixed-size span written only
  // once the value is known to exist and the buffer to hold a whole record.
  if (!value || node.BufferCapacity() < static_cast<int32_t>(kBcdSize) ||
      !CurrencyToBcd(node.Scale, std::span<uint8_t, kBcdSize>(node.Data(), kBcdSize), *value)) {
    SetNodeNull(node);
  }
}

// Works in the argument's own type and writes that type's width, so node.Size, from which the
// buffer is reserved, must already cover it.
void EvaluateAbs(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = EvaluatedArgument(node, 0, with);
  if (arg.NullFlag != 0) return SetNodeNull(node);
  ReserveNodeValue(node);
  switch (arg.Type) {
    case FLD_SMALLINT: {
      const auto v = static_cast<int16_t>(LoadLE16(arg.Data()));
      // Negating in unsigned arithmetic is defined for the smallest value too: -32768 is stored as
      // 0x8000, and 0 - 0x8000 cut to 16 bits is 0x8000 again, so it comes back unchanged.
      StoreLE16(node.Data(), static_cast<uint16_t>(v < 0 ? 0u - static_cast<uint16_t>(v) : static_cast<uint16_t>(v)));
      break;
    }
    case FLD_INTEGER: {
      const uint32_t v = LoadLE32(arg.Data());
      // The same unsigned negation in 32 bits: -5 is 0xFFFFFFFB, and 0 minus that wraps to 5.
      StoreLE32(node.Data(), static_cast<int32_t>(v) < 0 ? 0u - v : v);
      break;
    }
    case FLD_LARGEINT: {
      const uint64_t v = LoadLE64(arg.Data());
      StoreLE64(node.Data(), static_cast<int64_t>(v) < 0 ? 0u - v : v);
      break;
    }
    // A WORD is unsigned and so is its own absolute value.
    case FLD_WORD:
      StoreLE16(node.Data(), LoadLE16(arg.Data()));
      break;
    case FLD_FLOAT:
      StoreLEDouble(node.Data(), std::fabs(arg.FloatValue()));
      break;
    case FLD_DECIMAL: {
      // A record that gives no currency value counts as 0 here.
      const int64_t c = DecimalValueAsCurrency(arg.Data()).value_or(TCurrency{}).Scaled;
      // The smallest 64-bit count has no positive counterpart, so it is caught before -c could
      // overflow, and the result is NULL.
      if (c == std::numeric_limits<int64_t>::min() ||
          !CurrencyToBcd(arg.Scale, std::span<uint8_t, kBcdSize>(node.Data(), kBcdSize),
                         TCurrency::FromScaled(c < 0 ? -c : c)))
        SetNodeNull(node);
      break;
    }
    default:
      break;
  }
}

// ROUND and TRUNCATE: integers unchanged, FLOAT and DECIMAL to the given decimals.
void EvaluateRounding(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& value = EvaluatedArgument(node, 0, with);
  // Without a second argument the value is rounded or cut to a whole number.
  uint8_t places = 0;
  if (node.GetArg(1) != nullptr) {
    const TExpToken& arg = EvaluatedArgument(node, 1, with);
    places = static_cast<uint8_t>(IntegerValueAsInt(arg.Type, arg.Data()));
  }
  // Tested after the second argument has been fetched, so that argument is evaluated even when the
  // value is NULL.
  if (value.NullFlag != 0) return SetNodeNull(node);
  const bool round = node.Code == FN_ROUND;
  switch (value.Type) {
    case FLD_FLOAT: {
      const double x = value.FloatValue();
      return StoreFloat(node, round ? RoundFloatTo(places, x) : TruncateFloatTo(places, x));
    }
    case FLD_DECIMAL: {
      const std::optional<TCurrency> c = DecimalValueAsCurrency(value.Data());
      // A record without a currency value gives NULL, since there is no number to round.
      if (!c) return SetNodeNull(node);
      return StoreCurrency(node, round ? RoundCurrencyTo(places, *c) : TruncateCurrencyTo(places, *c));
    }
    default:  // integers are whole already
      return node.AssignValue(value);
  }
}

// What a NaN or infinite result computed from finite operands turns into: a NULL node, or an error
// raised through CheckedFloatResult.
enum class OnError : uint8_t { kNull, kRaise };

// One row of the table of one-argument functions, all computed the same way by
// EvaluateFloatFunction.
struct FloatFunction {
  uint8_t code;
  // A plain function pointer; the lambdas in the table convert to it because they capture nothing.
  long double (*compute)(long double);
  OnError on_error;
};

// Searched by code, so the order of the rows is free while the codes stay distinct. The last
// column decides failures: ACOS (2) is NaN and LOG (0) is minus infinity, and both become NULL,
// while SQRT (-1) is NaN and raises.
const FloatFunction kFloatFunctions[] = {
    {FN_ACOS, [](long double x) { return std::acos(x); }, OnError::kNull},
    {FN_ASIN, [](long double x) { return std::asin(x); }, OnError::kNull},
    {FN_ATAN, [](long double x) { return std::atan(x); }, OnError::kRaise},
    {FN_COS, [](long double x) { return std::cos(x); }, OnError::kRaise},
    {FN_COT, [](long double x) { return 1.0L / std::tan(x); }, OnError::kNull},
    {FN_DEGREES, [](long double x) { return x * 180.0L / kPi; }, OnError::kRaise},
    {FN_EXP, [](long double x) { return std::exp(x); }, OnError::kNull},
    {FN_LOG, [](long double x) { return std::log(x); }, OnError::kNull},
    {FN_LOG10, [](long double x) { return std::log10(x); }, OnError::kNull},
    {FN_RADIANS, [](long double x) { return x * kPi / 180.0L; }, OnError::kRaise},
    {FN_SIN, [](long double x) { return std::sin(x); }, OnError::kRaise},
    {FN_SQRT, [](long double x) { return std::sqrt(x); }, OnError::kRaise},
    {FN_TAN, [](long double x) { return std::tan(x); }, OnError::kRaise},
};

// A null result tells EvaluateNumericFunction that the code is not one of the table's functions.
const FloatFunction* FindFloatFunction(uint8_t code) {
  for (const FloatFunction& f : kFloatFunctions) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

bool IsFinite(long double x) { return std::isfinite(x); }

// Stores a computed float; a failure from finite operands is NULL or raised.
void StoreComputed(TExpToken& node, long double result, bool operands_finite, OnError on_error) {
  // Narrowed before the finiteness test, so a result that only long double can hold is a failure
  // too: EXP (800) is about 2.7e347, past the range of a double, and becomes NULL.
  const auto value = static_cast<double>(result);
  if (operands_finite && !std::isfinite(value) && on_error == OnError::kNull) return SetNodeNull(node);
  StoreFloat(node, CheckedFloatResult(value, operands_finite));
}

// The finiteness of the argument is passed on with the result, so that an infinity or NaN that
// came in is told apart from one the function produced.
void EvaluateFloatFunction(TExpToken& node, const FloatFunction& f, const TExpEvaluation& with) {
  const TExpToken& arg = EvaluatedArgument(node, 0, with);
  if (arg.NullFlag != 0) return SetNodeNull(node);
  const long double x = FloatOf(arg);
  StoreComputed(node, f.compute(x), IsFinite(x), f.on_error);
}

// ATAN2 (y, x) and POWER (base, exponent).
void EvaluateFloatPair(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& a = EvaluatedArgument(node, 0, with);
  const TExpToken& b = EvaluatedArgument(node, 1, with);
  if (a.NullFlag != 0 || b.NullFlag != 0) return SetNodeNull(node);
  const long double x = FloatOf(a);
  const long double y = FloatOf(b);
  // Both calls take the operands in argument order, so the local x is the y of ATAN2. POWER (0,
  // -1) is infinite and POWER (-8, 0.5) is NaN; either one raises.
  const long double result = node.Code == FN_ATAN2 ? std::atan2(x, y) : std::pow(x, y);
  StoreComputed(node, result, IsFinite(x) && IsFinite(y), OnError::kRaise);
}

// CEILING and FLOOR as whole 64-bit numbers; NaN or a value past 64 bits cannot be one.
void EvaluateCeilingFloor(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = EvaluatedArgument(node, 0, with);
  if (arg.NullFlag != 0) return SetNodeNull(node);
  const long double x = FloatOf(arg);
  const long double whole = node.Code == FN_CEILING ? std::ceil(x) : std::floor(x);
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
  // Written as a negated range test so that NaN, which fails both comparisons, throws as well. The
  // upper bound is exclusive because 2^63 does not fit a signed 64-bit number while -2^63 does;
  // without the test the cast below would be undefined.
  if (!(whole >= -kLimit && whole < kLimit)) throw EInvalidOp();
  if (node.BufferCapacity() < 8) node.AllocData(8);
  StoreLE64(node.Data(), static_cast<uint64_t>(static_cast<int64_t>(whole)));
}

// The process-wide random generator.
std::mutex random_lock;
// Seeded once, on the first call. Each draw changes the generator's state, so callers hold
// random_lock while they use it.
std::mt19937_64& RandomGenerator() {
  static std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

// Without an argument, or with a NULL one, the result lies from 0 up to but not including 1. With
// a count n it is a whole number from 0 to n - 1, so RAND (6) gives 0 to 5.
void EvaluateRand(TExpToken& node, const TExpEvaluation& with) {
  std::optional<int64_t> n;
  if (node.GetArg(0) != nullptr) {
    const TExpToken& arg = EvaluatedArgument(node, 0, with);
    if (arg.NullFlag == 0) n = ArgumentCount(arg);
  }
  // Taken only after the argument has been evaluated: the argument may itself contain RAND, and
  // locking a std::mutex twice in one thread would deadlock.
  std::lock_guard<std::mutex> hold(random_lock);
  if (!n) return StoreFloat(node, std::uniform_real_distribution<double>(0.0, 1.0)(RandomGenerator()));
  // A range of nothing (0 or below) has only 0 in it.
  const int64_t drawn = *n <= 1 ? 0 : std::uniform_int_distribution<int64_t>(0, *n - 1)(RandomGenerator());
  StoreFloat(node, static_cast<double>(drawn));
}

void EvaluateSign(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = EvaluatedArgument(node, 0, with);
  if (arg.NullFlag != 0) return SetNodeNull(node);
  const long double x = FloatOf(arg);
  // NaN fails both comparisons and so gives 0.
  StoreInt32Result(node, x > 0 ? 1 : (x < 0 ? -1 : 0));
}

}  // namespace

// Returns true when the code was handled, even if the result is NULL, and false with the node
// unchanged when the code belongs to none of these functions.
bool EvaluateNumericFunction(TExpToken& node, const TExpEvaluation& with) {
  switch (node.Code) {
    case FN_ABS:
      EvaluateAbs(node, with);
      return true;
    case FN_ROUND:
    case FN_TRUNCATE:
      EvaluateRounding(node, with);
      return true;
    // Handed to the operator code so that the function form follows the same rules: a NULL operand
    // or a zero divisor gives NULL.
    case OP_MOD: {
      TExpToken& a = EvaluatedArgument(node, 0, with);
      TExpToken& b = EvaluatedArgument(node, 1, with);
      EvaluateBinaryOperator(OP_MOD, a, b, with.LocaleId, node);
      return true;
    }
    case FN_ATAN2:
    case FN_POWER:
      EvaluateFloatPair(node, with);
      return true;
    case FN_CEILING:
    case FN_FLOOR:
      EvaluateCeilingFloor(node, with);
      return true;
    case FN_PI:
      StoreFloat(node, std::numbers::pi);
      return true;
    case FN_RAND:
      EvaluateRand(node, with);
      return true;
    case FN_SIGN:
      EvaluateSign(node, with);
      return true;
    default:
      // The one-argument float functions share this path, so another one needs a row in
      // kFloatFunctions and no case here.
      if (const FloatFunction* f = FindFloatFunction(node.Code)) {
        EvaluateFloatFunction(node, *f, with);
        return true;
      }
      return false;
  }
}

}  // namespace tavrix
