// The text form of an expression tree, as the SQL plan shows it: "Qty > 5 AND Name LIKE
// 'A%'", "City IN ('X' , 'Y')", "Price BETWEEN 1 AND 9", "EXTRACT(YEAR,OrderDate)",
// "CAST(Code,VARCHAR(20))". Built from the nodes' own texts; not meant to be parsed again.
#pragma once

#include <string>

#include "engine/expr/expr_tokens.h"

namespace tavrix {

// The empty text for an absent node.
std::string ExpressionToText(const TExpToken* node);

// The text of a constant folded from `expression`: its value as a literal (NULL, TRUE or
// FALSE, numbers with '.', a DECIMAL with its scale's digits, texts, dates and times quoted; a
// text of more than 255 characters shows its first 255 and "..."), or, for a value no literal
// writes (bytes, a date or time outside the calendar or the day), the expression's text.
std::string FoldedConstantText(const TExpToken& constant, const TExpToken& expression);

}  // namespace tavrix
