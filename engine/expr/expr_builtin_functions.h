// The built-in functions the evaluator hands on: every function node (kind 8) that is not
// CAST, a choosing function, CASE or an application function. The node's NULL flag has been
// cleared; the arguments are evaluated here with the caller's evaluation settings. An empty
// text result is NULL, as the engine treats an empty text.
#pragma once

#include "engine/expr/expr_evaluator.h"

namespace tavrix {

// Writes the function's value into the node. Functions without an evaluation rule raise
// engine error 11949.
void EvaluateBuiltinFunction(TExpToken& node, const TExpEvaluation& with);

}  // namespace tavrix
