// The evaluator of typed expression trees: computes a tree for one record, leaving every
// node's value, NULL flag and size in the node itself, so the root holds the result. The
// tree must have been through TExpressionVerifier: the evaluator relies on the types, sizes
// and scratch nodes it set. A tree is evaluated by one thread at a time; nothing is kept
// outside the tree.
//
// AND and OR evaluate their right operand first and skip the left one when the right one
// decides. Division and MOD by zero, failed casts and exceptions inside application
// functions give NULL, not errors; errors of the value fetcher pass through unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/expr/expr_tokens.h"

namespace tavrix {

// How an owner gives the evaluator its columns and sub-queries: a cursor reads its current
// record's fields, an SQL statement its source rows. Called on the evaluating thread.
class TExpValueFetcher {
 public:
  virtual ~TExpValueFetcher() = default;
  // Writes the column's current value, size (texts: length + 1) and NULL flag into the node;
  // `record` is what the caller handed to EvaluateExpression. The result is not used.
  virtual bool FetchColumnValue(const void* record, TExpToken& column) = 0;
  // The table a column argument of an application function is named after: its source
  // table's name, or the cursor that owns it. By default the column's table qualifier.
  virtual std::string ColumnTableName(const TExpToken& column) { return column.TableName; }
  // IN (sub-query): filters the sub-query held by `sub_query` by the value tested in
  // `in_node` (its argument 0) and answers whether any row remains. Only SQL statements have
  // sub-queries; the default raises.
  virtual bool SubQueryHasRows(TExpToken& sub_query, TExpToken& in_node);
  // LASTAUTOINC and IDENT_CURRENT: the last auto-increment value of the table the type
  // checker added to the owner's query for the node. Filters have no such tables; the
  // default is 0.
  virtual int32_t LastAutoIncValue(TSourceTable& table) {
    (void)table;
    return 0;
  }
  // TEXTSEARCH and TEXTOCCURS: whether the column's text holds the words, or how often, by
  // the full-text index of the table the column belongs to. Nothing when the column has
  // no table to search (then TEXTSEARCH is false and TEXTOCCURS 0); errors of the search
  // pass through.
  virtual std::optional<bool> TextSearch(const TExpToken& column, std::string_view column_text,
                                         std::string_view words) {
    (void)column, (void)column_text, (void)words;
    return std::nullopt;
  }
  virtual std::optional<int32_t> TextOccurs(const TExpToken& column, std::string_view column_text,
                                            std::string_view words) {
    (void)column, (void)column_text, (void)words;
    return std::nullopt;
  }
};

// What one evaluation works with. The locale governs text comparison, LIKE, UPPER and
// LOWER. A null fetcher is allowed for trees without column references.
struct TExpEvaluation {
  const void* Record = nullptr;
  uint32_t LocaleId = 0;
  TExpValueFetcher* Fetcher = nullptr;
};

// Evaluates the subtree; the result stays in `node`. A null node does nothing.
void EvaluateExpression(TExpToken* node, const TExpEvaluation& with);

// Evaluates the arguments of an application function (code 98) and calls it through the
// engine link; a function no longer declared leaves the node as it is, one without a result
// or one that raised makes it NULL.
void EvaluateCustomFunction(TExpToken& node, const TExpEvaluation& with);

// Converts the source's value into the target's type, size and scale (CAST, and the value
// chosen by IF, IFNULL, COALESCE, NULLIF and CASE). A value that does not convert makes the
// target NULL.
void EvaluateCast(TExpToken& target, const TExpToken& source);

// The whole stored value of a condition is non-zero (every byte of an integer counts).
bool ConditionHolds(const TExpToken& node);

// The engine error 11949 "Internal error: <what> specified illegally".
[[noreturn]] void RaiseIllegalExpression(const TExpToken& node, const std::string& what);

}  // namespace tavrix
