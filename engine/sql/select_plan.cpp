// The plan sections of a SELECT, UPDATE or DELETE: the tables opened, how the result is made,
// how each WHERE condition is applied and how the tables are joined.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter/cursor_filter.h"
#include "engine/expr/expr_filter_prep.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_text_form.h"
#include "engine/lib/sql_names.h"
#include "engine/sql/data_query.h"
#include "engine/sql/plan_text.h"
#include "engine/sql/select_execution.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

namespace {

std::string TableText(const TSourceTable& table) {
  return table.TableName + " table (" + table.CorrelationName + ")";
}

bool Contains(const TExpToken* root, uint8_t kind, uint8_t code) {
  if (root == nullptr) return false;
  if (root->Kind == kind && root->Code == code) return true;
  if (Contains(root->Left, kind, code) || Contains(root->Right, kind, code)) return true;
  return std::any_of(root->Args.begin(), root->Args.end(),
                     [&](const TExpToken* arg) { return Contains(arg, kind, code); });
}

// The last source table of the query whose columns the tree uses.
const TSourceTable* LastTable(const TExpToken* root, const TDataQuery& query, const TSourceTable* last) {
  if (root == nullptr) return last;
  if (root->Kind == EXP_COLUMN && root->SourceTable != nullptr && root->SourceTable->Query == &query &&
      (last == nullptr || root->SourceTable->TableNumber > last->TableNumber))
    last = root->SourceTable;
  last = LastTable(root->Left, query, last);
  last = LastTable(root->Right, query, last);
  for (const TExpToken* arg : root->Args) last = LastTable(arg, query, last);
  return last;
}

void AddNotes(TPlanText& plan, const TExpToken* condition) {
  if (Contains(condition, EXP_FUNCTION, FN_TEXTSEARCH)) {
    plan.Add("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
    plan.Add();
  }
  if (Contains(condition, EXP_UNARY, OP_NOT)) {
    plan.Add(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need for "
        "an additional record scan to remove deleted records");
    plan.Add();
  }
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
  // In the order written, also when another table drives the joins.
  for (const auto& source : query_.SourceTables) {
    TTableRun* run = RunOf(source.get());
    if (run == nullptr) continue;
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
        plan.Add("The expression:");
        plan.Add();
        plan.Add(ExpressionToText(query_.Having.get()));
        plan.Add();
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

  // WHERE: the parts that became filters of one table's cursor, then those tested row by row.
  if (query_.Where) {
    plan.Heading("WHERE Clause Execution");
    AddNotes(plan, query_.Where.get());
    std::vector<const TExpToken*> parts;
    Conjuncts(query_.Where.get(), parts);
    for (const TExpToken* part : parts) {
      plan.Add("The expression:");
      plan.Add();
      plan.Add(ExpressionToText(part));
      plan.Add();
      TTableRun* filtered = nullptr;
      for (auto& run : tables_)
        if (std::find(run->Filters.begin(), run->Filters.end(), part) != run->Filters.end()) filtered = run.get();
      const TSourceTable* last = LastTable(part, query_, nullptr);
      if (last == nullptr) last = driver;
      if (filtered != nullptr && filtered->Streamed && filtered != tables_.front().get()) {
        // A table sought by key for each row before it tests its own conditions on the records found.
        plan.Add("is UN-OPTIMIZED and will be applied to each candidate row in the " + TableText(*filtered->Source) +
                 " as the result set is generated");
      } else if (filtered != nullptr) {
        // The condition alone as a filter of a cursor of its own.
        TDataCursor alone(filtered->Cursor->Directory());
        alone.SetTableName(filtered->Cursor->GetTableName());
        alone.ReadOnly = true;
        alone.Open();
        TExpTreePtr copy = CopyExpressionTree(part);
        TDataCursor::PrepareFilterComparisons(copy.get());
        TFilterPreparation with;
        with.LocaleId = locale_;
        TExpTreePtr prepared = PrepareFilterTree(copy.get(), with);
        TFilter* filter = alone.AddFilter(nullptr, nullptr, prepared.release(), true, nullptr, false, false, false, false);
        alone.ActivateFilter(filter);
        plan.Add(std::string(filter->Restructured() ? "has been rewritten and is " : "is ") +
                 OptimizationLevelName(filter->Grade()) + ", covers " + std::to_string(filter->Bitmap().CountSet()) +
                 " rows or index keys, costs " + std::to_string(filter->Bitmap().GetBufferSize()) +
                 " bytes, and will be applied to the " + TableText(*filtered->Source) + " before any joins");
      } else if (last != nullptr && last->Join != nullptr && last->Join->Kind != kInnerJoin) {
        plan.Add("will be applied to each candidate row in the result set as the result set is generated due to the " +
                 TableText(*last) + " being the target of an OUTER join");
      } else if (last != nullptr) {
        plan.Add("is UN-OPTIMIZED and will be applied to each candidate row in the " + TableText(*last) +
                 " as the result set is generated");
      }
      plan.Add();
    }
  }

  if (tables_.size() < 2) return;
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
  for (size_t t = 1; t < tables_.size(); ++t) {
    const TJoinExpression* join = tables_[t]->Source->Join;
    const TExpToken* c = join != nullptr ? join->Condition.get() : nullptr;
    // An equality with a column of the joined table is answered through its key.
    bool keyed = c != nullptr && c->Kind == EXP_BINARY && c->Code == OP_EQUAL &&
                 ((c->Left->Kind == EXP_COLUMN && c->Left->SourceTable == tables_[t]->Source) ||
                  (c->Right->Kind == EXP_COLUMN && c->Right->SourceTable == tables_[t]->Source));
    std::string text = c != nullptr ? ExpressionToText(c) : std::string();
    if ((reordered_ || right_turned_) && t < levels_.size()) {
      // After reordering, the parts of the join conditions tested at this table.
      const TJoinLevel& level = levels_[t];
      text.clear();
      for (const TExpToken* test : level.Tests) text += (text.empty() ? "" : " AND ") + ExpressionToText(test);
      keyed = level.Key != nullptr &&
              std::find(level.Tests.begin(), level.Tests.end(), level.KeyCondition) != level.Tests.end();
      c = level.Tests.empty() ? nullptr : level.Tests.front();
      for (const TExpToken* test : level.Tests) AddNotes(plan, test);
    } else if (c != nullptr) {
      AddNotes(plan, c);
    }
    if (text.empty()) continue;
    plan.Add("The expression:");
    plan.Add();
    plan.Add(text);
    plan.Add();
    plan.Add(std::string("is ") + (keyed ? "OPTIMIZED" : "UN-OPTIMIZED"));
    plan.Add();
  }
}

}  // namespace tavrix
