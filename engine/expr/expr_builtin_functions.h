// The built-in functions the evaluator hands on: every function node (kind 8) that is not
// CAST, a choosing function, CASE or an application function. The node's NULL flag has been
// cleared; the arguments are evaluated here with the caller's evaluation settings. An empty
// text result is NULL, as the engine treats an empty text.
//
// ACOS, ASIN, COT, EXP, LOG and LOG10 give NULL where they fail; the other float functions
// raise EInvalidOp or EOverflow (engine/lib/float_errors.h). A text result larger than a
// value can hold raises engine error 11950. LASTAUTOINC, IDENT_CURRENT, TEXTSEARCH and
// TEXTOCCURS ask the evaluation's value fetcher.
#pragma once

#include "engine/expr/expr_evaluator.h"

namespace tavrix {

// Writes the function's value into the node. Functions without an evaluation rule raise
// engine error 11949.
void EvaluateBuiltinFunction(TExpToken& node, const TExpEvaluation& with);

// Writes an EXTRACT part (codes 51-60) of the evaluated argument into the node as a 32-bit
// number: YEAR, MONTH, DAY, WEEK (ISO), DAYOFWEEK (Monday 1 .. Sunday 7) and DAYOFYEAR of a
// DATE or TIMESTAMP, HOUR, MINUTE, SECOND and MSECOND of a TIME or TIMESTAMP; a part the
// argument's type does not carry is 0, a NULL argument makes the node NULL.
void EvaluateDatePartFunction(const TExpToken& argument, TExpToken& node);

}  // namespace tavrix
