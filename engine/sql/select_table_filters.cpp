// Which conditions of a SELECT can restrict one source table's records before the joins.
// A part of WHERE joined to the rest by AND and using columns of one table only may filter
// that table, unless the table can stand on the NULL row of an outer join (the table written
// after a LEFT join, the tables written before a RIGHT join): there the condition decides on
// the NULL row too. A part of a JOIN ... ON condition that uses only the joined table filters
// it for inner and left joins (it only ever restricts the joined rows); the table of a right
// join keeps all its rows.
#include "engine/cursor/filter/cursor_filter.h"
#include "engine/expr/expr_tree_predicates.h"
#include "engine/sql/data_query.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

namespace {

// The one source table of this query whose columns the tree uses; null when it uses none,
// several, columns of other queries, sub-queries or functions that read tables.
const TSourceTable* OnlyTable(const TExpToken* root, const TDataQuery& query) {
  const TSourceTable* found = nullptr;
  std::vector<const TExpToken*> pending{root};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->Kind == EXP_LIST_OPERATOR && (node->Code == OP_IN_SELECT || node->Code == OP_NOT_IN_SELECT))
      return nullptr;
    if (node->Kind == EXP_FUNCTION && (node->Code == FN_LASTAUTOINC || node->Code == FN_IDENT_CURRENT)) return nullptr;
    if (node->Kind == EXP_COLUMN) {
      if (node->SourceTable == nullptr || node->SourceTable->Query != &query) return nullptr;
      if (found != nullptr && found != node->SourceTable) return nullptr;
      found = node->SourceTable;
    }
    pending.push_back(node->Left);
    pending.push_back(node->Right);
    for (const TExpToken* arg : node->Args) pending.push_back(arg);
  }
  return found;
}

}  // namespace

void Conjuncts(const TExpToken* node, std::vector<const TExpToken*>& parts) {
  if (node == nullptr) return;
  if (node->Kind == EXP_BINARY && node->Code == OP_AND) {
    Conjuncts(node->Left, parts);
    Conjuncts(node->Right, parts);
    return;
  }
  parts.push_back(node);
}

// A LEFT join's table, and the tables written before a RIGHT join (whatever the join order).
std::vector<bool> TSelectExecution::NullableTables() const {
  size_t right = 0;  // the tables written before this one
  for (size_t i = 0; i < query_.SourceTables.size(); ++i) {
    const TJoinExpression* join = query_.SourceTables[i]->Join;
    if (join != nullptr && join->Kind == kRightOuterJoin) right = i;
  }
  std::vector<bool> nullable(tables_.size(), false);
  for (size_t t = 0; t < tables_.size(); ++t) {
    const TJoinExpression* join = tables_[t]->Source->Join;
    if (join != nullptr && join->Kind == kLeftOuterJoin) nullable[t] = true;
    for (size_t before = 0; before < right; ++before)
      if (query_.SourceTables[before].get() == tables_[t]->Source) nullable[t] = true;
  }
  return nullable;
}

void TSelectExecution::ApplyTableFilters(TTableRun& run, int pass) {
  TDataCursor& cursor = *run.Cursor;
  if (pass == 1 || pass == kEveryFilter) {
    cursor.DropFilter(nullptr);
    run.Pending.clear();
    run.FiltersLeft = false;
  }
  if (pass == kEveryFilter) {
    for (const TExpToken* condition : run.Filters)
      if (!TreeHasColumn(AddConditionFilter(cursor, *condition)->Tree())) run.FiltersLeft = true;
    cursor.Resync();
    return;
  }
  const std::vector<const TExpToken*> conditions = pass == 1 ? run.Filters : std::move(run.Pending);
  run.Pending.clear();
  bool added = false;
  for (const TExpToken* condition : conditions) {
    TExpTreePtr tree = FilterTree(*condition);
    // Prepared into a constant test (LIKE '%'), the filter passes the rows whose column is
    // NULL too: the statement tests the condition on each row.
    if (!TreeHasColumn(tree.get())) run.FiltersLeft = true;
    const uint8_t grade = cursor.AnalyzeFilterExpression(tree.get(), true);
    const int64_t cost = tree->SizeEstimate;
    if (pass == 1 && grade == 0) {
      run.Pending.push_back(condition);
      continue;
    }
    // Without joins, or dearer than the optimised filters together, the condition is tested on
    // each row as it is read instead of by a scan of its own first.
    if (pass == 0 && (tables_.size() < 2 || (filter_cost_added_ && cost > filter_cost_))) {
      run.FiltersLeft = true;
      continue;
    }
    TFilter* filter = cursor.AddFilter(nullptr, nullptr, tree.release(), true, nullptr, false, false, false, false);
    cursor.ActivateFilter(filter);
    filter_cost_ += cost;
    filter_cost_added_ = true;
    added = true;
  }
  if (added || pass == 1) cursor.Resync();
}

void TSelectExecution::FindTableFilters() {
  const std::vector<bool> nullable = NullableTables();
  // A cursor filter compares texts in its table's locale: under another one the rows are tested
  // by the statement alone.
  std::vector<bool> own_locale(tables_.size(), false);
  for (size_t t = 0; t < tables_.size(); ++t) own_locale[t] = tables_[t]->Cursor->GetLocaleID() == locale_;
  std::vector<const TExpToken*> parts;
  Conjuncts(query_.Where.get(), parts);
  size_t pushed = 0;
  for (const TExpToken* part : parts) {
    const TSourceTable* table = OnlyTable(part, query_);
    for (size_t t = 0; t < tables_.size(); ++t)
      if (table == tables_[t]->Source && !nullable[t] && own_locale[t]) {
        tables_[t]->Filters.push_back(part);
        ++pushed;
      }
  }
  where_in_filters_ = pushed == parts.size();
  for (size_t t = 1; t < tables_.size(); ++t) {
    const TJoinExpression* join = tables_[t]->Source->Join;
    if (join == nullptr || join->Kind == kRightOuterJoin) continue;
    parts.clear();
    Conjuncts(join->Condition.get(), parts);
    for (const TExpToken* part : parts)
      if (OnlyTable(part, query_) == tables_[t]->Source && own_locale[t]) tables_[t]->Filters.push_back(part);
  }
}

}  // namespace tavrix
