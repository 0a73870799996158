/*
 * Carries out the unary and binary operators on tokens that already hold their values and writes
 * the outcome into the result token. For a binary operator the NULL rules get the first say; what
 * they leave open goes to a comparison, to AND and OR on the stored truth values, or to
 * arithmetic. Arithmetic picks its number system by the result's type, not by the operands, so
 * Type, Size and Scale of the result must be set before the call. A zero divisor or a DECIMAL
 * result out of range becomes NULL.
 */
#include "engine/expr/expr_operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operand_rules.h"
#include "engine/lib/bcd.h"
#include "engine/lib/collation.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// Ends at the first zero byte, or at the smaller of Size and capacity when there is none, so an
// unterminated text is not read past its buffer. The view points into the node and must not
// outlive that buffer.
std::string_view NodeText(const TExpToken& node) {
  const auto limit = static_cast<size_t>(std::clamp(node.Size, 0, node.BufferCapacity()));
  const auto* begin = reinterpret_cast<const char*>(node.Data());
  return std::string_view(begin, strnlen(begin, limit));
}

// Only grows the buffer; one that is already large enough is kept.
void ReserveNodeValue(TExpToken& node) {
  if (node.Size > node.BufferCapacity()) node.AllocData(node.Size);
}

// Clears the value along with setting the flag. Other code relies on the zeros: AND, OR and NOT
// read the value without looking at NullFlag, and a cleared text reads as empty.
void SetNodeNull(TExpToken& node) {
  ReserveNodeValue(node);
  const auto n = static_cast<size_t>(std::clamp(node.Size, 0, node.BufferCapacity()));
  if (n > 0) std::memset(node.Data(), 0, n);
  // The store functions in this file do not assign the flag, so a result token is expected to
  // arrive with it clear.
  node.NullFlag = 1;
}

void StoreBoolValue(TExpToken& node, bool value) {
  if (node.BufferCapacity() < 2) node.AllocData(2);
  StoreLE16(node.Data(), value ? 1 : 0);
}

namespace {

using int128 = __int128;

constexpr int kNotComparable = 3;   // a pair no rule covers: the result stays as it was
constexpr double kMsecsPerDay = 86400000.0;

bool IsBytesType(uint8_t type) { return type == FLD_BYTES || type == FLD_VARBYTES; }

// Reads 0 for a type that is not stored as a whole number, so callers pick the type first.
int64_t ExactValue(const TExpToken& node) { return IntegerValueAsInt64(node.Type, node.Data()); }

// A record without a currency value counts as 0, in comparisons as in arithmetic.
TCurrency CurrencyOf(const TExpToken& node) {
  return DecimalValueAsCurrency(node.Data()).value_or(TCurrency{});
}

// A value as floating point; a DATE beside a TIMESTAMP as the milliseconds of its midnight.
long double FloatValue(const TExpToken& node, const TExpToken& other) {
  // A DATE counts days and a TIMESTAMP milliseconds, so the DATE is brought to the same unit: day
  // 2 becomes 172800000.
  if (node.Type == FLD_DATE && other.Type == FLD_TIMESTAMP) return ExactValue(node) * static_cast<long double>(kMsecsPerDay);
  return NumericValueAsFloat(node.Type, node.Data());
}

// A number as a currency count (ten-thousandths).
int128 ScaledValue(const TExpToken& node) {
  if (node.Type == FLD_DECIMAL) return CurrencyOf(node).Scaled;
  if (node.Type == FLD_FLOAT) return static_cast<int128>(FloatAsCurrencyCount(node.FloatValue()));
  // Needs 128 bits: the largest LARGEINT times 10000 is about 9.2e22, far past 64 bits.
  return static_cast<int128>(ExactValue(node)) * kCurrencyScale;
}

int CompareBytesValues(const TExpToken& left, const TExpToken& right, bool equality_only) {
  const int32_t l = std::min(left.Size, left.BufferCapacity());
  const int32_t r = std::min(right.Size, right.BufferCapacity());
  if (equality_only) {
    // Over the left operand's size.
    if (r < l) return 1;
    // Bytes of the right operand beyond the left one's size are not looked at, so a left value of
    // 3 bytes equals a right value of 5 that starts with them.
    return l <= 0 ? 0 : CompareBytes(left.Data(), right.Data(), static_cast<size_t>(l), false);
  }
  const int32_t n = std::max(std::min(l, r), 0);
  const int c = n == 0 ? 0 : CompareBytes(left.Data(), right.Data(), static_cast<size_t>(n), false);
  // When the common part is equal, the shorter value sorts first.
  return c != 0 ? c : ThreeWay(l, r);
}

// -1, 0 or 1, kUnordered or kNotComparable.
int CompareValues(uint8_t code, const TExpToken& left, const TExpToken& right, uint32_t locale_id) {
  const uint8_t lt = left.Type;
  const uint8_t rt = right.Type;
  if (IsTextType(lt) || IsTextType(rt)) {
    // A text beside an untyped operand compares with that operand's stored text.
    const bool texts = (IsTextType(lt) || lt == 0) && (IsTextType(rt) || rt == 0);
    return texts ? CompareLocaleStrings(locale_id, NodeText(left), NodeText(right), false) : kNotComparable;
  }
  // Beside a BOOLEAN the other side counts only as zero or not zero, so the INTEGER 5 equals TRUE.
  if (lt == FLD_BOOLEAN || rt == FLD_BOOLEAN) {
    const bool a = ExactValue(left) != 0;
    const bool b = ExactValue(right) != 0;
    return ThreeWay(a, b);
  }
  if (IsBytesType(lt) && IsBytesType(rt))
    return CompareBytesValues(left, right, code == OP_EQUAL || code == OP_NOT_EQUAL);
  if (lt == FLD_DECIMAL || rt == FLD_DECIMAL) {
    if (lt == FLD_FLOAT || rt == FLD_FLOAT) {
      // The FLOAT as a whole currency count: 19.99 is 199900, as the DECIMAL 19.99 holds it.
      const auto side = [](const TExpToken& n) -> long double {
        return n.Type == FLD_DECIMAL ? static_cast<long double>(CurrencyOf(n).Scaled)
                                     : FloatAsCurrencyCount(n.FloatValue());
      };
      return ThreeWay(side(left), side(right));
    }
    // Compares whole counts without rounding: the INTEGER 20 becomes 200000 and equals the DECIMAL
    // 20.
    return ThreeWay(ScaledValue(left), ScaledValue(right));
  }
  if (lt == FLD_FLOAT || rt == FLD_FLOAT || lt == FLD_TIMESTAMP || rt == FLD_TIMESTAMP)
    return ThreeWay(FloatValue(left, right), FloatValue(right, left));
  if (IsExactType(lt) && IsExactType(rt)) return ThreeWay(ExactValue(left), ExactValue(right));
  return kNotComparable;
}

// Keeps the low bits that fit the result's type, so a value out of range wraps: 40000 stored as a
// SMALLINT reads back as -25536.
void StoreIntegerValue(TExpToken& result, uint64_t value) {
  ReserveNodeValue(result);
  switch (result.Type) {
    case FLD_SMALLINT:
    case FLD_WORD:
    case FLD_BOOLEAN:
      StoreLE16(result.Data(), static_cast<uint16_t>(value));
      break;
    case FLD_INTEGER:
    case FLD_DATE:
    case FLD_TIME:
      StoreLE32(result.Data(), static_cast<uint32_t>(value));
      break;
    case FLD_LARGEINT:
      StoreLE64(result.Data(), value);
      break;
    default:
      break;
  }
}

void StoreFloatValue(TExpToken& result, double value) {
  ReserveNodeValue(result);
  StoreLEDouble(result.Data(), value);
}

// A currency count with the given number of decimals; NULL when it leaves the currency range.
void StoreDecimalValue(TExpToken& result, int128 scaled, int places) {
  ReserveNodeValue(result);
  // The range is tested before the cast to 64 bits, which would otherwise cut a large count down
  // to an unrelated one. The capacity test likewise has to precede the span over the buffer.
  if (scaled > INT64_MAX || scaled < INT64_MIN || result.BufferCapacity() < static_cast<int32_t>(kBcdSize) ||
      !CurrencyToBcd(places, std::span<uint8_t, kBcdSize>(result.Data(), kBcdSize),
                     TCurrency::FromScaled(static_cast<int64_t>(scaled)))) {
    SetNodeNull(result);
  }
}

// a / b rounded to the nearest whole number, ties to even; b is not 0.
int128 DivideRounded(int128 a, int128 b) {
  // Division cuts toward zero, so q is moved one step away from zero when the remainder is over
  // half the divisor, or exactly half with q odd: 25 / 10 stays 2, 35 / 10 becomes 4 and -35 / 10
  // becomes -4.
  int128 q = a / b;
  const int128 r = a % b;
  if (r == 0) return q;
  const int128 twice = (r < 0 ? -r : r) * 2;
  const int128 divisor = b < 0 ? -b : b;
  // Taken from the operands because q may be 0 and carry no sign: -7 / 10 has q = 0 and must
  // become -1.
  const bool negative = (a < 0) != (b < 0);
  if (twice > divisor || (twice == divisor && (q & 1) != 0)) q += negative ? -1 : 1;
  return q;
}

// Serves DATE and TIME results too, whose stored day or millisecond numbers are added to and
// subtracted from like integers.
void IntegerArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const int64_t a = ExactValue(left);
  const int64_t b = ExactValue(right);
  switch (code) {
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_MULTIPLY:
      StoreIntegerValue(result, WrappingIntegerResult(code, a, b));
      break;
    case OP_MOD:
      if (b == 0) {
        SetNodeNull(result);
      } else {
        // The divisor -1 is set apart because the smallest 64-bit number % -1 overflows, while the
        // remainder is 0 for any a. Otherwise the sign follows the left operand: -7 MOD 3 is -1.
        StoreIntegerValue(result, b == -1 ? 0 : static_cast<uint64_t>(a % b));
      }
      break;
    default:
      break;
  }
}

// A FLOAT result with a DECIMAL operand, in currency terms.
void DecimalFloatArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const bool left_decimal = left.Type == FLD_DECIMAL;
  // The DECIMAL side as a count of ten-thousandths, whichever side it stands on; f is the other
  // operand in plain units.
  const double cur = static_cast<double>(CurrencyOf(left_decimal ? left : right).Scaled);
  const double f = static_cast<double>(NumericValueAsFloat(left_decimal ? right.Type : left.Type,
                                                           left_decimal ? right.Data() : left.Data()));
  const double k = kCurrencyScale;
  double value = 0;
  switch (code) {
    case OP_ADD:
      // The FLOAT is raised to a count and the sum brought back: 1.5 + 0.25 is (15000 + 2500) /
      // 10000 = 1.75.
      value = (cur + f * k) / k;
      break;
    case OP_SUBTRACT:
      value = left_decimal ? (cur - f * k) / k : (f * k - cur) / k;
      break;
    case OP_MULTIPLY:
      // Only one factor is a count, so a single division by the scale is enough: 2.5 * 2 is 25000
      // * 2 / 10000 = 5.
      value = cur * f / k;
      break;
    case OP_DIVIDE:
      // Tests whichever operand is the divisor, the right one: the FLOAT when the DECIMAL is on
      // the left, else the DECIMAL.
      if ((left_decimal ? f : cur) == 0) return SetNodeNull(result);
      // With the count on top the scale is divided out, with the count below it is multiplied back
      // in: 2.5 / 2 is 25000 / 2 / 10000 = 1.25, and 5 / 2.5 is 5 / 25000 * 10000 = 2.
      value = left_decimal ? cur / f / k : f / cur * k;
      break;
    default:
      return;
  }
  StoreFloatValue(result, value);
}

void FloatArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  if (left.Type == FLD_DECIMAL || right.Type == FLD_DECIMAL) return DecimalFloatArithmetic(code, left, right, result);
  // Each operand is read with the other at hand, so that a DATE beside a TIMESTAMP is turned into
  // milliseconds.
  const double a = static_cast<double>(FloatValue(left, right));
  const double b = static_cast<double>(FloatValue(right, left));
  switch (code) {
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_MULTIPLY:
      return StoreFloatValue(result, FloatResult(code, a, b));
    case OP_DIVIDE:
      if (b == 0) return SetNodeNull(result);
      return StoreFloatValue(result, a / b);
    default:
      return;
  }
}

void DecimalArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const int128 a = ScaledValue(left);
  const int128 b = ScaledValue(right);
  int128 value = 0;
  switch (code) {
    case OP_ADD:
      value = a + b;
      break;
    case OP_SUBTRACT:
      value = a - b;
      break;
    case OP_MULTIPLY:
      // Count x whole number when one side is an integer: its scaled form could overflow
      // 128 bits beside a large count.
      if (left.Type != FLD_DECIMAL && IsExactType(left.Type)) {
        value = static_cast<int128>(ExactValue(left)) * b;
      } else if (right.Type != FLD_DECIMAL && IsExactType(right.Type)) {
        value = a * static_cast<int128>(ExactValue(right));
      } else {
        // The product of two counts carries the scale twice, so one is divided out: 1.5 * 2.5 is
        // 15000 * 25000 / 10000 = 37500, the count of 3.75.
        value = DivideRounded(a * b, kCurrencyScale);
      }
      break;
    case OP_DIVIDE:
      if (b == 0) return SetNodeNull(result);
      // Dividing two counts cancels the scale, so it is multiplied in first: 1 / 3 is 10000 *
      // 10000 / 30000, rounded to 3333, the count of 0.3333.
      value = DivideRounded(a * kCurrencyScale, b);
      break;
    default:
      return;
  }
  StoreDecimalValue(result, value, result.Scale);
}

void JoinTexts(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  ReserveNodeValue(result);
  // Without this the room below would be computed from a size that cannot even hold the
  // terminating zero.
  if (result.Size <= 0) return;
  const std::string_view a = NodeText(left);
  const std::string_view b = NodeText(right);
  // Size includes the terminating zero, so a size of 9 leaves room for 8 characters. The left text
  // is placed first and the right one gets what remains; whatever does not fit is cut off.
  const size_t room = static_cast<size_t>(result.Size) - 1;
  const size_t na = std::min(a.size(), room);
  const size_t nb = std::min(b.size(), room - na);
  auto* out = reinterpret_cast<char*>(result.Data());
  std::memcpy(out, a.data(), na);
  std::memcpy(out + na, b.data(), nb);
  out[na + nb] = 0;
}

void Arithmetic(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  if (code == OP_ADD && IsTextType(left.Type) && IsTextType(right.Type)) return JoinTexts(left, right, result);
  if (code == OP_DIVIDE && IsExactType(right.Type) && ExactValue(right) == 0) return SetNodeNull(result);
  // The result type and not the operands decides: INTEGER / INTEGER has a FLOAT result and so is
  // computed in floating point. A result type not listed leaves the token unchanged.
  switch (result.Type) {
    case FLD_SMALLINT:
    case FLD_INTEGER:
    case FLD_WORD:
    case FLD_LARGEINT:
    case FLD_DATE:
    case FLD_TIME:
      return IntegerArithmetic(code, left, right, result);
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
      return FloatArithmetic(code, left, right, result);
    case FLD_DECIMAL:
      return DecimalArithmetic(code, left, right, result);
    default:
      return;
  }
}

// Relies on the six comparison codes being consecutive, with OP_EQUAL the lowest and OP_LESS_EQUAL
// the highest.
bool IsComparison(uint8_t code) { return code >= OP_EQUAL && code <= OP_LESS_EQUAL; }

// The NULL rules; true when they decided the result.
bool ApplyNullRules(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const bool ln = left.NullFlag != 0;
  const bool rn = right.NullFlag != 0;
  if (!ln && !rn) return false;
  const bool texts = IsTextType(left.Type) && IsTextType(right.Type);
  switch (code) {
    case OP_EQUAL:
      // NULL = NULL holds and NULL beside a value does not, so the result is a plain truth value
      // and never NULL itself.
      StoreBoolValue(result, ln && rn);
      return true;
    case OP_NOT_EQUAL:
      StoreBoolValue(result, !(ln && rn));
      return true;
    case OP_GREATER:
    case OP_LESS:
      // Ordering two texts goes on to the ordinary comparison, where a NULL text that SetNodeNull
      // cleared counts as an empty one.
      if (texts) return false;
      StoreBoolValue(result, false);
      return true;
    case OP_GREATER_EQUAL:
    case OP_LESS_EQUAL:
      if (texts) return false;
      // Two NULLs count as equal, so '>=' and '<=' hold for them, in step with '='.
      StoreBoolValue(result, ln && rn);
      return true;
    case OP_ADD:
      // Joining treats a cleared NULL text as empty: NULL + 'abc' gives 'abc'.
      if (texts) return false;
      SetNodeNull(result);
      return true;
    case OP_SUBTRACT:
    case OP_MULTIPLY:
    case OP_DIVIDE:
    case OP_MOD:
      SetNodeNull(result);
      return true;
    default:  // AND, OR: only the values count
      return false;
  }
}

void NormalizeBoolResult(TExpToken& result) {
  if (result.Type != FLD_BOOLEAN || result.BufferCapacity() < 2) return;
  StoreLE16(result.Data(), NormalizeBool(LoadLE16(result.Data())));
}

// An operand without room for a truth value counts as false.
uint16_t Value16(const TExpToken& node) { return node.BufferCapacity() >= 2 ? LoadLE16(node.Data()) : 0; }

}  // namespace

// The types that compare and compute as whole 64-bit numbers. BOOLEAN is left out although
// ExactValue can read it, because it follows rules of its own.
bool IsExactType(uint8_t type) { return IsIntegerType(type) || type == FLD_DATE || type == FLD_TIME; }

uint64_t WrappingIntegerResult(uint8_t code, int64_t a, int64_t b) {
  // Unsigned arithmetic wraps by definition; the store keeps the result type's width.
  const auto ua = static_cast<uint64_t>(a);
  const auto ub = static_cast<uint64_t>(b);
  if (code == OP_ADD) return ua + ub;
  return code == OP_SUBTRACT ? ua - ub : ua * ub;
}

// As in WrappingIntegerResult, any code other than '+' and '-' is taken as '*', so callers must
// sort out the codes first. Division stays with the caller, which has to test for zero.
double FloatResult(uint8_t code, double a, double b) {
  if (code == OP_ADD) return a + b;
  return code == OP_SUBTRACT ? a - b : a * b;
}

// A result outside -1, 0 and 1, such as kUnordered, satisfies only '<>'.
bool ComparisonHolds(uint8_t code, int c) {
  switch (code) {
    case OP_EQUAL:
      return c == 0;
    case OP_NOT_EQUAL:
      return c != 0;
    case OP_GREATER:
      return c == 1;
    case OP_LESS:
      return c == -1;
    case OP_GREATER_EQUAL:
      return c == 0 || c == 1;
    default:  // OP_LESS_EQUAL
      return c == 0 || c == -1;
  }
}

void EvaluateUnaryOperator(uint8_t code, const TExpToken& operand, TExpToken& result) {
  if (code == OP_NOT) {
    // NullFlag is not consulted: a NULL operand with its value cleared counts as false, so NOT
    // gives TRUE.
    StoreBoolValue(result, Value16(operand) == 0);
  } else if (code == OP_NEGATE || code == OP_IDENTITY) {
    if (operand.NullFlag != 0) {
      SetNodeNull(result);
    } else if (operand.Type == FLD_DECIMAL) {
      const int128 c = CurrencyOf(operand).Scaled;
      // Negated in 128 bits, where even the smallest 64-bit count has a counterpart; as that one
      // is out of range again, StoreDecimalValue makes it NULL.
      StoreDecimalValue(result, code == OP_NEGATE ? -c : c, operand.Scale);
    } else if (operand.Type == FLD_FLOAT || operand.Type == FLD_TIMESTAMP) {
      const double v = operand.FloatValue();
      StoreFloatValue(result, code == OP_NEGATE ? -v : v);
    } else if (IsExactType(operand.Type)) {
      const auto v = static_cast<uint64_t>(ExactValue(operand));
      // Unsigned negation wraps instead of overflowing for the smallest 64-bit number.
      StoreIntegerValue(result, code == OP_NEGATE ? 0 - v : v);
    }
  }
  NormalizeBoolResult(result);
}

void EvaluateBinaryOperator(uint8_t code, const TExpToken& left, const TExpToken& right, uint32_t locale_id,
                            TExpToken& result) {
  if (!ApplyNullRules(code, left, right, result)) {
    if (IsComparison(code)) {
      // An untyped operand that is not NULL equals nothing: '=' gives FALSE and '<>' gives TRUE.
      // The ordering comparisons still go on to CompareValues.
      const bool untyped = (left.Type == 0 && left.NullFlag == 0) || (right.Type == 0 && right.NullFlag == 0);
      if (untyped && (code == OP_EQUAL || code == OP_NOT_EQUAL)) {
        StoreBoolValue(result, code == OP_NOT_EQUAL);
      } else {
        const int c = CompareValues(code, left, right, locale_id);
        // The test keeps kNotComparable away from ComparisonHolds, which would take it for a plain
        // inequality and make '<>' true.
        if (c != kNotComparable) StoreBoolValue(result, ComparisonHolds(code, c));
      }
    } else if (code == OP_AND) {
      StoreBoolValue(result, Value16(left) != 0 && Value16(right) != 0);
    } else if (code == OP_OR) {
      StoreBoolValue(result, Value16(left) != 0 || Value16(right) != 0);
    } else {
      Arithmetic(code, left, right, result);
    }
  }
  // Runs on every path, including those that stored nothing, where it works on the bytes the
  // result already had.
  NormalizeBoolResult(result);
}

// The right operand comes before the left in the parameter list, and both have the same type, so
// exchanged arguments would still compile. Any code other than OP_EQUAL is handled as '<>'.
void EvaluatePrefixComparison(uint8_t code, int32_t prefix_length, bool case_insensitive, uint32_t locale_id,
                              TExpToken& result, const TExpToken& right, const TExpToken& left) {
  const bool equal_test = code == OP_EQUAL;
  const bool ln = left.NullFlag != 0;
  const bool rn = right.NullFlag != 0;
  bool outcome;
  if (ln || rn) {
    outcome = equal_test ? (ln && rn) : !(ln && rn);
  } else if (left.Type == 0 || right.Type == 0) {
    outcome = !equal_test;
  } else {
    const size_t n = prefix_length > 0 ? static_cast<size_t>(prefix_length) : 0;
    const int c = CompareLocaleStrings(locale_id, NodeText(left), NodeText(right), case_insensitive, n);
    outcome = equal_test ? c == 0 : c != 0;
  }
  StoreBoolValue(result, outcome);
}

// Tells whether a pattern is fixed text followed by an unescaped wildcard, so that comparing a
// prefix can stand in for matching. With '*' as the wildcard and no escape, ab* passes, while a*b*
// and *b do not.
bool IsPrefixPattern(std::string_view pattern, char wildcard, char escape) {
  if (pattern.empty()) return false;
  const bool has_escape = escape != 0;
  // A wildcard in front leaves no fixed text, so only a pattern made entirely of wildcards passes.
  // If the escape is the wildcard character itself, the first one may be escaping the second, and
  // the tests below decide.
  if (pattern.front() == wildcard && !(has_escape && escape == wildcard))
    return std::all_of(pattern.begin(), pattern.end(), [&](char c) { return c == wildcard; });
  const size_t last = pattern.size() - 1;
  if (pattern[last] != wildcard) return false;
  // An escaped wildcard at the end is an ordinary character, so the pattern has no open end.
  if (last > 0 && has_escape && pattern[last - 1] == escape) return false;
  for (size_t i = 0; i < last; ++i) {
    if (pattern[i] != wildcard) continue;
    // Reading one past i stays inside the pattern because the loop stops before the last
    // character. A wildcard followed by another is let through here, and the run is judged by its
    // last member: in a**b* the second '*' stands before b and fails.
    const bool doubled = pattern[i + 1] == wildcard;
    const bool escaped = has_escape && i > 0 && pattern[i - 1] == escape;
    if (!doubled && !escaped) return false;
  }
  return true;
}

}  // namespace tavrix
