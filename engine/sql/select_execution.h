// Running a SELECT: the source tables are opened through cursors, the joined rows walked
// depth-first from the driver table (select_joins.cpp: inner, left outer and, turned around,
// right outer joins; the joined tables sought by key or hashed), WHERE tested on every joined
// row, then the result rows built, grouped and aggregated, made
// distinct, merged with the set operands, ordered and cut to TOP. The rows are kept in memory
// (TSelectResult) and, for the statement's own result, copied into a result table in the
// session's private folder (TResultTable, select_result_table.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_verifier.h"
#include "engine/sql/select_joins.h"
#include "engine/sql/select_value_bytes.h"

namespace tavrix {

class TDataQuery;
class TDataCursor;
class TFilter;
class TDataDirectory;
class TSourceTable;
class TResultField;
class TJoinExpression;
class TPlanText;

// One value in the evaluator's form: texts zero-terminated, numbers little-endian.
struct TSelectValue {
  bool Null = true;
  TValueBytes Bytes;
};
static_assert(sizeof(TSelectValue) == 28);

struct TSelectColumn {
  std::string DisplayName;
  uint8_t Type = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;  // texts: length + 1
  uint8_t Scale = 0;
  // Not part of the visible result: the value of an aggregate inside a larger expression, or
  // the count and sum behind an AVG or STDDEV. Hidden columns follow the visible ones.
  bool Hidden = false;
  // A bare column's source: "table.column" and the table's database; empty when computed.
  std::string Origin;
  std::string OriginDatabase;
};

// The current record of every source table (empty: the table's NULL row).
using TJoinedRow = std::vector<std::vector<uint8_t>>;

struct TSelectResult {
  std::vector<TSelectColumn> Columns;
  std::vector<std::vector<TSelectValue>> Rows;
  // The ORDER BY the rows are in: column and descending flag; texts without case when NoCase.
  std::vector<std::pair<int32_t, bool>> Order;
  bool OrderNoCase = false;
  // Without ORDER BY, the order the rows are in all the same: the GROUP BY columns, or the
  // first table's primary key as far as its fields are selected; none: the order they came in.
  std::vector<std::pair<int32_t, bool>> DefaultOrder;
  std::vector<int32_t> GroupBy;  // the GROUP BY columns of a grouped result
  bool Distinct = false;         // DISTINCT and not aggregated
  // ENCRYPTED WITH: the result table's password (none: not encrypted).
  std::string Password;
  // The largest BLOB block of the tables the columns come from, at least 512.
  uint32_t BlobBlockSize = 512;
};

// Counts records read from source tables, for callers that check that a plan reads each row
// once.
struct TSelectCounters {
  uint64_t RecordsRead = 0;
  uint64_t RecordsHeld = 0;  // the most source records held in memory at once
  uint64_t JoinedRowsTested = 0;  // rows of joined tables tested against the rows before them
  uint64_t SubQueryValuesCompared = 0;  // values of IN sub-queries compared one by one
};

class TSelectExecution final : public TExpColumnResolver, public TExpValueFetcher {
 public:
  // `outer`: the execution of the query a sub-query stands in, for correlated columns.
  TSelectExecution(TDataQuery& query, TSelectExecution* outer);
  ~TSelectExecution() override;
  TSelectExecution(const TSelectExecution&) = delete;
  TSelectExecution& operator=(const TSelectExecution&) = delete;

  // Opens the tables, expands the select list and types every expression.
  void Prepare();
  // Whether the result may be the table's own records (a live result): asked for, one table,
  // no grouping, DISTINCT, TOP, set operands or sub-queries, and an ORDER BY that an index of
  // the table serves.
  bool CanBeLive();
  // The live result's cursor; the expressions of its computed fields stay with this object.
  std::unique_ptr<TDataCursor> OpenLiveCursor();
  // Reads the current contents of the tables into `result`.
  void Run(TSelectResult& result);
  const TSelectCounters& Counters() const { return counters_; }
  // UPDATE and DELETE (change_rows.cpp): every qualifying joined row, the tables' current rows
  // set, is handed to `row` with the first table's record as read; `row` may rewrite that
  // record (the values after it then see the change). Reports the statement's progress and
  // answers true when its callback aborted.
  bool WalkChangedRows(const std::function<void(std::vector<uint8_t>& target_record)>& row);
  // The plan sections of the last execution (select_plan.cpp): the tables, for a SELECT how
  // its result is made (`live`), the WHERE conditions and the joins. `first_table_rows`: the
  // first table's row count before a change (-1: its count now).
  void WritePlan(TPlanText& plan, bool live, bool select, int64_t first_table_rows = -1);
  size_t VisibleColumns() const;
  // The statement's locale: LOCALE when written, else the first table's.
  uint32_t Locale() const { return locale_; }

  // The evaluator's and the type checker's hooks.
  bool ResolveColumn(TExpToken& column) override;
  bool FetchColumnValue(const void* record, TExpToken& column) override;
  bool SubQueryHasRows(TExpToken& sub_query, TExpToken& in_node) override;
  std::string ColumnTableName(const TExpToken& column) override;
  // LASTAUTOINC(table) and IDENT_CURRENT(table): the named table, opened when first asked.
  TSourceTable* AddSourceTable(std::string_view table_name) override;
  int32_t LastAutoIncValue(TSourceTable& table) override;
  std::optional<bool> TextSearch(const TExpToken& column, std::string_view column_text,
                                 std::string_view words) override;
  std::optional<int32_t> TextOccurs(const TExpToken& column, std::string_view column_text,
                                    std::string_view words) override;

  struct TTableRun;
  struct TOutputColumn;
  struct TAggregate;
  struct TGroup;
  struct TGroupSet;
  struct TJoinWalk;
  struct TTopRows;

 private:
  friend class TEqualityProbe;

  void OpenTables();
  void ExpandSelectList();
  void CheckAggregates();
  void VerifyCondition(TExpToken* condition, const std::string& what);
  void CollectAggregates(TExpToken* node, std::vector<TAggregate*>& found);
  void CheckHavingAggregates(const TExpToken* node) const;
  void CheckJoinCondition(const TJoinExpression& join) const;
  const TSourceTable* JoiningTable(const TJoinExpression& join) const;
  void CheckJoinTargets() const;
  bool IndexOrdersLikeStatement(const TDataCursor& cursor, uint8_t type) const;
  const TExpToken* ExtremeThroughIndex(uint8_t& index) const;
  void ReadIndexEnds(TTableRun& run, uint8_t index, const TExpToken& column);
  // DISTINCT read through an index's distinct keys, TOP through the ORDER BY's index
  // (select_index_reads.cpp).
  std::optional<uint8_t> DistinctThroughIndex() const;
  void ReadDistinctKeys(TTableRun& run, uint8_t index);
  std::optional<uint8_t> TopThroughIndex() const;
  void ReadFirstRecords(TTableRun& run, uint8_t index, size_t count);
  std::span<const uint8_t> TakeVisibleRecord(TTableRun& run);
  // The joined rows (select_joins.cpp): the driver, and the tables an index finds by key, are
  // read as the walk goes; the others are read whole (or hashed) first.
  void ReadTables();
  void ResetTables();
  bool OrderJoins();
  void ArrangeRightJoins();
  bool PlainInGroup(const TRightGroup& group, size_t at) const;
  uint8_t JoinLevelsGrade(std::vector<TJoinLevel>& levels, bool reordered);
  TJoinLevel LevelAt(size_t t, bool reordered, const std::vector<TExpToken*>& pool);
  void FindLevelKey(size_t t, TJoinLevel& level, const std::vector<TExpToken*>& candidates);
  void ReadWhole(TTableRun& run);
  void FillBatch(TTableRun& run, bool first);
  void LockJoinedTables(bool lock);
  bool OpenKeyRange(TTableRun& run, const TJoinLevel& level);
  bool LevelHolds(TTableRun& run, const TJoinLevel& level);
  void CountHeld(int64_t change);
  bool WalkJoinedRows(TJoinWalk& walk);
  bool StepDriver(TJoinWalk& walk);
  bool StepTable(size_t t, TJoinWalk& walk);
  TJoinedRow CurrentRow() const;
  void SetCurrent(const TJoinedRow& row);
  std::string JoinDescription() const;
  size_t FirstWrittenTable() const;
  bool Holds(TExpToken* condition);
  TSelectValue Evaluate(TExpToken* expression);
  void EvaluateInto(TExpToken* expression, TSelectValue& value);
  // The expression's value left in its own token.
  void Compute(TExpToken* expression);
  void AddPlainRow(TSelectResult& result);
  // TOP with an ORDER BY kept to its rows while filling (select_top_rows.cpp).
  bool KeepsTopRowsWhileFilling() const;
  // TOP without ORDER BY over rows neither aggregated, DISTINCT nor merged: the first TOP rows
  // read are the rows, and the walk stops there.
  bool StopsAtTop() const;
  bool GoesBefore(const std::vector<TSelectValue>& a, uint64_t a_added, const std::vector<TSelectValue>& b,
                  uint64_t b_added) const;
  void AddTopRow(TTopRows& top);
  // EvaluateInto for column `at`; one whose value is read from its row as stored (fixed size,
  // not a BLOB nor a text) is read without the evaluator, the column's token left as it was.
  void ValueOfTopColumn(TTopRows& top, size_t at, TSelectValue& value);
  // The driver's current record's RecordID: the order its rows were added in.
  uint32_t DriverRecordID() const;
  void TakeTopRows(TTopRows& top, TSelectResult& result);
  uint32_t SourceBlobBlockSize() const;
  void AccumulateRow(TGroupSet& groups);
  void FinishGroups(TGroupSet& groups, TSelectResult& result);
  void MergeSetOperands(TSelectResult& result);
  // The hidden columns of an aggregated result, and their values for one group.
  void AddHiddenColumns(TSelectResult& result) const;
  void AddHiddenValues(const TGroup& group, std::vector<TSelectValue>& row) const;
  void OrderRows(TSelectResult& result);
  void CarryRunningSums(TSelectResult& result) const;
  std::vector<std::pair<int32_t, bool>> DefaultOrder() const;
  int32_t OrderingColumn(const std::string& table, const std::string& column, int32_t number,
                         const std::string& text) const;
  TTableRun* RunOf(const TSourceTable* table);
  bool OrderByIndex(TDataCursor& cursor, uint8_t& index) const;
  // The condition as an active filter of the cursor, answered from its indexes where they can.
  TFilter* AddConditionFilter(TDataCursor& cursor, const TExpToken& condition) const;
  // The condition made ready to be a filter of a cursor (outer parts folded into constants).
  TExpTreePtr FilterTree(const TExpToken& condition) const;
  // The parts of WHERE and of the JOIN conditions that can restrict one table's records
  // before the joins (select_table_filters.cpp).
  void FindTableFilters();
  // Per table: whether a joined row can carry its NULL row (a LEFT join's table, the tables
  // written before a RIGHT join).
  std::vector<bool> NullableTables() const;
  // Its own conditions as filters of a table's cursor: every one (kEveryFilter), or in two
  // passes: pass 1 those its indexes answer (graded 1 or 2), before the driver is chosen by
  // record count; pass 0 the others, only where joins follow and then only while a filter
  // costs no more than the optimised ones together; a condition left is tested row by row.
  // kPendingFilters: the others all (a table read whole holds only the records they pass).
  static constexpr int kEveryFilter = -1;
  static constexpr int kPendingFilters = -2;
  void ApplyTableFilters(TTableRun& run, int pass = kEveryFilter);
  bool CountsWithoutReading() const;
  bool WhereTestedByFilters() const;
  [[noreturn]] void Fail(const std::string& message) const;
  // The sections of WritePlan (select_plan.cpp).
  // Writes the heading and the optimised conditions; the others follow the join ordering, in
  // the returned plan.
  TPlanText WriteWherePlan(TPlanText& plan, const std::vector<const TExpToken*>& parts, bool live);
  void WriteJoinOrderingPlan(TPlanText& plan);
  void WriteJoinExecutionPlan(TPlanText& plan);
  void WriteSubQueryPlan(TPlanText& plan);

  TDataQuery& query_;
  TSelectExecution* outer_;
  uint32_t locale_ = 0;
  bool correlated_ = false;
  bool prepared_ = false;
  std::vector<std::unique_ptr<TTableRun>> tables_;  // in join order: the driver first
  std::vector<TJoinLevel> levels_;                  // per table of tables_
  bool reordered_ = false;                          // the driver was chosen by record count
  // A ... RIGHT JOIN B walked as B LEFT JOIN (A ...), for each RIGHT join turned around.
  std::vector<TRightGroup> right_groups_;
  bool arranged_ = false;                           // the RIGHT joins were arranged
  std::string written_joins_;                       // the join description before reordering
  int64_t held_now_ = 0;
  // UPDATE and DELETE walk their tables as written, the changed table driving in physical
  // order; its cursor keeps the rows that qualified at the start (change_rows.cpp).
  bool changing_ = false;
  // Reads the BLOB values the statement uses from the joined copies of the changed table.
  void KeepBlobsOfChangedCopies();
  // A single table read in physical order: its rows go in RecordID order after the walk.
  bool rows_by_record_id_ = false;
  bool joined_locked_ = false;                      // the tables sought by key hold their read locks
  int64_t filter_cost_ = 0;                         // bytes the optimised filters of this execution cost
  bool filter_cost_added_ = false;
  std::vector<std::unique_ptr<TOutputColumn>> columns_;
  std::vector<std::unique_ptr<TAggregate>> aggregates_;
  std::vector<TAggregate*> having_aggregates_;
  std::unordered_map<const TExpToken*, TAggregate*> aggregate_nodes_;
  const TGroup* current_group_ = nullptr;
  bool aggregated_ = false;
  bool where_in_filters_ = false;                        // every part of WHERE is a filter of one table's cursor
  std::vector<int32_t> group_columns_;                   // output columns, 0-based
  std::vector<std::pair<int32_t, bool>> order_columns_;  // output column, descending
  // Sub-queries of IN, by their query, with the values of their first column.
  std::unordered_map<const TDataQuery*, std::unique_ptr<TSelectResult>> sub_results_;
  // The hash texts of those values, for the sub-queries that do not depend on the outer row.
  std::unordered_map<const TDataQuery*, std::unordered_set<std::string>> sub_keys_;
  TSelectCounters counters_;
  std::vector<std::unique_ptr<TSelectExecution>> operands_;
  std::vector<TExpTreePtr> live_expressions_;
  std::vector<std::unique_ptr<TTableRun>> autoinc_tables_;
};

// The display names, types and rows of a SELECT; raises the statement's errors.
void RunSelect(TDataQuery& query, TSelectResult& result, TSelectCounters* counters = nullptr);

}  // namespace tavrix
