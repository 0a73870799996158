// The inner parts of TSelectExecution shared by its source files: the per-table state, the
// output columns, the aggregate calls with their running state, and the value helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_tree.h"
#include "engine/lib/currency.h"
#include "engine/sql/select_execution.h"
#include "engine/sql/select_joins.h"

namespace tavrix {

struct TSelectExecution::TTableRun {
  TSourceTable* Source = nullptr;
  TDataDirectory* OwnDirectory = nullptr;  // a database other than the statement's
  std::unique_ptr<TDataCursor> Cursor;
  // The records in hand: every qualifying record of a table read whole, or the current batch
  // of a table read as the walk goes (select_joins.cpp).
  std::vector<std::vector<uint8_t>> Records;
  // Buffers of records let go, taken again by the next records kept.
  std::vector<std::vector<uint8_t>> Spare;
  int32_t Current = -1;  // -1: the null row of an outer join; kHeldRow: Held
  bool Streamed = false;  // read in batches: the driver, or a joined table through a key range
  bool AtEnd = false;     // a streamed table's last batch is in hand
  // The driver of UPDATE and DELETE: its qualifying records before the first change (-1: none).
  int64_t CountBeforeChange = -1;
  // A joined copy of the table UPDATE or DELETE changes: the BLOB values its records held
  // before the first change, by record and field (a change rewrites or frees a BLOB in place).
  struct TKeptBlob {
    std::vector<uint8_t> Bytes;
    uint8_t NullFlag = 0;
  };
  std::map<std::pair<int32_t, uint16_t>, TKeptBlob> KeptBlobs;
  std::vector<uint8_t> Held;  // a row kept after the walk (a group's first row)
  // A table found by key: the key sought and the length of its compared part (0: through a
  // range of the cursor instead).
  std::vector<uint8_t> SoughtKey;
  int32_t SoughtLength = 0;
  // Conditions on this table alone that every joined row must meet: they become filters of
  // its cursor, so only the records that meet them are read.
  std::vector<const TExpToken*> Filters;
  // Of those, the ones no index answers, waiting for the second pass (or tested row by row).
  std::vector<const TExpToken*> Pending;
  // One of Filters is not on the cursor, or passes more rows than it should: the statement
  // tests WHERE row by row.
  bool FiltersLeft = false;

  // The records in hand let go, their buffers kept for the next batch.
  void DropRecords() {
    for (auto& record : Records) Spare.push_back(std::move(record));
    Records.clear();
  }
  // A buffer to read the next record into: one let go before when there is one. KeepSpareRow
  // keeps it.
  std::vector<uint8_t>& SpareRow() {
    if (Spare.empty()) Spare.emplace_back();
    return Spare.back();
  }
  void KeepSpareRow() {
    Records.push_back(std::move(Spare.back()));
    Spare.pop_back();
  }
  // A copy of the record kept, in a buffer let go before when there is one.
  void KeepRecord(std::span<const uint8_t> record) {
    if (Spare.empty()) {
      Records.emplace_back(record.begin(), record.end());
      return;
    }
    Records.push_back(std::move(Spare.back()));
    Spare.pop_back();
    Records.back().assign(record.begin(), record.end());
  }
};

struct TSelectExecution::TOutputColumn {
  TResultField* Item = nullptr;  // none for a column of an expanded *
  TExpTreePtr Owned;             // the column token of an expanded *
  TExpToken* Expression = nullptr;
  std::string Given;  // the AS name
  TSelectColumn Column;
};

struct TSelectExecution::TAggregate {
  TExpToken* Node = nullptr;  // the call, turned into a column that reads the group's value
  TExpToken* Argument = nullptr;
  uint8_t Code = 0;
  bool CountStar = false;
  size_t Index = 0;
  TExpTreePtr Written;  // a copy of the call as written, for binding HAVING to the select list
  bool Hidden = false;  // inside a larger select-list expression: a hidden result column of its own
};

// The running state of one aggregate call in one group.
struct TAggregateState {
  int64_t Count = 0;
  int64_t IntegerSum = 0;
  long double FloatSum = 0;
  TCurrency CurrencySum;
  long double SquareSum = 0;
  TSelectValue Best;
};

struct TSelectExecution::TGroup {
  TJoinedRow FirstRow;
  std::vector<TAggregateState> States;
};

struct TSelectExecution::TGroupSet {
  std::unordered_map<std::string, size_t> Index;  // group key -> group
  std::vector<TGroup> Groups;
};

// The rows a TOP with an ORDER BY keeps while filling: a heap whose top goes last.
struct TSelectExecution::TTopRows {
  struct TRow {
    std::vector<TSelectValue> Values;
    uint64_t Added = 0;  // among equal keys the row added first goes first
  };
  size_t Limit = 0;
  uint64_t Added = 0;
  std::vector<TRow> Heap;
  TRow Spare;  // the row being built, then a dropped row's buffers
  // Per column, found at the first row: the table and stored field a plain column is read
  // from (null for a column evaluated).
  struct TStoredColumn {
    const TTableRun* Run = nullptr;
    const TFieldDefinition* Field = nullptr;
    size_t Offset = 0;  // of the field's NULL flag in the record, its bytes after it
    size_t Size = 0;
    bool Pseudo = false;  // RecordID or RecordHash, read by ReadFieldValue
  };
  std::vector<TStoredColumn> Stored;
};

class TEqualityProbe;

// The state of one depth-first walk over the joined rows.
struct TSelectExecution::TJoinWalk {
  std::function<bool(int32_t row, int32_t count)> DriverRow;  // false stops the walk
  std::function<bool()> Row;                                  // each joined row; false stops
  std::vector<std::unique_ptr<TEqualityProbe>> Probes;        // per table
  std::vector<std::vector<bool>> Matched;                     // rows a RIGHT join matched
  std::vector<uint64_t> GroupRows;  // per group start: the group's rows that met its condition
  std::vector<size_t> Open;         // the group starts stepping through their rows, outermost first
};

// Answers which rows of a joined table can satisfy a join condition of the form
// joined.column = expression over the tables before it: the rows with that key, found through
// a hash of the joined table's values. Other conditions give every row.
class TEqualityProbe {
 public:
  TEqualityProbe(TSelectExecution& execution, TExpToken* condition, size_t table);
  // Row numbers to test for the current rows of the tables before the joined one.
  const std::vector<int32_t>& Candidates(int32_t count);
  bool HasKey() const { return key_ != nullptr; }
  TExpToken* Key() const { return key_; }
  TExpToken* Probe() const { return probe_; }

 private:
  TSelectExecution& execution_;
  TExpToken* key_ = nullptr;    // the joined table's column
  TExpToken* probe_ = nullptr;  // the other side
  size_t table_ = 0;
  bool built_ = false;
  std::unordered_map<std::string, std::vector<int32_t>> rows_;
  std::vector<int32_t> result_;
};

// Puts records read in slot order (a record added after a delete can take an earlier slot) in
// the order they were added.
void SortByRecordID(std::vector<std::vector<uint8_t>>& records);
// The same for result rows, given the RecordID each came from (one per row).
void PutInAddedOrder(std::vector<std::vector<TSelectValue>>& rows, const std::vector<uint32_t>& record_ids);
// Runs `read` on the cursor switched to `index`, under one read lock; the cursor is back in
// natural order afterwards, also when `read` raises (select_index_reads.cpp).
void ReadThroughIndex(TDataCursor& cursor, uint8_t index, const std::function<void()>& read);
// The value as hash text for equality look-ups: alike for every integer type, and for the texts
// that '=' finds equal under the locale.
void ProbeKey(const TExpToken& node, uint32_t locale, std::string& key);
// Whether '=' between values of the two types is equality of their hash texts.
bool TypeClassesMatch(uint8_t a, uint8_t b);
// The hash texts of the non-NULL values of the rows' first column.
std::unordered_set<std::string> FirstColumnKeys(const TSelectResult& rows, uint32_t locale);
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// The parts of a condition joined by AND, in order (select_table_filters.cpp).
void Conjuncts(const TExpToken* node, std::vector<const TExpToken*>& parts);
bool HasColumnOutsideAggregate(const TExpToken* root);
TSelectValue ValueOf(const TExpToken& node);
// The same into `value`, whose buffer is reused.
void ValueInto(const TExpToken& node, TSelectValue& value);
// -1, 0 or 1; NULL first.
int CompareSelectValues(const TSelectColumn& column, const TSelectValue& a, const TSelectValue& b, uint32_t locale,
                        bool no_case);
// The sum of two values of the column's type; a NULL side adds nothing.
TSelectValue AddSelectValues(const TSelectColumn& column, const TSelectValue& a, const TSelectValue& b);
bool SelectValuesEqual(const TExpToken& tested, const TSelectColumn& column, const TSelectValue& value,
                       uint32_t locale);
// The bytes that make two rows equal for DISTINCT, grouping and set operations.
std::string RowKey(const std::vector<TSelectValue>& row, const std::vector<int32_t>* columns = nullptr);
void RemoveDuplicateRows(TSelectResult& result);
// The rows of a set operand in the columns of the query it joins: its own hidden columns left
// out, each value converted to that query's column type. False when a value does not convert.
bool TakeOperandColumns(const std::vector<TSelectColumn>& columns, TSelectResult& other);
void MergeSetOperation(uint8_t operation, TSelectResult& result, TSelectResult& other, uint32_t locale);
// Adds the argument's current value to the state.
void AccumulateAggregate(uint8_t code, bool count_star, const TExpToken* argument, uint8_t result_type,
                         TAggregateState& state, uint32_t locale);
// The finished value of a group into the call's node (its type set by the type checker).
void FinishAggregate(uint8_t code, const TAggregateState& state, TExpToken& node);
// The display name of a result column, unique among `taken` (the names of the columns before it).
std::string GeneratedDisplayName(const std::string& given, const std::string& column, uint8_t code,
                                 const std::vector<std::string>& taken);

}  // namespace tavrix
