// The plan sections of a SELECT, UPDATE or DELETE: the tables opened, how the result is made,
// how each WHERE condition is applied, how the tables are joined, the conditions tested on
// whole joined rows and the IN sub-queries. Written after the execution, from what it did.
//
// Costs are bytes of index keys and records, estimated from what the execution knows:
// - a WHERE condition that filters one table: the filter optimiser's own estimate for it (the
//   index keys an index range reads, with their page overhead; every record of the table for
//   a condition no index answers);
// - a joined table, per candidate row (per joined row of the tables before it), with q its
//   qualifying records (those its own conditions let through, counted through its cursor's
//   filters, which its indexes answer where they can), r its record size, k the key size of
//   the index that finds it, c the candidate rows (the driver's qualifying records, times the
//   records each table before it gives a candidate row) and m the records one key finds (1
//   through a unique one-field index, else q spread over the candidate rows, at least 1):
//   sought by key through an index m x (k + r); hashed by key m x r plus its one read of q x r
//   shared out over the candidate rows; without a key every one of its q records, q x r;
// - an IN sub-query, per candidate row: with its values hashed, one value's bytes; compared
//   one by one, every value's; a correlated one runs again for each candidate row, so also
//   the records it reads (each table's q x r).
#include <algorithm>
#include <functional>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter/cursor_filter.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_text_form.h"
#include "engine/lib/sql_names.h"
#include "engine/sql/data_query.h"
#include "engine/sql/plan_text.h"
#include "engine/sql/select_execution.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

namespace {

using TTableRuns = std::vector<std::unique_ptr<TSelectExecution::TTableRun>>;

std::string TableText(const TSourceTable& table) {
  return table.TableName + " table (" + table.CorrelationName + ")";
}

// Visits every node of the tree.
void ForEachNode(const TExpToken* root, const std::function<void(const TExpToken&)>& visit) {
  if (root == nullptr) return;
  visit(*root);
  ForEachNode(root->Left, visit);
  ForEachNode(root->Right, visit);
  for (const TExpToken* arg : root->Args) ForEachNode(arg, visit);
}

bool Contains(const TExpToken* root, uint8_t kind, uint8_t code) {
  bool found = false;
  ForEachNode(root, [&](const TExpToken& node) { found = found || (node.Kind == kind && node.Code == code); });
  return found;
}

bool IsInSubQuery(const TExpToken& node) {
  return node.Kind == EXP_LIST_OPERATOR && (node.Code == OP_IN_SELECT || node.Code == OP_NOT_IN_SELECT);
}

// The source tables of the query whose columns the tree uses, in the order first met, and
// whether it holds an IN sub-query.
struct TTablesUsed {
  std::vector<const TSourceTable*> Tables;
  bool SubQuery = false;
};

TTablesUsed UsedBy(const TExpToken* root, const TDataQuery& query) {
  TTablesUsed used;
  ForEachNode(root, [&](const TExpToken& node) {
    if (IsInSubQuery(node)) used.SubQuery = true;
    if (node.Kind == EXP_COLUMN && node.SourceTable != nullptr && node.SourceTable->Query == &query &&
        std::find(used.Tables.begin(), used.Tables.end(), node.SourceTable) == used.Tables.end())
      used.Tables.push_back(node.SourceTable);
  });
  return used;
}

// A condition tested on whole joined rows: it holds an IN sub-query, or it mixes the columns of
// several tables other than as a comparison between two sides of one table each.
bool MixesTables(const TExpToken* part, const TDataQuery& query) {
  const TTablesUsed used = UsedBy(part, query);
  if (used.SubQuery) return true;
  if (used.Tables.size() < 2) return false;
  const bool comparison = part->Kind == EXP_BINARY && part->Code >= OP_EQUAL && part->Code <= OP_LESS_EQUAL;
  return !comparison || UsedBy(part->Left, query).Tables.size() > 1 || UsedBy(part->Right, query).Tables.size() > 1;
}

// The WHERE tree cut where it is applied: an AND over one table (or none) stays whole, one over
// several tables is cut into its sides.
void SplitByTable(const TExpToken* node, const TDataQuery& query, std::vector<const TExpToken*>& parts) {
  if (node == nullptr) return;
  if (node->Kind == EXP_BINARY && node->Code == OP_AND) {
    const TTablesUsed used = UsedBy(node, query);
    if (used.SubQuery || used.Tables.size() > 1) {
      SplitByTable(node->Left, query, parts);
      SplitByTable(node->Right, query, parts);
      return;
    }
  }
  parts.push_back(node);
}

// The parts joined by AND; an OR among several parts in parentheses.
std::string AndedText(const std::vector<const TExpToken*>& parts) {
  std::string text;
  for (const TExpToken* part : parts) {
    const bool either = parts.size() > 1 && part->Kind == EXP_BINARY && part->Code == OP_OR;
    text += (text.empty() ? "" : " AND ") + (either ? "(" + ExpressionToText(part) + ")" : ExpressionToText(part));
  }
  return text;
}

// The notes that precede conditions using TEXTSEARCH() or NOT, each once.
void AddNotes(TPlanText& plan, const std::vector<const TExpToken*>& conditions) {
  const auto any = [&](uint8_t kind, uint8_t code) {
    return std::any_of(conditions.begin(), conditions.end(),
                       [&](const TExpToken* condition) { return Contains(condition, kind, code); });
  };
  if (any(EXP_FUNCTION, FN_TEXTSEARCH)) {
    plan.Add("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
    plan.Add();
  }
  if (any(EXP_UNARY, OP_NOT)) {
    plan.Add(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need for "
        "an additional record scan to remove deleted records");
    plan.Add();
  }
}

void AddExpression(TPlanText& plan, const std::string& text) {
  plan.Add("The expression:");
  plan.Add();
  plan.Add(text);
  plan.Add();
}

// The records a table's conditions let through: those read whole are in hand, the others are
// counted through the cursor's active filters (the changed table's before the change).
int64_t QualifyingRecords(const TSelectExecution::TTableRun& run) {
  if (run.CountBeforeChange >= 0) return run.CountBeforeChange;
  return run.Streamed ? int64_t(run.Cursor->GetRecordCount()) : int64_t(run.Records.size());
}

int64_t CeilDivide(int64_t a, int64_t b) { return b <= 0 ? a : (a + b - 1) / b; }

// What one joined table costs per candidate row (the rule at the top of the file).
std::vector<int64_t> JoinCosts(const TTableRuns& tables, const std::vector<TJoinLevel>& levels) {
  std::vector<int64_t> costs(tables.size(), 0);
  if (tables.empty()) return costs;
  constexpr int64_t kMost = int64_t(1) << 53;
  int64_t candidates = std::max<int64_t>(QualifyingRecords(*tables.front()), 1);
  for (size_t t = 1; t < tables.size() && t < levels.size(); ++t) {
    const TSelectExecution::TTableRun& run = *tables[t];
    const TJoinLevel& level = levels[t];
    const int64_t q = QualifyingRecords(run);
    const int64_t r = run.Cursor->GetRecordSize();
    int64_t matches = q;
    if (level.Key != nullptr) {
      const TIndexDescriptor* index = level.Indexed ? &run.Cursor->GetIndexDefinition(level.Index) : nullptr;
      const bool unique = index != nullptr && index->Unique() && index->KeyFieldCount() == 1;
      matches = unique ? 1 : std::max<int64_t>(CeilDivide(q, candidates), 1);
      if (run.Streamed)
        costs[t] = matches * (int64_t(index != nullptr ? index->KeyLength() : 0) + r);
      else
        costs[t] = matches * r + CeilDivide(q * r, candidates);
    } else {
      costs[t] = q * r;
    }
    candidates = std::min(candidates * std::max<int64_t>(matches, 1), kMost);
  }
  return costs;
}

}  // namespace

void TSelectExecution::WritePlan(TPlanText& plan, bool live, bool select, int64_t first_table_rows) {
  // The set operands run before the query's own rows are merged with theirs.
  for (size_t i = 0; i < operands_.size() && i < query_.SetOperands.size(); ++i) {
    const TDataQuery& operand = *query_.SetOperands[i];
    plan.Rule('-');
    plan.Add(SetOperationName(operand.SetOperation) + " query");
    plan.Rule('-');
    plan.Add();
    plan.Add(operand.StatementText);
    plan.Add();
    operands_[i]->WritePlan(plan, false, true);
    plan.Rule('-');
    plan.Add();
  }
  plan.Heading("Tables Involved");
  // In the order the joins are taken before they are ordered by record counts: as written, a
  // RIGHT join's tables turned round.
  std::vector<TTableRun*> runs;
  if (reordered_) {
    for (const auto& source : query_.SourceTables)
      if (TTableRun* run = RunOf(source.get()); run != nullptr) runs.push_back(run);
  } else {
    for (const auto& run : tables_) runs.push_back(run.get());
  }
  for (TTableRun* run : runs) {
    run->Cursor->Refresh();
    const int64_t rows = run == tables_.front().get() && first_table_rows >= 0 ? first_table_rows
                                                                         : int64_t(run->Cursor->GetTableRecordCount());
    plan.Add(run->Source->TableName + " (" + run->Source->CorrelationName + ") table opened " +
             (run->Source->Exclusive ? "exclusive" : "shared") + ", has " + std::to_string(rows) + " rows");
  }
  plan.Add();
  const TSourceTable* driver = tables_.empty() ? nullptr : tables_.front()->Source;
  uint8_t order_index = 0;
  const bool order_by_driver =
      !tables_.empty() && tables_.size() == 1 && OrderByIndex(*tables_.front()->Cursor, order_index);
  const auto ordering_line = [&] {
    if (order_index == kNaturalOrderIndex)
      plan.Add("Result set will be in physical record order for the table " + driver->TableName);
    else if (order_index == 0)
      plan.Add("Result set will be ordered by the primary index for the table " + driver->TableName);
    else
      plan.Add("Result set will be ordered by the secondary index " +
               tables_.front()->Cursor->GetIndexDefinition(order_index).Name() + " for the table " +
               driver->TableName);
    plan.Add();
  };
  if (select && live) {
    plan.Heading("Result Set Generation");
    plan.Add("Result set will be live");
    plan.Add();
    plan.Add("Result set will consist of one or more rows");
    plan.Add();
    ordering_line();
  } else if (select) {
    plan.Heading("Result Set Generation");
    plan.Add("Result set will be canned");
    plan.Add();
    const bool one_row = aggregated_ && !query_.GroupByGiven;
    if (one_row) {
      plan.Add("Result set will consist of one grouped row");
      plan.Add();
    } else if (aggregated_) {
      plan.Add("Result set will consist of one or more grouped rows");
      plan.Add();
      plan.Add("Result set will be grouped by the following column(s) using a temporary index:");
      plan.Add();
      for (const int32_t at : group_columns_) plan.Add(columns_[size_t(at)]->Column.DisplayName);
      plan.Add();
      if (query_.HavingGiven) {
        // The aggregate calls read the group's values as columns: written as the calls they are.
        for (const auto& aggregate : aggregates_) aggregate->Node->Kind = EXP_FUNCTION;
        const std::string having = ExpressionToText(query_.Having.get());
        for (const auto& aggregate : aggregates_) aggregate->Node->Kind = EXP_COLUMN;
        AddExpression(plan, having);
        plan.Add("will be applied to each grouped row in the result set after the result set is generated");
        plan.Add();
      }
    } else if (query_.Distinct) {
      plan.Add("Result set will consist of one or more distinct rows");
      plan.Add();
      plan.Add("Duplicate result set rows will be removed using a temporary index on all of the result set columns");
      plan.Add();
    } else {
      plan.Add("Result set will consist of one or more rows");
      plan.Add();
    }
    if (query_.OrderByGiven && order_by_driver && !aggregated_ && !query_.Distinct) {
      ordering_line();
    } else if (query_.OrderByGiven) {
      plan.Add(std::string("Result set will be ordered by the following column(s) using a ") +
               (query_.OrderByNoCase ? "case-insensitive" : "case-sensitive") + " temporary index:");
      plan.Add();
      for (const auto& [at, descending] : order_columns_)
        plan.Add(columns_[size_t(at)]->Column.DisplayName + (descending ? " DESC" : " ASC"));
      plan.Add();
    } else if (aggregated_ && !one_row) {
      plan.Add("Result set will be ordered by the temporary index created for the grouping");
      plan.Add();
    }
    if (!query_.SetOperands.empty()) {
      plan.Add(
          "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and any "
          "distinct merging will use a temporary index");
      plan.Add();
    }
  }

  // WHERE: the parts on one table (or none) are applied to that table; the parts that find a
  // joined table's rows by key are its join; the rest is tested on every joined row.
  std::vector<const TExpToken*> table_parts;
  std::vector<const TExpToken*> scan_parts;
  {
    std::vector<const TExpToken*> parts;
    SplitByTable(query_.Where.get(), query_, parts);
    for (const TExpToken* part : parts) {
      bool joins = false;
      for (size_t t = 1; t < levels_.size(); ++t)
        joins = joins || (levels_[t].Key != nullptr && levels_[t].KeyCondition == part);
      if (joins) continue;
      const TTablesUsed used = UsedBy(part, query_);
      (used.SubQuery || used.Tables.size() > 1 ? scan_parts : table_parts).push_back(part);
    }
  }
  // The optimised conditions are applied before the joins are ordered, the others after.
  TPlanText unoptimized;
  if (!table_parts.empty()) unoptimized = WriteWherePlan(plan, table_parts, live);
  if (tables_.size() >= 2) WriteJoinOrderingPlan(plan);
  for (const std::string& line : unoptimized.Lines()) plan.AddWrapped(line);
  if (!scan_parts.empty()) {
    plan.Heading("Scan Expression Execution");
    AddExpression(plan, AndedText(scan_parts));
    plan.Add(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is generated");
    plan.Add();
  }
  if (tables_.size() >= 2) WriteJoinExecutionPlan(plan);
  WriteSubQueryPlan(plan);
}

TPlanText TSelectExecution::WriteWherePlan(TPlanText& plan, const std::vector<const TExpToken*>& parts, bool live) {
  TPlanText later;
  plan.Heading("WHERE Clause Execution");
  AddNotes(plan, parts);
  const TSourceTable* driver = tables_.front()->Source;
  // The tables whose rows can be NULL rows in the written order (the join order may have turned
  // a RIGHT join around): a LEFT join's table, the tables before a RIGHT join.
  std::vector<const TSourceTable*> outer_targets;
  for (size_t i = 0; i < query_.SourceTables.size(); ++i) {
    const TJoinExpression* join = query_.SourceTables[i]->Join;
    if (join != nullptr && join->Kind == kLeftOuterJoin) outer_targets.push_back(query_.SourceTables[i].get());
    if (join != nullptr && join->Kind == kRightOuterJoin)
      for (size_t before = 0; before < i; ++before) outer_targets.push_back(query_.SourceTables[before].get());
  }
  for (const TExpToken* part : parts) {
    TPlanText lines;
    AddExpression(lines, ExpressionToText(part));
    bool optimized = false;
    TTableRun* filtered = nullptr;
    std::vector<const TExpToken*> pieces;
    Conjuncts(part, pieces);
    for (auto& run : tables_)
      for (const TExpToken* piece : pieces)
        if (std::find(run->Filters.begin(), run->Filters.end(), piece) != run->Filters.end()) filtered = run.get();
    const TTablesUsed used = UsedBy(part, query_);
    // A condition without columns is tested with the driver's rows.
    const TSourceTable* table = used.Tables.empty() ? driver : used.Tables.front();
    const bool outer = std::find(outer_targets.begin(), outer_targets.end(), table) != outer_targets.end();
    if (filtered != nullptr && filtered->Streamed && filtered != tables_.front().get()) {
      // A table sought by key for each row before it tests its own conditions on the records found.
      lines.Add("is UN-OPTIMIZED and will be applied to each candidate row in the " + TableText(*filtered->Source) +
               " as the result set is generated");
    } else if (filtered != nullptr) {
      // The condition alone as a filter of a cursor of its own: its grade and the records it
      // lets through as the execution's filter has them, its cost as the optimiser weighs it.
      TDataCursor alone(filtered->Cursor->Directory());
      alone.SetTableName(filtered->Cursor->GetTableName());
      alone.ReadOnly = true;
      alone.Open();
      TExpTreePtr prepared = FilterTree(*part);
      TFilter* filter =
          alone.AddFilter(nullptr, nullptr, prepared.release(), true, nullptr, false, false, false, false);
      alone.ActivateFilter(filter);
      const uint8_t grade = filter->Grade();
      const bool rewritten = filter->Restructured();
      const uint32_t covered = filter->Bitmap().CountSet();
      alone.AnalyzeFilterExpression(filter->Tree(), true);
      optimized = live || grade != 0;
      if (optimized || tables_.size() >= 2)
        lines.Add(std::string(rewritten ? "has been rewritten and is " : "is ") + OptimizationLevelName(grade) +
                  ", covers " + std::to_string(covered) + " rows or index keys, costs " +
                  std::to_string(filter->Tree()->SizeEstimate) + " bytes, and will be applied to the " +
                  TableText(*filtered->Source) + " before any joins");
      else  // Without joins the records the others let through are tested one by one.
        lines.Add("is UN-OPTIMIZED and will be applied to each candidate row in the " + TableText(*filtered->Source) +
                  " as the result set is generated");
    } else if (outer) {
      lines.Add("will be applied to each candidate row in the result set as the result set is generated due to the " +
                TableText(*table) + " being the target of an OUTER join");
    } else {
      lines.Add("is UN-OPTIMIZED and will be applied to each candidate row in the " + TableText(*table) +
                " as the result set is generated");
    }
    lines.Add();
    for (const std::string& line : lines.Lines()) (optimized ? plan : later).AddWrapped(line);
  }
  return later;
}

void TSelectExecution::WriteJoinOrderingPlan(TPlanText& plan) {
  plan.Heading("Join Ordering");
  plan.Add(reordered_ ? written_joins_ : JoinDescription());
  plan.Add();
  if (!query_.NoJoinOptimize) {
    plan.Add("Optimizer will attempt to re-order the joins to a more optimal order");
    plan.Add(
        "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the joins in "
        "their declared order");
    plan.Add();
    if (reordered_) {
      plan.Heading("Optimized Join Ordering");
      plan.Add(JoinDescription());
    } else {
      plan.Add("The joins are already in optimal order and cannot be optimized any further");
    }
  } else {
    plan.Add("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause");
  }
  plan.Add();
}

// Per joined table, in join order: the conditions its rows must meet against the rows before it
// (graded OPTIMIZED where a key finds its rows, by index or by hash), then its row condition,
// the parts that only whole joined rows can answer.
void TSelectExecution::WriteJoinExecutionPlan(TPlanText& plan) {
  plan.Heading("Join Execution");
  if (query_.JoinOptimizeCosts) {
    plan.Add("Costs ARE being taken into account when executing this join");
    plan.Add(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
        "considering costs when optimizing this join");
  } else {
    plan.Add("Costs ARE NOT being taken into account when executing this join");
    plan.Add(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider costs "
        "when optimizing this join");
  }
  plan.Add();
  const std::vector<int64_t> costs = JoinCosts(tables_, levels_);
  for (size_t t = 1; t < tables_.size() && t < levels_.size(); ++t) {
    const TJoinLevel& level = levels_[t];
    std::vector<const TExpToken*> parts;
    for (const TExpToken* test : level.Tests) Conjuncts(test, parts);
    for (const TExpToken* test : level.EndTests) Conjuncts(test, parts);
    const bool keyed = level.Key != nullptr && level.KeyCondition != nullptr;
    // A key taken from WHERE (FROM A, B WHERE A.X = B.Y) joins the table too.
    if (keyed && std::find(parts.begin(), parts.end(), level.KeyCondition) == parts.end())
      parts.insert(parts.begin(), level.KeyCondition);
    std::vector<const TExpToken*> join_parts;
    std::vector<const TExpToken*> row_parts;
    uint8_t grade = 0;
    for (const TExpToken* part : parts) {
      if (MixesTables(part, query_)) {
        row_parts.push_back(part);
        continue;
      }
      const uint8_t part_grade = keyed && part == level.KeyCondition ? 2 : 0;
      grade = join_parts.empty() ? part_grade : TDataCursor::AndOptimizeLevel(grade, part_grade);
      join_parts.push_back(part);
    }
    if (!join_parts.empty()) {
      AddNotes(plan, join_parts);
      AddExpression(plan, AndedText(join_parts));
      plan.Add("is " + OptimizationLevelName(grade) +
               (query_.JoinOptimizeCosts ? " and is estimated to cost " + std::to_string(costs[t]) +
                                               " bytes per candidate row"
                                         : std::string()));
      plan.Add();
    }
    if (!row_parts.empty()) {
      AddExpression(plan, AndedText(row_parts));
      plan.Add("is UN-OPTIMIZED");
      plan.Add();
    }
  }
}

// The IN sub-queries this query evaluated: their values hashed when the sub-query does not
// depend on the row and its values compare as the tested one's, else compared one by one.
void TSelectExecution::WriteSubQueryPlan(TPlanText& plan) {
  std::vector<const TExpToken*> nodes;
  const auto collect = [&](const TExpToken* root) {
    ForEachNode(root, [&](const TExpToken& node) {
      if (IsInSubQuery(node) && std::find(nodes.begin(), nodes.end(), &node) == nodes.end()) nodes.push_back(&node);
    });
  };
  for (const auto& join : query_.JoinExpressions) collect(join->Condition.get());
  collect(query_.Where.get());
  for (const auto& column : columns_) collect(column->Expression);
  collect(query_.Having.get());
  for (const auto& value : query_.Values) collect(value->Expression.get());
  for (const TExpToken* node : nodes) {
    const TExpToken* holder = node->GetArg(1);
    const auto* sub_query = holder != nullptr ? dynamic_cast<const TDataQuery*>(holder->Query) : nullptr;
    const auto found = sub_query != nullptr ? sub_results_.find(sub_query) : sub_results_.end();
    if (found == sub_results_.end() || !found->second || sub_query->Execution == nullptr) continue;
    const TSelectResult& values = *found->second;
    const TSelectExecution& inner = *sub_query->Execution;
    const TExpToken* tested = node->GetArg(0);
    const int64_t value_size = values.Columns.empty() ? 0 : values.Columns.front().Size;
    const bool hashed = !inner.correlated_ && tested != nullptr && !values.Columns.empty() &&
                        TypeClassesMatch(tested->Type, values.Columns.front().Type);
    int64_t cost = hashed ? value_size : int64_t(values.Rows.size()) * value_size;
    if (inner.correlated_)
      for (const auto& run : inner.tables_) cost += QualifyingRecords(*run) * run->Cursor->GetRecordSize();
    plan.Heading("Sub-Query Execution");
    AddExpression(plan, ExpressionToText(node));
    plan.Add("is " + OptimizationLevelName(hashed ? 2 : 0) + " and is estimated to cost " + std::to_string(cost) +
             " bytes per candidate row");
    plan.Add();
  }
}

}  // namespace tavrix
