// The result rows of a SELECT: values and their order, aggregates and groups, display names,
// DISTINCT, set operations and the equality probe that finds joined rows by key.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/bcd.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/os/name_fold.h"
#include "engine/sql/data_query.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

namespace {

// Booleans count as integers, so they compare, add up and hash as numbers together with the real
// integer types.
bool IsIntegerType(uint8_t type) {
  return type == FLD_SMALLINT || type == FLD_WORD || type == FLD_INTEGER || type == FLD_LARGEINT || type == FLD_BOOLEAN;
}

// Relies on the closing zero that ValueInto puts after each text: the last byte is dropped by
// count, not searched for. A value without bytes, such as a NULL, gives an empty text.
std::string_view ValueText(const TSelectValue& value) {
  return {reinterpret_cast<const char*>(value.Bytes.data()), value.Bytes.empty() ? 0 : value.Bytes.size() - 1};
}

// A value as a token of the column's type, for the evaluator's operators.
void LoadToken(TExpToken& token, const TSelectColumn& column, const TSelectValue& value) {
  token.Kind = EXP_CONSTANT;
  token.Type = column.Type;
  token.SubType = column.SubType;
  token.Scale = column.Scale;
  token.NullFlag = value.Null ? 1 : 0;
  // At least one byte is reserved, so a NULL or empty value still leaves the token with a buffer.
  token.SetSize(int32_t(std::max<size_t>(value.Bytes.size(), 1)));
  if (!value.Bytes.empty()) std::memcpy(token.Data(), value.Bytes.data(), value.Bytes.size());
}

// The caller sets node.Type first, as it decides the width: 8 bytes for FLD_LARGEINT, 2 for
// FLD_SMALLINT and FLD_WORD, 4 for the rest, booleans included. Only the low bytes that fit are
// kept.
void StoreInteger(TExpToken& node, int64_t value) {
  node.NullFlag = 0;
  switch (node.Type) {
    case FLD_LARGEINT:
      node.SetSize(8);
      StoreLE64(node.Data(), uint64_t(value));
      break;
    case FLD_SMALLINT:
    case FLD_WORD:
      node.SetSize(2);
      StoreLE16(node.Data(), uint16_t(value));
      break;
    default:
      node.SetSize(4);
      StoreLE32(node.Data(), uint32_t(int32_t(value)));
  }
}

void StoreFloat(TExpToken& node, double value) {
  node.NullFlag = 0;
  node.SetSize(8);
  StoreLEDouble(node.Data(), value);
}

void StoreCurrency(TExpToken& node, TCurrency value) {
  node.NullFlag = 0;
  node.SetSize(int32_t(kBcdSize));
  std::memset(node.Data(), 0, kBcdSize);
  // The NULL flag was cleared above, so an amount that can't be written at the node's scale has to
  // set it again here.
  if (!CurrencyToBcd(node.Scale, std::span<uint8_t, kBcdSize>(node.Data(), kBcdSize), value)) SetNodeNull(node);
}

// Halves to the even neighbour.
int64_t DivideRounded(int64_t value, int64_t n) {
  // Needs a positive n, here a count of values. With n = 2, a value of 5 gives q = 2 and r = 1, a
  // tie with q even, so 2 stays; 7 gives q = 3, a tie with q odd, so the result is 4.
  int64_t q = value / n, r = value % n;
  if (r < 0) r = -r;
  const int64_t twice = 2 * r;
  // The direction comes from the value and not from q, which may be 0: for -2 / 3, q is 0 and r
  // becomes 2, twice is 4 > 3, and the result is -1.
  if (twice > n || (twice == n && q % 2 != 0)) q += value < 0 ? -1 : 1;
  return q;
}

}  // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) { return CompareShortTextNoCase(a, b) == 0; }

// The walk stops at an aggregate call, so columns inside its argument don't count: SUM(A) + 1
// gives false, while SUM(A) + B gives true because of B.
bool HasColumnOutsideAggregate(const TExpToken* root) {
  if (root == nullptr) return false;
  if (root->Kind == EXP_FUNCTION && IsAggregateCode(root->Code)) return false;
  if (root->Kind == EXP_COLUMN) return true;
  if (HasColumnOutsideAggregate(root->Left) || HasColumnOutsideAggregate(root->Right)) return true;
  for (const TExpToken* arg : root->Args)
    if (HasColumnOutsideAggregate(arg)) return true;
  return false;
}

TSelectValue ValueOf(const TExpToken& node) {
  TSelectValue value;
  ValueInto(node, value);
  return value;
}

// Brings a node's value into the form the rows are kept in: no bytes for NULL, a text up to its
// first zero plus one closing zero, other types as their raw bytes. RowKey compares these bytes,
// so whatever follows a text's end in the node must stay out.
void ValueInto(const TExpToken& node, TSelectValue& value) {
  value.Null = node.NullFlag != 0;
  if (value.Null) {
    value.Bytes.clear();
    return;
  }
  if (node.Type == FLD_STRING) {
    const auto* text = reinterpret_cast<const char*>(node.Data());
    // The search is bounded by the node's size, since a text that fills its buffer has no zero of
    // its own.
    const size_t length = strnlen(text, size_t(std::max(node.Size, 0)));
    value.Bytes.assign(text, text + length);
    value.Bytes.push_back(0);
  } else {
    value.Bytes.assign(node.Data(), node.Data() + std::max(node.Size, 0));
  }
}

// Gives exactly -1, 0 or 1. NULL sorts before every value and equals another NULL. Both values
// must be in the column's type, as the bytes are read by it without a check.
int CompareSelectValues(const TSelectColumn& column, const TSelectValue& a, const TSelectValue& b, uint32_t locale,
                        bool no_case) {
  if (a.Null || b.Null) return a.Null == b.Null ? 0 : (a.Null ? -1 : 1);
  const uint8_t* x = a.Bytes.data();
  const uint8_t* y = b.Bytes.data();
  const auto sign = [](auto p, auto q) { return p < q ? -1 : (p > q ? 1 : 0); };
  switch (column.Type) {
    case FLD_STRING: {
      const int c = CompareLocaleStrings(locale, ValueText(a), ValueText(b), no_case);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
      return sign(LoadLEDouble(x), LoadLEDouble(y));
    case FLD_DECIMAL: {
      const auto p = DecimalValueAsCurrency(x), q = DecimalValueAsCurrency(y);
      // A decimal that can't be read as a currency amount compares as 0.
      return sign(p ? p->Scaled : 0, q ? q->Scaled : 0);
    }
    case FLD_DATE:
    case FLD_TIME:
      return sign(int32_t(LoadLE32(x)), int32_t(LoadLE32(y)));
    default:
      if (IsIntegerType(column.Type))
        return sign(IntegerValueAsInt64(column.Type, x), IntegerValueAsInt64(column.Type, y));
      {
        // Other types compare byte by byte, and when the common part is equal the shorter one
        // comes first: {1, 2} sorts before {1, 2, 0}.
        const size_t n = std::min(a.Bytes.size(), b.Bytes.size());
        const int c = n == 0 ? 0 : std::memcmp(x, y, n);
        return c != 0 ? (c < 0 ? -1 : 1) : sign(a.Bytes.size(), b.Bytes.size());
      }
  }
}

TSelectValue AddSelectValues(const TSelectColumn& column, const TSelectValue& a, const TSelectValue& b) {
  // NULL is neutral here, unlike in an SQL addition: NULL and 5 give 5, and the sum is NULL only
  // when both values are.
  if (a.Null) return b;
  if (b.Null) return a;
  TExpToken node;
  node.Type = column.Type;
  node.SubType = column.SubType;
  node.Scale = column.Scale;
  switch (column.Type) {
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
      StoreFloat(node, LoadLEDouble(a.Bytes.data()) + LoadLEDouble(b.Bytes.data()));
      break;
    case FLD_DECIMAL: {
      const auto x = DecimalValueAsCurrency(a.Bytes.data()), y = DecimalValueAsCurrency(b.Bytes.data());
      StoreCurrency(node, TCurrency{(x ? x->Scaled : 0) + (y ? y->Scaled : 0)});
      break;
    }
    // Every type not handled above is added as an integer, so the column must be numeric.
    default:
      StoreInteger(node,
                   IntegerValueAsInt64(column.Type, a.Bytes.data()) + IntegerValueAsInt64(column.Type, b.Bytes.data()));
  }
  return ValueOf(node);
}

// Goes through the evaluator's own equality operator, so the tested node may have another type
// than the column. A NULL value matches nothing, not even a NULL node, which is why it is turned
// away before the operator runs.
bool SelectValuesEqual(const TExpToken& tested, const TSelectColumn& column, const TSelectValue& value,
                       uint32_t locale) {
  if (value.Null) return false;
  TExpToken other, outcome;
  LoadToken(other, column, value);
  outcome.Type = FLD_BOOLEAN;
  EvaluateBinaryOperator(OP_EQUAL, tested, other, locale, outcome);
  return outcome.NullFlag == 0 && ConditionHolds(outcome);
}

// Builds a byte key that is equal for two rows just when all the chosen values are. Texts count by
// their exact bytes, without locale or case rules, so "a" and "A" differ; NULLs are alike. A null
// `columns` takes the whole row.
std::string RowKey(const std::vector<TSelectValue>& row, const std::vector<int32_t>* columns) {
  std::string key;
  const auto add = [&](const TSelectValue& value) {
    key += value.Null ? '\0' : '\1';
    // The length before each value keeps its borders apart: without it the pairs "ab", "c" and
    // "a", "bc" could run together into the same key.
    const uint32_t size = uint32_t(value.Bytes.size());
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(value.Bytes.begin(), value.Bytes.end());
  };
  if (columns == nullptr) {
    for (const auto& value : row) add(value);
  } else {
    for (const int32_t at : *columns) add(row[size_t(at)]);
  }
  return key;
}

// The first row of each key stays and the order of the rows is kept. The key holds its own copy of
// the bytes, so the row can be moved away after it is tested.
void RemoveDuplicateRows(TSelectResult& result) {
  std::unordered_map<std::string, bool> seen;
  std::vector<std::vector<TSelectValue>> kept;
  for (auto& row : result.Rows)
    if (seen.emplace(RowKey(row), true).second) kept.push_back(std::move(row));
  result.Rows = std::move(kept);
}

// Converts an operand's rows to the first SELECT's column types, so that MergeSetOperation can
// compare them by bytes. The operand must have at least as many columns as `columns`; further ones
// are cut off. On false the rows before the failing value are already converted, so `other` is no
// longer usable as it was.
bool TakeOperandColumns(const std::vector<TSelectColumn>& columns, TSelectResult& other) {
  std::vector<uint8_t> buffer;
  for (auto& row : other.Rows) {
    row.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      const TSelectColumn& from = other.Columns[i];
      const TSelectColumn& to = columns[i];
      TSelectValue& value = row[i];
      // Decimals of equal type still need converting when their scales differ. NULLs and blob
      // targets are left as they are.
      if (value.Null || to.Type == FLD_BLOB || (from.Type == to.Type && (to.Type != FLD_DECIMAL || from.Scale == to.Scale)))
        continue;
      const int32_t size = to.Type == FLD_STRING || FixedValueSize(to.Type) == 0 ? to.Size : FixedValueSize(to.Type);
      // The conversion works in place, so the buffer must hold the old form as well as the new
      // one. Filling it with zeros also removes what the previous value left and ends a text that
      // has no terminator.
      buffer.assign(size_t(std::max<int32_t>({int32_t(value.Bytes.size()), from.Size, size, 64})) + 1, 0);
      std::copy(value.Bytes.begin(), value.Bytes.end(), buffer.begin());
      if (ConvertFieldValueOutcome(from.Type, from.Size, buffer, to.Scale, to.Size, to.Type) ==
          TConversionOutcome::kFailed)
        return false;
      if (to.Type == FLD_STRING) {
        const auto* text = reinterpret_cast<const char*>(buffer.data());
        // One byte of the column's size is kept for the closing zero: a size of 21 holds at most
        // 20 characters, and longer texts are cut.
        value.Bytes.assign(text, text + strnlen(text, size_t(std::max(size - 1, 0))));
        value.Bytes.push_back(0);
      } else {
        value.Bytes.assign(buffer.begin(), buffer.begin() + size);
      }
    }
  }
  other.Columns.resize(columns.size());
  return true;
}

// Both sides must already have the same column types, as rows are matched by RowKey. A union moves
// the rows out of `other`; the other operations only count them and filter `result`, whose order
// stays.
void MergeSetOperation(uint8_t operation, TSelectResult& result, TSelectResult& other, uint32_t) {
  std::unordered_map<std::string, int64_t> counts;
  switch (operation) {
    case kSetUnion:
    case kSetUnionAll:
      for (auto& row : other.Rows) result.Rows.push_back(std::move(row));
      if (operation == kSetUnion) RemoveDuplicateRows(result);
      return;
    default:
      break;
  }
  for (const auto& row : other.Rows) ++counts[RowKey(row)];
  const bool all = operation == kSetIntersectAll || operation == kSetExceptAll;
  const bool intersect = operation == kSetIntersect || operation == kSetIntersectAll;
  // Without ALL the left side is made unique first, and the counts then serve only as a test for
  // presence.
  if (!all) RemoveDuplicateRows(result);
  std::vector<std::vector<TSelectValue>> kept;
  for (auto& row : result.Rows) {
    auto found = counts.find(RowKey(row));
    const bool present = found != counts.end() && found->second > 0;
    // With ALL each match uses up one row of the other side. For A, A, A against a single A, the
    // count falls from 1 to 0 at the first row: INTERSECT ALL keeps that one row, EXCEPT ALL keeps
    // the other two.
    if (all && present) --found->second;
    if (present == intersect) kept.push_back(std::move(row));
  }
  result.Rows = std::move(kept);
}

// Adds one row to a group's state. The argument must have been evaluated for the current row
// before the call, since its value is read from the node.
void AccumulateAggregate(uint8_t code, bool count_star, const TExpToken* argument, uint8_t result_type,
                         TAggregateState& state, uint32_t locale) {
  if (count_star) {
    ++state.Count;
    return;
  }
  // NULLs are skipped before the count goes up, so COUNT of a column leaves them out and AVG
  // divides by the number of real values.
  if (argument == nullptr || argument->NullFlag != 0) return;
  ++state.Count;
  const uint8_t* value = argument->Data();
  switch (code) {
    case FN_COUNT:
      return;
    case FN_MIN:
    case FN_MAX: {
      TSelectValue candidate = ValueOf(*argument);
      // A NULL Best means that no value has been seen yet. NULL arguments were turned away above,
      // so they can't be mistaken for it.
      if (state.Best.Null) {
        state.Best = std::move(candidate);
        return;
      }
      const TSelectColumn column{"", argument->Type, argument->SubType, argument->Size, argument->Scale, false, {}, {}};
      const int c = CompareSelectValues(column, candidate, state.Best, locale, false);
      if (code == FN_MIN ? c < 0 : c > 0) state.Best = std::move(candidate);
      return;
    }
    case FN_STDDEV: {
      const long double x = NumericValueAsFloat(argument->Type, value);
      // The sum and the sum of squares are enough for FinishAggregate to work out the deviation
      // without a second pass over the rows.
      state.FloatSum += x;
      state.SquareSum += x * x;
      return;
    }
    default:
      break;
  }
  // The result's type, not the argument's, picks which sum grows. FinishAggregate picks the sum by
  // the node's type in the same way, so the two switches must stay in step.
  switch (result_type) {
    case FLD_DECIMAL:
      if (argument->Type == FLD_DECIMAL) {
        const auto currency = DecimalValueAsCurrency(value);
        if (currency) state.CurrencySum.Scaled += currency->Scaled;
      } else {
        // The product is cut toward zero: digits finer than the currency scale are dropped for
        // each row, before the sum.
        state.CurrencySum.Scaled += int64_t(NumericValueAsFloat(argument->Type, value) * kCurrencyScale);
      }
      return;
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
      state.FloatSum += NumericValueAsFloat(argument->Type, value);
      return;
    default:
      state.IntegerSum += IntegerValueAsInt64(argument->Type, value);
  }
}

void FinishAggregate(uint8_t code, const TAggregateState& state, TExpToken& node) {
  if (code == FN_COUNT) return StoreInteger(node, state.Count);
  // A group without any non-NULL value gives NULL, but COUNT, answered above, gives 0.
  if (state.Count == 0) return SetNodeNull(node);
  const int64_t n = state.Count;
  switch (code) {
    case FN_MIN:
    case FN_MAX:
      node.NullFlag = 0;
      node.SetSize(int32_t(std::max<size_t>(state.Best.Bytes.size(), 1)));
      std::memcpy(node.Data(), state.Best.Bytes.data(), state.Best.Bytes.size());
      return;
    case FN_STDDEV: {
      // A single value has a deviation of 0; the formula below would divide by n - 1 = 0.
      if (n == 1) return StoreFloat(node, 0);
      // For 2, 4 and 6 the squares add up to 56 and the sum is 12, so d = 56 - 144 / 3 = 8, and
      // the root of 8 / 2 is 2. The max with 0 below catches a d that rounding has made slightly
      // negative.
      const long double d = state.SquareSum - state.FloatSum * state.FloatSum / n;
      return StoreFloat(node, double(std::sqrt(std::max<long double>(d, 0) / (n - 1))));
    }
    default:
      break;
  }
  const bool average = code == FN_AVG;
  switch (node.Type) {
    case FLD_DECIMAL:
      return StoreCurrency(node,
                           TCurrency{average ? DivideRounded(state.CurrencySum.Scaled, n) : state.CurrencySum.Scaled});
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
      return StoreFloat(node, double(average ? state.FloatSum / n : state.FloatSum));
    default:
      // An integer average is cut toward zero, so 7 over 2 rows gives 3, whereas the decimal
      // branch rounds.
      return StoreInteger(node, average ? state.IntegerSum / n : state.IntegerSum);
  }
}

std::string GeneratedDisplayName(const std::string& given, const std::string& column, uint8_t code,
                                 const std::vector<std::string>& taken) {
  constexpr size_t kLimit = 60;
  static const std::map<uint8_t, std::string> kPrefixes = {
      {FN_SUM, "Sum Of "},     {FN_RUNSUM, "Running Sum Of "}, {FN_MIN, "Min Of "},    {FN_MAX, "Max Of "},
      {FN_AVG, "Average Of "}, {FN_STDDEV, "StdDev Of "},      {FN_COUNT, "Count Of "}};
  // A name that is too long keeps its last 60 characters, not its first.
  std::string base = given.size() > kLimit ? given.substr(given.size() - kLimit) : given;
  if (base.empty()) {
    if (code == 0) {
      base = column.empty() ? "Expression" : column;
    } else {
      // The code must be one of the aggregates in the map; at() throws for any other.
      base = kPrefixes.at(code) + (column.empty() ? std::string("Expr") : column);
    }
  }
  std::string name = base;
  for (int counter = 0;;) {
    // These two names are treated as taken in every table. As with the other names, case makes no
    // difference.
    bool clash = SameTextIgnoringCase(name, "RecordID") || SameTextIgnoringCase(name, "RecordHash");
    for (size_t i = 0; i < taken.size() && !clash; ++i) clash = SameTextIgnoringCase(name, taken[i]);
    if (!clash) return name;
    const std::string suffix = "_" + std::to_string(++counter);
    // The suffix always goes on the base, not on the last try: Total, Total_1, Total_2. When there
    // is no room, the base loses characters at its front: 60 characters with "_1" drop 2, leaving
    // 58 + 2 = 60.
    name = base.size() + suffix.size() <= kLimit ? base + suffix
                                                 : base.substr(base.size() + suffix.size() - kLimit) + suffix;
  }
}

void TSelectExecution::AccumulateRow(TGroupSet& groups) {
  TExpEvaluation with;
  with.LocaleId = locale_;
  with.Fetcher = this;
  std::vector<TSelectValue> key_values;
  for (const int32_t at : group_columns_) key_values.push_back(Evaluate(columns_[size_t(at)]->Expression));
  // The index maps a key to a position in Groups, and the current size is the position a new group
  // will get. Groups therefore come out in the order their first rows were read. Without group
  // columns all rows share one key and so one group.
  const auto [found, added] = groups.Index.emplace(RowKey(key_values), groups.Groups.size());
  if (added) groups.Groups.push_back(TGroup{CurrentRow(), std::vector<TAggregateState>(aggregates_.size())});
  // Looked up only after the push_back, which may move the groups in memory.
  TGroup& group = groups.Groups[found->second];
  for (auto& aggregate : aggregates_) {
    if (!aggregate->CountStar) EvaluateExpression(aggregate->Argument, with);
    AccumulateAggregate(aggregate->Code, aggregate->CountStar, aggregate->Argument, aggregate->Node->Type,
                        group.States[aggregate->Index], locale_);
  }
}

void TSelectExecution::FinishGroups(TGroupSet& groups, TSelectResult& result) {
  // An aggregate query without GROUP BY gives one row even when no row was read, for example a
  // COUNT of 0. With GROUP BY, no rows means no groups.
  if (groups.Groups.empty() && !query_.GroupByGiven)
    groups.Groups.push_back(
        TGroup{TJoinedRow(tables_.size()), std::vector<TAggregateState>(aggregates_.size())});
  for (const TGroup& group : groups.Groups) {
    // The group's first row and the group itself must both be in place before HAVING and the
    // columns are evaluated: plain columns take their values from that row, aggregates from the
    // group.
    SetCurrent(group.FirstRow);
    current_group_ = &group;
    if (Holds(query_.Having.get())) {
      std::vector<TSelectValue> row;
      for (auto& column : columns_) row.push_back(Evaluate(column->Expression));
      // Must follow the visible columns, as it reads values that evaluating them left in the
      // aggregates' nodes.
      AddHiddenValues(group, row);
      result.Rows.push_back(std::move(row));
    }
    current_group_ = nullptr;
  }
}

// ---- hidden columns ----

namespace {

// Makes 8 bytes for FLD_FLOAT and 4 for any other type, so it suits only these two widths.
TSelectValue IntegerValue(int64_t value, uint8_t type) {
  TSelectValue result;
  result.Null = false;
  result.Bytes.resize(type == FLD_FLOAT ? 8 : 4);
  if (type == FLD_FLOAT)
    StoreLEDouble(result.Bytes.data(), double(value));
  else
    StoreLE32(result.Bytes.data(), uint32_t(value));
  return result;
}

}  // namespace

// After the visible columns: one per aggregate inside a larger expression, then for each AVG
// a count, for each STDDEV a count and a sum, each named after its own field number. Only an
// aggregated result without set operands has them.
void TSelectExecution::AddHiddenColumns(TSelectResult& result) const {
  if (!aggregated_ || !query_.SetOperands.empty()) return;
  std::vector<std::string> taken;
  for (const auto& column : result.Columns) taken.push_back(column.DisplayName);
  // Visible columns that are themselves an aggregate come first, then the hidden aggregates.
  // AddHiddenValues builds the same list in the same order; a change to one must be made in the
  // other, or values end up under the wrong columns.
  std::vector<const TAggregate*> averaged;
  for (const auto& column : columns_) {
    const TExpToken* e = column->Expression;
    if (auto found = aggregate_nodes_.find(e); found != aggregate_nodes_.end()) averaged.push_back(found->second);
  }
  for (const auto& aggregate : aggregates_) {
    if (!aggregate->Hidden) continue;
    const TExpToken* argument = aggregate->Argument;
    const std::string name = argument != nullptr && argument->Kind == EXP_COLUMN ? argument->ColumnName : "";
    TSelectColumn column{GeneratedDisplayName("", name, aggregate->Code, taken),
                         aggregate->Node->Type,
                         aggregate->Node->SubType,
                         aggregate->Node->Size,
                         aggregate->Node->Scale,
                         true,
                         {},
                         {}};
    taken.push_back(column.DisplayName);
    result.Columns.push_back(column);
    averaged.push_back(aggregate.get());
  }
  for (const TAggregate* aggregate : averaged) {
    const auto add = [&](const char* prefix, uint8_t type) {
      // The number is the position the new column takes: after 3 columns an average's count is
      // named Sys__Avg__Count4.
      const std::string name = prefix + std::to_string(result.Columns.size() + 1);
      result.Columns.push_back(TSelectColumn{name, type, 0, type == FLD_FLOAT ? 8 : 4, 0, true, {}, {}});
    };
    if (aggregate->Code == FN_AVG) add("Sys__Avg__Count", FLD_INTEGER);
    if (aggregate->Code == FN_STDDEV) {
      add("Sys__StdDev__Count", FLD_INTEGER);
      add("Sys__StdDev__Sum", FLD_FLOAT);
    }
  }
}

// Appends the values for the columns AddHiddenColumns describes, in exactly that order.
void TSelectExecution::AddHiddenValues(const TGroup& group, std::vector<TSelectValue>& row) const {
  if (!query_.SetOperands.empty()) return;
  std::vector<const TAggregate*> averaged;
  for (const auto& column : columns_)
    if (auto found = aggregate_nodes_.find(column->Expression); found != aggregate_nodes_.end())
      averaged.push_back(found->second);
  for (const auto& aggregate : aggregates_) {
    if (!aggregate->Hidden) continue;
    // The call's node holds the group's value since its expression was evaluated.
    row.push_back(ValueOf(*aggregate->Node));
    averaged.push_back(aggregate.get());
  }
  for (const TAggregate* aggregate : averaged) {
    const TAggregateState& state = group.States[aggregate->Index];
    if (aggregate->Code == FN_AVG) row.push_back(IntegerValue(state.Count, FLD_INTEGER));
    if (aggregate->Code == FN_STDDEV) {
      row.push_back(IntegerValue(state.Count, FLD_INTEGER));
      // The call only gives the value its 8-byte form; the sum, which may have a fraction, is then
      // written over the 0.
      TSelectValue sum = IntegerValue(0, FLD_FLOAT);
      StoreLEDouble(sum.Bytes.data(), double(state.FloatSum));
      row.push_back(sum);
    }
  }
}

// ---- the equality probe ----

// The value as hash text, alike for every integer type. Two NULLs are equal, as in every
// comparison of the engine.
void ProbeKey(const TExpToken& node, uint32_t locale, std::string& key) {
  if (node.NullFlag != 0) {
    key = "N";
  } else if (IsIntegerType(node.Type)) {
    // The number is written as text, so the width drops out: a 2-byte 5 and an 8-byte 5 both give
    // "i5".
    key = "i" + std::to_string(IntegerValueAsInt64(node.Type, node.Data()));
  } else if (node.Type == FLD_STRING) {
    const TSelectValue value = ValueOf(node);
    key.assign(1, char(node.Type));
    key += LocaleExactEqualityKey(locale, ValueText(value));
  } else {
    const TSelectValue value = ValueOf(node);
    key.assign(1, char(node.Type));
    key.append(value.Bytes.begin(), value.Bytes.end());
  }
}

// Tells whether ProbeKey can stand in for the = operator between two types. Floats, timestamps,
// decimals and blobs are refused even against themselves, as their keys are raw bytes and equal
// values may differ there: 0.0 and -0.0 are equal but have different bytes.
bool TypeClassesMatch(uint8_t a, uint8_t b) {
  if (IsIntegerType(a) && IsIntegerType(b)) return true;
  return a == b && a != FLD_FLOAT && a != FLD_TIMESTAMP && a != FLD_DECIMAL && a != FLD_BLOB;
}

// The set is to be searched with keys that ProbeKey makes under the same locale. Rows whose first
// value is NULL are left out, so a NULL key finds nothing.
std::unordered_set<std::string> FirstColumnKeys(const TSelectResult& rows, uint32_t locale) {
  std::unordered_set<std::string> keys;
  TExpToken token;
  std::string key;
  for (const auto& row : rows.Rows) {
    if (row.empty() || row[0].Null) continue;
    LoadToken(token, rows.Columns[0], row[0]);
    ProbeKey(token, locale, key);
    keys.insert(key);
  }
  return keys;
}

namespace {

// Whether every column of the tree belongs to `allowed` or to no table of this query.
bool OnlyTables(const TExpToken* node, const std::vector<const TSourceTable*>& allowed) {
  if (node == nullptr) return true;
  // An IN with a sub-select is refused outright, since this walk doesn't look into the sub-select
  // to see which columns it uses.
  if (node->Kind == EXP_LIST_OPERATOR && (node->Code == OP_IN_SELECT || node->Code == OP_NOT_IN_SELECT)) return false;
  if (node->Kind == EXP_COLUMN && node->SourceTable != nullptr &&
      std::find(allowed.begin(), allowed.end(), node->SourceTable) == allowed.end())
    return false;
  if (!OnlyTables(node->Left, allowed) || !OnlyTables(node->Right, allowed)) return false;
  for (const TExpToken* arg : node->Args)
    if (!OnlyTables(arg, allowed)) return false;
  return true;
}

}  // namespace

// Searches the join condition for one equality between a column of the joined table and an
// expression that the tables before it can supply, a constant included. Only parts joined by AND
// are searched, as under an OR a row could match without the equality. The rest of the condition
// is not covered, so candidates still have to be tested.
TEqualityProbe::TEqualityProbe(TSelectExecution& execution, TExpToken* condition, size_t table)
    : execution_(execution), table_(table) {
  std::vector<const TSourceTable*> before;
  for (size_t i = 0; i < table; ++i) before.push_back(execution.tables_[i]->Source);
  const TSourceTable* joined = execution.tables_[table]->Source;
  std::vector<TExpToken*> pending{condition};
  while (!pending.empty() && key_ == nullptr) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->Kind == EXP_BINARY && node->Code == OP_AND) {
      pending.push_back(node->Left);
      pending.push_back(node->Right);
      continue;
    }
    if (node->Kind != EXP_BINARY || node->Code != OP_EQUAL || node->Left == nullptr || node->Right == nullptr) continue;
    // Either side may hold the joined table's column, so both ways round are tried.
    for (int side = 0; side < 2 && key_ == nullptr; ++side) {
      TExpToken* column = side == 0 ? node->Left : node->Right;
      TExpToken* other = side == 0 ? node->Right : node->Left;
      if (column->Kind == EXP_COLUMN && column->SourceTable == joined && OnlyTables(other, before) &&
          TypeClassesMatch(column->Type, other->Type)) {
        key_ = column;
        probe_ = other;
      }
    }
  }
}

// Returns the row numbers of the joined table that can match the current rows of the earlier
// tables, or all of them when no usable equality was found. The reference points to a member that
// the next call overwrites.
const std::vector<int32_t>& TEqualityProbe::Candidates(int32_t count) {
  result_.clear();
  if (key_ == nullptr) {
    for (int32_t r = 0; r < count; ++r) result_.push_back(r);
    return result_;
  }
  auto& run = *execution_.tables_[table_];
  // The index is built at the first call and kept, so `count` and the table's rows must stay the
  // same for all later calls.
  if (!built_) {
    built_ = true;
    // Evaluating the key column needs each row in turn to be the current one, so the caller's
    // position is put back afterwards.
    const int32_t saved = run.Current;
    std::string key;
    for (int32_t r = 0; r < count; ++r) {
      run.Current = r;
      execution_.Evaluate(key_);
      ProbeKey(*key_, execution_.locale_, key);
      // Rows are added in rising order, so the candidates of a key keep the table's order.
      rows_[key].push_back(r);
    }
    run.Current = saved;
  }
  // Evaluated anew at each call, as the earlier tables have moved on. A NULL here finds the rows
  // whose key is NULL, and a key without rows leaves the result empty.
  execution_.Evaluate(probe_);
  std::string key;
  ProbeKey(*probe_, execution_.locale_, key);
  if (auto found = rows_.find(key); found != rows_.end()) result_ = found->second;
  return result_;
}

}  // namespace tavrix
