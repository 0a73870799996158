// What the built-in function rules share: evaluating and reading an argument, writing a
// text or integer result into the function node. The rules themselves are split by family:
// text and table functions (expr_builtin_functions.cpp), numeric functions
// (expr_numeric_functions.cpp), date and time functions (expr_date_functions.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/expr_evaluator.h"

namespace tavrix {

// Argument i evaluated with the caller's settings; a missing argument raises 11949.
TExpToken& EvaluatedArgument(TExpToken& node, size_t i, const TExpEvaluation& with);

// The argument's text, owned; a NULL argument reads as the empty text.
std::string ArgumentText(const TExpToken& node);

// A count argument as a whole 64-bit number (a LARGEINT is not cut to its low half); any
// non-integer type 0.
int64_t ArgumentCount(const TExpToken& node);

// Writes a text result of the given size (at least the text's length + 1); an empty text
// is NULL.
void StoreTextResult(TExpToken& node, std::string_view text, int64_t size);

// Writes a 32-bit integer result.
void StoreInt32Result(TExpToken& node, int32_t value);

// The numeric and the date and time families: false when the node's code is not theirs.
bool EvaluateNumericFunction(TExpToken& node, const TExpEvaluation& with);
bool EvaluateDateTimeFunction(TExpToken& node, const TExpEvaluation& with);

}  // namespace tavrix
