// Preparation of a typed filter or WHERE condition before it runs over a table. The prepared
// tree is a fresh copy in which every sub-expression without a column reference is folded
// into a constant of the type of the column it is compared with, '=' and '<>' against a text
// ending in '*' and LIKE patterns ending in '%' become prefix comparisons (kind 3), and
// comparisons of case-converted columns carry the pair flag. The input tree is never changed.
//
// Folding evaluates each column-free sub-expression once, with no record, so CURRENT_DATE,
// RAND and parameters keep the value they had at preparation. A constant whose conversion to
// the column's type would change the answer (3.7 against an integer column, 70000 against a
// SMALLINT) does not stand in the comparison as its cut value: '=' becomes never true, '<>'
// always true, and an ordering compares with the nearest value of the column's type and
// adjusts its operator to it (IntField >= 3.7 is prepared as IntField > 3, SmallField < 70000
// as SmallField <= 32767). An IN member no value of the column equals leaves the list (an
// emptied IN is never true, NOT IN always), and a BETWEEN whose low bound was cut down or
// high bound held up becomes the two adjusted comparisons. Errors raised while folding reach
// the caller and nothing is returned.
#pragma once

#include <cstdint>

#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_tree.h"

namespace tavrix {

struct TFilterPreparation {
  TExpValueFetcher* Fetcher = nullptr;  // for folding; may be null when folding reads no column
  uint32_t LocaleId = 0;                // the table's, or the statement's
  bool CaseInsensitive = false;         // '=' and '<>' against texts ignore case
  bool NoPartial = false;               // a trailing '*' is a plain character
};

// The prepared copy, owned by the caller; absent for an absent tree or one holding a node of
// kind 3 or 7.
TExpTreePtr PrepareFilterTree(const TExpToken* tree, const TFilterPreparation& with);

// Evaluates `expression` once, on a copy, and answers a constant of the reference's type,
// size and scale (a text stays a text, NULL stays NULL). A value the reference's type cannot
// hold is saturated at its bound and gets the cut flag.
TExpTreePtr EvaluateToConstant(const TExpToken& reference, const TExpToken& expression,
                               const TExpEvaluation& with);

}  // namespace tavrix
