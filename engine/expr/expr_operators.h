// The operators of the expression language over values that already sit in typed nodes:
// NOT, unary minus and plus, the comparisons, AND, OR, the arithmetic operators, MOD, text
// joining, and the prefix comparisons of prepared filters. They trust the type checker: the
// result node's type, subtype, size and scale are set, and only operand pairs it admits
// reach them. They keep no state and raise nothing.
//
// NULL rules are the engine's own: two NULLs are equal, a NULL is unequal to every value,
// arithmetic with a NULL gives NULL, and division or MOD by zero gives NULL. Integer
// arithmetic wraps (32 bits for SMALLINT, INTEGER and WORD, 64 bits with a LARGEINT); a
// DECIMAL result outside the currency range is NULL.
//
// The caller clears the result's NULL flag before each call; for '+' on texts it also sets
// the result size to left size + right size - 1 first.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expr/expr_tokens.h"

namespace tavrix {

// NOT (9), unary minus (15) or unary plus (16) of the operand into the result.
void EvaluateUnaryOperator(uint8_t code, const TExpToken& operand, TExpToken& result);

// Comparisons (3-8), AND (10), OR (11), '+' (17), '-' (18), '*' (19), '/' (20) and MOD
// (72). Texts compare under `locale_id`, case-sensitively and over the whole text.
void EvaluateBinaryOperator(uint8_t code, const TExpToken& left, const TExpToken& right, uint32_t locale_id,
                            TExpToken& result);

// '=' (3) or '<>' (4) over the first `prefix_length` characters of two texts (the whole
// texts for 0).
void EvaluatePrefixComparison(uint8_t code, int32_t prefix_length, bool case_insensitive, uint32_t locale_id,
                              TExpToken& result, const TExpToken& right, const TExpToken& left);

// Whether '=' against a text ending in the wildcard (or LIKE against a pattern ending in
// it) can be served as a prefix comparison. `escape` 0 means none.
bool IsPrefixPattern(std::string_view pattern, char wildcard, char escape);

// The order of two numbers: -1, 0 or 1 as `a` is below, equal to or above `b`, kUnordered
// when a NaN took part (unequal, and neither smaller nor greater).
inline constexpr int kUnordered = 2;
template <typename T>
constexpr int ThreeWay(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return a == b ? 0 : kUnordered;
}

// A type the comparisons order as a whole number: the integers, DATE and TIME.
bool IsExactType(uint8_t type);

// Whether the comparison (3-8) holds for the order `c` of its left operand to its right one.
bool ComparisonHolds(uint8_t code, int c);

// '+' (17), '-' (18) or '*' (19) of two integers as the evaluator computes it: in 64 bits,
// wrapping; a narrower result type keeps the low bits.
uint64_t WrappingIntegerResult(uint8_t code, int64_t a, int64_t b);

// '+', '-' or '*' of two doubles as the evaluator computes a FLOAT result.
double FloatResult(uint8_t code, double a, double b);

// 0 for 0, 1 for any other value.
constexpr uint16_t NormalizeBool(uint16_t value) { return value != 0 ? 1 : 0; }

// -1, 0 or 1.
constexpr int32_t SignOf(int32_t value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// Whether the node's value is a text (a string or a BLOB holding text).
constexpr bool IsTextType(uint8_t type) { return type == FLD_STRING || type == FLD_BLOB; }

// The node's value as a text: up to its first zero byte within its size and buffer.
std::string_view NodeText(const TExpToken& node);

// Makes the result NULL: its value zero-filled over its size, its NULL flag set.
void SetNodeNull(TExpToken& node);

// Makes sure the node's buffer holds its size.
void ReserveNodeValue(TExpToken& node);

// Writes a BOOLEAN 0 or 1 into the node's value.
void StoreBoolValue(TExpToken& node, bool value);

}  // namespace tavrix
