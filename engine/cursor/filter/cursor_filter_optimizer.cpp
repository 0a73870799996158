// TDataCursor: the filter optimiser. It grades each node of a prepared filter tree by whether
// an index of the table answers it, estimates what each node costs (records, and bytes of
// index or records read), puts the cheapest term of each AND chain first, and answers the
// graded conditions from key ranges of the index on their column.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/core/field_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_tree_predicates.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

// Grades from an earlier analysis stay in the tokens. With optimization off they are zeroed
// through operands and arguments alike, so that EvaluateNode scans records for conditions on
// columns instead of looking for an index.
void ClearGrades(TExpToken* node) {
  if (node == nullptr) return;
  node->Grade = 0;
  ClearGrades(node->Left);
  ClearGrades(node->Right);
  for (TExpToken* argument : node->Args) ClearGrades(argument);
}

// Accepts UPPER or LOWER applied directly to a column. With any other expression inside the
// function there is no column whose index could answer the condition.
bool IsCaseWrapper(const TExpToken* node) {
  return node != nullptr && node->Kind == EXP_FUNCTION && (node->Code == FN_UPPER || node->Code == FN_LOWER) &&
         node->GetArg(0) != nullptr && node->GetArg(0)->Kind == EXP_COLUMN;
}

// The column a comparison or list operator tests: the operand itself, or with the pair flag
// the column inside UPPER or LOWER.
TExpToken* TestedColumn(TExpToken* operand, bool pair) {
  if (operand == nullptr) return nullptr;
  if (pair) return IsCaseWrapper(operand) ? operand->GetArg(0) : nullptr;
  return operand->Kind == EXP_COLUMN ? operand : nullptr;
}

// The column of a prefix comparison and whether its index must ignore case.
TExpToken* PrefixColumn(TExpToken* operand, bool pair, bool& case_insensitive) {
  if (operand == nullptr) return nullptr;
  // With the pair flag a bare column is accepted as well as a wrapped one, and both then need a
  // case-insensitive index. A wrapped column without the flag yields null.
  case_insensitive = pair;
  if (operand->Kind == EXP_COLUMN) return operand;
  if (pair && IsCaseWrapper(operand)) return operand->GetArg(0);
  return nullptr;
}

// Relies on the comparison operators having consecutive codes from OP_EQUAL to OP_LESS_EQUAL;
// EvaluateNode tests the same range.
bool IsComparison(const TExpToken* node) {
  return node->Kind == EXP_BINARY && node->Code >= OP_EQUAL && node->Code <= OP_LESS_EQUAL;
}

bool IsAnd(const TExpToken* node) { return node != nullptr && node->Kind == EXP_BINARY && node->Code == OP_AND; }

// When the estimates differ, b wins on size if it is graded or a is ungraded too: with a at grade
// 2 and 5000 bytes and b at grade 0 and 3000, a is kept. Without estimates, or on equal sizes, the
// grades decide. A full tie answers a, which keeps the written order.
TExpToken* PickCheaperTerm(TExpToken* a, TExpToken* b, bool estimate) {
  if (estimate && a->SizeEstimate != b->SizeEstimate) {
    const bool b_smaller = b->SizeEstimate < a->SizeEstimate;
    return b_smaller && (b->Grade > 0 || a->Grade == 0) ? b : a;
  }
  return (a->Grade == 0 && b->Grade > 0) || (a->Grade == 1 && b->Grade == 2) ? b : a;
}

// Links the terms of the AND chain under `node` to their parents, weighs them by depth and
// answers the cheapest.
TExpToken* LinkAndChain(TExpToken* parent, TExpToken* node, bool estimate) {
  if (!IsAnd(node)) {
    node->Link = parent;
    return node;
  }
  for (TExpToken* operand : {node->Left, node->Right}) {
    operand->Link = node;
    operand->OrderingWeight = node->OrderingWeight + 1;
  }
  return PickCheaperTerm(LinkAndChain(node, node->Left, estimate), LinkAndChain(node, node->Right, estimate),
                         estimate);
}

// Restores the current index when it goes.
struct TIndexRestore {
  // SelectIndexForField leaves its choice as the cursor's current index. The destructor puts the
  // saved number back on every way out of the scope, exceptions included.
  TDataCursor& cursor;
  uint8_t index;
  ~TIndexRestore() { cursor.SelectIndex(index); }
};

}  // namespace

// One graded side is enough for an AND, because the other side can be tested on the records that
// side lets through: grades 2 and 0 give 1. Only two sides at grade 2 give 2, the level at which
// EvaluateNode tries a single key range.
uint8_t TDataCursor::AndOptimizeLevel(uint8_t a, uint8_t b) {
  if (a == 2 && b == 2) return 2;
  return a > 0 || b > 0 ? 1 : 0;
}

// An ungraded side of an OR needs a scan of the table anyway, so grades 2 and 0 give 0, while 2
// and 1 give 1. EvaluateNode combines the sides as bitmaps at grade 2 and scans for the rest.
uint8_t TDataCursor::OrOptimizeLevel(uint8_t a, uint8_t b) {
  if (a == 2 && b == 2) return 2;
  return a > 0 && b > 0 ? 1 : 0;
}

// Makes the first index that has the field as its leading key field current and leaves it so; the
// caller restores the old one. For text the index must also match the wanted case rule unless
// any_case is set. On false the current index is unchanged.
bool TDataCursor::SelectIndexForField(uint16_t field, bool case_insensitive, bool any_case) {
  const TFieldDefinition* definition = GetTableFieldDef(field);
  if (definition == nullptr) return false;
  const bool text = definition->Type() == FLD_STRING;
  for (int32_t i = 0; i <= GetIndexCount() && i < kFullTextIndexNumber; ++i) {
    const TIndexDescriptor& descriptor = GetIndexDefinition(uint8_t(i));
    if (descriptor.KeyFieldCount() == 0 || descriptor.FullText() || descriptor.FieldNumber(0) != int16_t(field))
      continue;
    if (text && !any_case && descriptor.CaseInsensitive() != case_insensitive) continue;
    SelectIndex(uint8_t(i));
    return true;
  }
  return false;
}

// ---- grading ----

namespace {

// A field whose values an index key holds as the evaluator compares them.
const TFieldDefinition* KeyableField(const TDataCursor& cursor, const TExpToken* column) {
  if (column == nullptr || column->Kind != EXP_COLUMN) return nullptr;
  const TFieldDefinition* field = cursor.GetTableFieldDef(column->FieldNumber);
  if (field == nullptr || field->Type() == FLD_BLOB) return nullptr;
  // For a type other than text the key must take as many bytes as the stored value. Where the
  // sizes differ, the field is refused and its condition is tested on the records.
  if (field->Type() != FLD_STRING && FieldKeyDataSize(field->Type(), field->StorageSize()) != field->StorageSize())
    return nullptr;
  return field;
}

// A constant that keys exactly as a value of the field (or NULL).
bool KeyableValue(const TFieldDefinition& field, const TExpToken* value) {
  if (value == nullptr || value->Kind != EXP_CONSTANT) return false;
  // NULL is accepted before the type check, since ComparisonRange builds its range from the null
  // flag and does not read the constant's data.
  if (value->NullFlag != 0) return true;
  if (value->Type != field.Type()) return false;
  // The text must be shorter than the field's storage: with 20 bytes, 19 are accepted and 20 are
  // not. Longer text would be cut when ComparisonRange copies it, and the range would then answer
  // for another value.
  if (field.Type() == FLD_STRING) return value->StringValue().size() < size_t(field.StorageSize());
  // ComparisonRange copies StorageSize bytes out of the constant, so both its size and its buffer
  // must cover that many.
  return value->Size >= field.StorageSize() && value->BufferCapacity() >= field.StorageSize();
}

}  // namespace

// Works bottom-up and stores the result in each node it visits. Grade 2 means that the node can be
// answered without testing records, 1 that indexes help with a part of it, and 0 that records are
// scanned. EvaluateNode chooses its path by these grades, so a tree whose shape or constants'
// types change has to be analyzed again.
uint8_t TDataCursor::AnalyzeFilterExpression(TExpToken* node, bool estimate) {
  if (node == nullptr) return 0;
  if (!FilterOptimization) {
    ClearGrades(node);
    return 0;
  }
  // Sizes are computed in 64 bits: 5,000,000 slots of 1,000 bytes make 5,000,000,000, which does
  // not fit an int32_t.
  const int64_t slots = GetRecordSlotCount();
  const int64_t record_size = GetRecordSize();
  // The cost of reading the whole table, kept by nodes that no index answers: 10,000 slots of 200
  // bytes give a count of 10,000 and a size of 2,000,000.
  const auto default_cost = [&](TExpToken& n) {
    n.CountEstimate = int32_t(std::min<int64_t>(slots, INT32_MAX));
    n.SizeEstimate = slots * record_size;
  };
  // A condition without columns has one answer for the whole table. EvaluateNode computes it once
  // and sets or clears the bitmap, hence the top grade with no index involved.
  if (!TreeHasColumn(node)) {
    node->Grade = 2;
    if (estimate) default_cost(*node);
    return 2;
  }
  // Each recursion level restores the index it found, so an index chosen for one operand does not
  // stay current for its sibling or parent.
  TIndexRestore restore{*this, GetCurrentIndex()};
  if (estimate) default_cost(*node);
  // The branches below leave by break as soon as a condition cannot use an index. They count on
  // the grade being 0 already, also when the tree is analyzed a second time.
  node->Grade = 0;
  // Cost of a node answered from the index just made current.
  const auto indexed_cost = [&](TExpToken& n, int64_t records) {
    // Key size and compression come from the current index, so this must run after
    // SelectIndexForField. For 1,000 records and a 20-byte key without compression the size is
    // 20,000 plus 8,000, or 28,000 bytes.
    const int64_t key = GetKeySize();
    const double share = CurrentIndex().Compression() != 0 ? 0.3 : 0.4;
    n.CountEstimate = int32_t(std::min<int64_t>(records, INT32_MAX));
    n.SizeEstimate = records * key + int64_t(double(records * key) * share);
  };
  const auto child_grade = [&](TExpToken* child) -> uint8_t {
    if (child == nullptr) return 0;
    return AnalyzeFilterExpression(child, estimate);
  };

  switch (node->Kind) {
    case EXP_UNARY: {
      const uint8_t grade = child_grade(node->Left);
      if (node->Left == nullptr) break;
      // A NOT gets at most grade 1. Its evaluation inverts the operand's bitmap and then has to
      // remove the deleted records, which may mean reading records; the estimate therefore adds a
      // record's size for each record counted. An OR above such a node stays below grade 2 and is
      // scanned.
      if (node->Code == OP_NOT) {
        if (grade > 0) {
          node->Grade = 1;
          if (estimate) {
            node->CountEstimate = node->Left->CountEstimate;
            node->SizeEstimate = node->Left->SizeEstimate + int64_t(node->Left->CountEstimate) * record_size;
          }
        }
      } else {
        node->Grade = grade;
        if (estimate) {
          node->CountEstimate = node->Left->CountEstimate;
          node->SizeEstimate = node->Left->SizeEstimate;
        }
      }
      break;
    }
    case EXP_BINARY:
      if (node->Code == OP_AND || node->Code == OP_OR) {
        TExpToken* l = node->Left;
        TExpToken* r = node->Right;
        const uint8_t lg = child_grade(l);
        const uint8_t rg = child_grade(r);
        // Both operands have been graded by now, so neither keeps an old grade when the node
        // itself is left at 0.
        if (l == nullptr || r == nullptr) break;
        if (!estimate) {
          node->Grade = node->Code == OP_AND ? AndOptimizeLevel(lg, rg) : OrOptimizeLevel(lg, rg);
        } else if (node->Code == OP_OR) {
          node->Grade = OrOptimizeLevel(lg, rg);
          if (node->Grade > 0) {
            // Records that meet both sides are counted twice, which makes the sum an upper figure.
            // It is capped so that it fits CountEstimate.
            node->CountEstimate = int32_t(std::min<int64_t>(int64_t(l->CountEstimate) + r->CountEstimate, INT32_MAX));
            node->SizeEstimate = l->SizeEstimate + r->SizeEstimate;
          }
        } else {
          // Reading the cheaper side's records may cost less than the other side's range:
          // then that side is tested on those records only.
          const auto demote = [&](TExpToken& side, const TExpToken& cheaper) {
            side.Grade = 0;
            side.CountEstimate = cheaper.CountEstimate;
            side.SizeEstimate = int64_t(cheaper.CountEstimate) * record_size;
          };
          // For example, the left side finds 10 records by reading 280 bytes of index, the right
          // side reads 28,000, and a record takes 200 bytes. Testing the 10 records costs 2,000,
          // so the right side is demoted to grade 0, count 10 and size 2,000. The AND then has
          // grade 1, and EvaluateNode evaluates its sides one after the other instead of trying a
          // single range.
          if (l->SizeEstimate == r->SizeEstimate) {
            node->SizeEstimate = l->SizeEstimate;
          } else {
            if (l->SizeEstimate < r->SizeEstimate && int64_t(l->CountEstimate) * record_size < r->SizeEstimate)
              demote(*r, *l);
            else if (r->SizeEstimate < l->SizeEstimate && int64_t(r->CountEstimate) * record_size < l->SizeEstimate)
              demote(*l, *r);
            node->SizeEstimate = l->SizeEstimate + r->SizeEstimate;
          }
          // An AND passes no more records than its smaller side does.
          node->CountEstimate = std::min(l->CountEstimate, r->CountEstimate);
          node->Grade = AndOptimizeLevel(l->Grade, r->Grade);
        }
        break;
      }
      if (IsComparison(node)) {
        TExpToken* value = node->Right;
        TExpToken* left = node->Left;
        if (left != nullptr && left->Kind == EXP_FUNCTION && left->Code == FN_TEXTSEARCH) {
          // Answered from the full-text index, taken to cost nothing.
          if (IndexedTextSearchField(node) == nullptr) break;
          node->Grade = 2;
          if (estimate) {
            node->CountEstimate = 0;
            node->SizeEstimate = 0;
          }
          break;
        }
        const bool pair = node->PairFlag != 0;
        TExpToken* column = TestedColumn(left, pair);
        const TFieldDefinition* field = KeyableField(*this, column);
        if (field == nullptr || !KeyableValue(*field, value)) break;
        // The index chosen here must still be current for the estimate below, which counts keys in
        // the current index.
        if (!SelectIndexForField(column->FieldNumber, pair, false)) break;
        node->Grade = 2;
        if (estimate) indexed_cost(*node, EstimateIndexedComparison(node->Code, *column, 0, value));
      }
      break;
    case EXP_PREFIX: {
      bool case_insensitive = false;
      TExpToken* column = PrefixColumn(node->Left, node->PairFlag != 0, case_insensitive);
      const TFieldDefinition* field = KeyableField(*this, column);
      if (field == nullptr || field->Type() != FLD_STRING || node->PrefixLength <= 0) break;
      // A NULL prefix has no leading characters to build a range from, so it is left to the record
      // test, although KeyableValue accepts NULL.
      if (!KeyableValue(*field, node->Right) || node->Right->NullFlag != 0) break;
      if (!SelectIndexForField(column->FieldNumber, case_insensitive, false)) break;
      // The records outside a prefix's range are found as a complement and not as one range, so <>
      // gets the lower grade and is charged for reading records as well.
      node->Grade = node->Code == OP_NOT_EQUAL ? 1 : 2;
      if (estimate) {
        const int64_t records = EstimateIndexedComparison(node->Code, *column, node->PrefixLength, node->Right);
        indexed_cost(*node, records);
        // A prefix <> reads the records outside the prefix's range.
        if (node->Code == OP_NOT_EQUAL) node->SizeEstimate += records * record_size;
      }
      break;
    }
    case EXP_LIST_OPERATOR: {
      const bool pair = node->PairFlag != 0;
      TExpToken* column = TestedColumn(node->GetArg(0), pair);
      const TFieldDefinition* field = KeyableField(*this, column);
      if (field == nullptr) break;
      if (node->Code == OP_IN || node->Code == OP_NOT_IN) {
        // The first argument is the tested column, so a usable list has at least one more.
        if (node->Args.size() < 2) break;
        bool constants = true;
        // A single value that cannot be keyed rules out the index for the whole list, because
        // every record would have to be tested for that value anyway.
        for (size_t i = 1; i < node->Args.size(); ++i) constants = constants && KeyableValue(*field, node->Args[i]);
        if (!constants || !SelectIndexForField(column->FieldNumber, pair, false)) break;
        node->Grade = 2;
        if (estimate) {
          // The counts of the values are added up without regard to overlap: a value listed twice
          // counts twice, and the records of a NOT IN are counted once for each value they differ
          // from.
          int64_t records = 0;
          const uint8_t op = node->Code == OP_IN ? OP_EQUAL : OP_NOT_EQUAL;
          for (size_t i = 1; i < node->Args.size(); ++i)
            records += EstimateIndexedComparison(op, *column, 0, node->Args[i]);
          indexed_cost(*node, records);
        }
      } else if (node->Code == OP_BETWEEN || node->Code == OP_NOT_BETWEEN) {
        if (!KeyableValue(*field, node->GetArg(1)) || !KeyableValue(*field, node->GetArg(2))) break;
        if (!SelectIndexForField(column->FieldNumber, pair, false)) break;
        node->Grade = 2;
        // Takes the smaller of the two one-sided counts: if 900 keys are at or above the low value
        // and 300 at or below the high one, the estimate is 300. No range between both bounds is
        // built for it.
        if (estimate)
          indexed_cost(*node, std::min(EstimateIndexedComparison(OP_GREATER_EQUAL, *column, 0, node->GetArg(1)),
                                       EstimateIndexedComparison(OP_LESS_EQUAL, *column, 0, node->GetArg(2))));
      }
      break;
    }
    default:
      break;
  }
  return node->Grade;
}

bool TDataCursor::RestructureAndChain(TExpToken* node, bool estimate) {
  if (node == nullptr || !FilterOptimization) return false;
  // Weights are depths counted from the node at hand, not from the root. Each recursive call
  // starts again at 1 and overwrites what the level above assigned.
  node->OrderingWeight = 1;
  if (!IsAnd(node) || node->Left == nullptr || node->Right == nullptr) return false;
  for (TExpToken* operand : {node->Left, node->Right}) {
    operand->Link = node;
    operand->OrderingWeight = 2;
  }
  TExpToken* a = LinkAndChain(node, node->Left, estimate);
  TExpToken* b = LinkAndChain(node, node->Right, estimate);
  // The cheapest term of the chain is to be evaluated first. In (x AND y) AND z with x cheapest, x
  // has weight 3 and z has 2, so they are exchanged and the operands swapped, which gives x AND (z
  // AND y). At equal depth with the cheapest already on the left, nothing moves at this level.
  TExpToken* c = PickCheaperTerm(a, b, estimate);
  bool changed = false;
  if (c == a) {
    if (b->OrderingWeight < a->OrderingWeight) {
      ExchangeTreeNodes(*a, *b);
      SwapOperands(*node);
      changed = true;
    }
  } else {
    if (a->OrderingWeight < b->OrderingWeight)
      ExchangeTreeNodes(*a, *b);
    else
      SwapOperands(*node);
    changed = true;
  }
  // Both calls are made before their results are combined. Inside the || expression, a change
  // found earlier would skip the ordering of the remaining operands.
  const bool left = RestructureAndChain(node->Left, estimate);
  const bool right = RestructureAndChain(node->Right, estimate);
  return changed || left || right;
}

// ---- ranges of conditions ----

TKeyRange TDataCursor::ComparisonRange(uint8_t op, const TFieldDefinition& field, bool null_inclusive,
                                       const TExpToken* value, int32_t prefix_length) {
  // Needs an index on the field to be current, since the key layout, case rule and sort order are
  // taken from it.
  TKeyRange range;
  const TIndexDescription& index = CurrentIndex();
  const bool null_value = value == nullptr || value->NullFlag != 0;
  if (!null_value) {
    // The zeroed buffer pads a shorter text to the full storage size, so the key does not depend
    // on leftover bytes.
    std::vector<uint8_t> stored(size_t(field.StorageSize()) + 1, 0);
    if (field.Type() == FLD_STRING) {
      const std::string text = value->StringValue();
      std::memcpy(stored.data(), text.data(), std::min(text.size(), size_t(field.StorageSize())));
    } else {
      std::memcpy(stored.data(), value->Data(), size_t(field.StorageSize()));
    }
    // The first byte of the key marks a value that is not NULL and the data follows from the
    // second byte. The prefix test below skips the same byte.
    range.Low[0] = 1;
    FieldDataToKey(field.Type(), field.StorageSize(), stored.data(), range.Low.data() + 1, GetLocaleID(),
                   index.CaseInsensitive());
  }
  TConditionBounds bounds;
  bounds.Operator = op;
  bounds.FieldType = field.Type();
  bounds.NullInclusive = null_inclusive;
  bounds.NullValue = null_value;
  bounds.PrefixLength = prefix_length;
  bounds.DataSize = index.KeyField(0).KeyWidth;
  // Low goes in holding the value's key, and the call turns the range into the bounds for the
  // operator. The key must therefore be in place before it.
  BuildConditionRange(index, GetSortOrder(), bounds, range);
  if (prefix_length > 0 && !null_value) {
    // A text prefix: the keys whose first characters compare equal to it as the condition
    // compares them (under a locale the padded range also holds texts that differ in case).
    const std::string prefix = value->StringValue();
    const uint32_t locale = GetLocaleID();
    const bool ignore_case = index.CaseInsensitive();
    const size_t width = size_t(bounds.DataSize);
    const size_t length = size_t(prefix_length);
    // The same first bytes compare equal under any locale and case rule.
    if (length <= width && length <= prefix.size()) range.AcceptedStart = prefix.substr(0, length);
    // The test is called after this function has returned, so it holds copies of the prefix and
    // the settings. Matching leading bytes settle most easily; if they differ, or no start was
    // stored, the locale comparison decides.
    range.Accept = [prefix, start = range.AcceptedStart, locale, ignore_case, width, length](const uint8_t* key) {
      const std::string_view text(reinterpret_cast<const char*>(key + 1), width);
      if (!start.empty() && std::memcmp(text.data(), start.data(), start.size()) == 0) return true;
      return CompareLocaleStrings(locale, text, prefix, ignore_case, length) == 0;
    };
  }
  return range;
}

int32_t TDataCursor::EstimateIndexedComparison(uint8_t op, const TExpToken& column, int32_t prefix_length,
                                               const TExpToken* value) {
  const TFieldDefinition* field = GetTableFieldDef(column.FieldNumber);
  if (field == nullptr) return 0;
  const bool text = field->Type() == FLD_STRING;
  const bool null_value = value == nullptr || value->NullFlag != 0;
  // Mirrors the cases in which ConditionRange answers an empty range, so that estimate and
  // evaluation agree on them.
  if (null_value && ((!text && (op == OP_GREATER || op == OP_LESS)) || (text && op == OP_LESS))) return 0;
  const auto count = [&](uint8_t range_op, bool null_inclusive, int32_t prefix) {
    return int64_t(CountKeysBetween(ComparisonRange(range_op, *field, null_inclusive, value, prefix)));
  };
  int64_t records = 0;
  // A <> is the rest of the table around its value. For a prefix it is all slots less the matching
  // keys: 1,000 slots and 40 matches give 960, free slots included. For a whole value the keys
  // below and above it are added.
  if (op == OP_NOT_EQUAL && !null_value && prefix_length > 0)
    records = int64_t(GetRecordSlotCount()) - count(OP_EQUAL, false, prefix_length);
  else if (op == OP_NOT_EQUAL && !null_value)
    records = count(OP_LESS, true, 0) + count(OP_GREATER, true, 0);
  else
    records = count(op, false, prefix_length);
  // Keeps a difference that falls below zero at 0 and a large sum within the return type.
  return int32_t(std::clamp<int64_t>(records, 0, INT32_MAX));
}

// ---- answering graded nodes ----

TKeyRange TDataCursor::ConditionRange(uint8_t op, const TFieldDefinition& field, const TExpToken* value,
                                      int32_t prefix_length) {
  const bool text = field.Type() == FLD_STRING;
  const bool null_value = value == nullptr || value->NullFlag != 0;
  // For text only < NULL is empty; > NULL goes on to ComparisonRange, which builds its range with
  // NullValue set.
  if (null_value && ((!text && (op == OP_GREATER || op == OP_LESS)) || (text && op == OP_LESS))) {
    // Nothing is greater or less than NULL.
    TKeyRange none;
    none.Empty = true;
    return none;
  }
  return ComparisonRange(op, field, false, value, prefix_length);
}

TKeyRange TDataCursor::BetweenRange(const TFieldDefinition& field, const TExpToken* low_value,
                                    const TExpToken* high_value) {
  const bool low_null = low_value == nullptr || low_value->NullFlag != 0;
  const bool high_null = high_value == nullptr || high_value->NullFlag != 0;
  TKeyRange between;
  // Outside text, a range with just one NULL bound matches nothing. With both bounds NULL the work
  // goes on, and NullValue tells BuildConditionRange so.
  if (field.Type() != FLD_STRING && low_null != high_null) {
    between.Empty = true;
    return between;
  }
  // The two bounds' keys, unpadded, then the range between them.
  if (!low_null) between.Low = ComparisonRange(OP_EQUAL, field, false, low_value, 0).Low;
  // For an equality, Low carries the key of the value itself, so the high value is taken from Low
  // as well.
  if (!high_null) between.High = ComparisonRange(OP_EQUAL, field, false, high_value, 0).Low;
  TConditionBounds bounds;
  bounds.Operator = OP_BETWEEN;
  bounds.FieldType = field.Type();
  bounds.NullValue = low_null && high_null;
  bounds.DataSize = CurrentIndex().KeyField(0).KeyWidth;
  BuildConditionRange(CurrentIndex(), GetSortOrder(), bounds, between);
  return between;
}

namespace {

// The key lies in the range as RangeToBitmap walks it.
bool KeyInWalkedRange(const TIndexDescription& index, const TKeyRange& range, const uint8_t* key) {
  // Both bounds belong to the range when compared over the whole key. An exclusive length above 0
  // then drops the keys that equal the bound over that many bytes, whatever follows in the rest of
  // the key.
  const int32_t length = index.GetKeySize();
  if (range.Empty || index.CompareKeys(key, range.Low.data(), length) < 0 ||
      index.CompareKeys(key, range.High.data(), length) > 0)
    return false;
  if (range.LowExclusive > 0 && index.CompareKeys(key, range.Low.data(), range.LowExclusive) == 0) return false;
  if (range.HighExclusive > 0 && index.CompareKeys(key, range.High.data(), range.HighExclusive) == 0) return false;
  return !range.Accept || range.Accept(key);
}

// The keys in both ranges of the current index: walked from the higher low bound to the lower
// high bound, each key also tested against what those bounds leave out of the other range.
TKeyRange IntersectRanges(const TIndexDescription& index, TKeyRange a, TKeyRange b) {
  TKeyRange both;
  if (a.Empty || b.Empty) {
    both.Empty = true;
    return both;
  }
  const int32_t length = index.GetKeySize();
  // For x >= 10 AND x <= 20 the low bound comes from the first range and the high one from the
  // second, so the walk covers 10 to 20. On equal bounds a's is taken; if b's is exclusive,
  // check_b makes sure that its keys are still left out.
  const bool low_from_a = index.CompareKeys(a.Low.data(), b.Low.data(), length) >= 0;
  const bool high_from_a = index.CompareKeys(a.High.data(), b.High.data(), length) <= 0;
  const TKeyRange& low = low_from_a ? a : b;
  const TKeyRange& high = high_from_a ? a : b;
  both.Low = low.Low;
  both.LowExclusive = low.LowExclusive;
  both.High = high.High;
  both.HighExclusive = high.HighExclusive;
  // The walk keeps to the chosen bounds; the other range's bounds can still leave out keys
  // equal to them over an exclusive part, and a range's own test its keys.
  const bool check_a = a.Accept || (!low_from_a && a.LowExclusive > 0) || (!high_from_a && a.HighExclusive > 0);
  const bool check_b = b.Accept || (low_from_a && b.LowExclusive > 0) || (high_from_a && b.HighExclusive > 0);
  if (check_a || check_b) {
    // The ranges are moved into the test, so low and high must not be used after this line. The
    // index is held by reference and has to outlive the returned range. In longer chains a or b
    // may carry such a combined test of its own, which KeyInWalkedRange calls.
    both.Accept = [&index, a = std::move(a), b = std::move(b), check_a, check_b](const uint8_t* key) {
      return (!check_a || KeyInWalkedRange(index, a, key)) && (!check_b || KeyInWalkedRange(index, b, key));
    };
  }
  return both;
}

}  // namespace

// Reduces a condition, or an AND chain of them, to one key range. It succeeds if every term sits
// on the same index and is a single stretch of keys; <>, IN, NOT, OR and terms without a column
// are refused. It changes the current index, which callers restore, and on false the output
// arguments may be partly filled.
bool TDataCursor::SingleIndexRange(TExpToken* node, uint8_t& index, TKeyRange& range) {
  if (node == nullptr || node->Grade != 2 || !TreeHasColumn(node)) return false;
  if (IsAnd(node)) {
    uint8_t right_index = 0;
    TKeyRange right;
    // Terms on one text column can still need different indexes, as one may ignore case and the
    // other not. Once the numbers match, the index the right side selected is the common one, so
    // CurrentIndex() fits both ranges.
    if (!SingleIndexRange(node->Left, index, range) || !SingleIndexRange(node->Right, right_index, right) ||
        right_index != index)
      return false;
    range = IntersectRanges(CurrentIndex(), std::move(range), std::move(right));
    return true;
  }
  const bool pair = node->PairFlag != 0;
  bool case_insensitive = pair;
  TExpToken* column = nullptr;
  if (node->Kind == EXP_PREFIX && node->Code != OP_NOT_EQUAL)
    column = PrefixColumn(node->Left, pair, case_insensitive);
  else if (IsComparison(node) && node->Code != OP_NOT_EQUAL)
    column = TestedColumn(node->Left, pair);
  else if (node->Kind == EXP_LIST_OPERATOR && node->Code == OP_BETWEEN)
    column = TestedColumn(node->GetArg(0), pair);
  // A node of any other kind leaves the column null, and KeyableField answers null for that too.
  const TFieldDefinition* field = KeyableField(*this, column);
  if (field == nullptr || !SelectIndexForField(column->FieldNumber, case_insensitive, false)) return false;
  index = GetCurrentIndex();
  if (node->Kind == EXP_LIST_OPERATOR)
    range = BetweenRange(*field, node->GetArg(1), node->GetArg(2));
  else
    range = ConditionRange(node->Code, *field, node->Right, node->Kind == EXP_PREFIX ? node->PrefixLength : 0);
  return true;
}

bool TDataCursor::EvaluateSingleRange(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context) {
  // On false the bitmap has not been touched, so the caller can go on to evaluate the node in
  // another way.
  TIndexRestore restore{*this, GetCurrentIndex()};
  uint8_t index = 0;
  TKeyRange range;
  if (!SingleIndexRange(node, index, range)) return false;
  TRecordsBitmap result;
  result.SetCount(bitmap.GetCount());
  RangeToBitmap(range, result);
  // The range covers the whole table. Under OP_AND it is cut down to the candidates already in the
  // bitmap; otherwise it replaces them.
  if (context == OP_AND)
    bitmap.AndWith(result);
  else
    bitmap.Swap(result);
  return true;
}

bool TDataCursor::CountFromIndexRange(TFilter& filter, uint32_t& count) {
  if (!IsNaturalOrder() || filter.IsCallback() || !filter.Active() || filter.Grade() != 2 ||
      GetRecordSlotCount() == 0)
    return false;
  // The visible records are the intersection of the active filters, so a count from this filter's
  // range holds only while no other one is active.
  for (const auto& other : filters_)
    if (other.get() != &filter && other->Active()) return false;
  TIndexRestore restore{*this, GetCurrentIndex()};
  uint8_t index = 0;
  TKeyRange range;
  if (!SingleIndexRange(filter.Tree(), index, range)) return false;
  // Keys that bounds or a test leave out one by one are not in the entry counts: those ranges
  // are counted along their leaves, still without the bitmap.
  if (range.Accept || range.LowExclusive > 0 || range.HighExclusive > 0)
    count = CountRangeByWalk(range);
  else
    count = CountKeysBetween(range);
  return true;
}

void TDataCursor::EvaluateIndexedNode(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context) {
  // What gets past this point is chiefly <>, IN, NOT IN and NOT BETWEEN, which are put together
  // below from several ranges or a complement.
  if (EvaluateSingleRange(bitmap, node, context)) return;
  TRecordsBitmap result;
  result.SetCount(bitmap.GetCount());
  const auto range_into = [&](TRecordsBitmap& into, const TKeyRange& range) {
    into.SetCount(bitmap.GetCount());
    RangeToBitmap(range, into);
  };
  // Every record: every live record has one entry in every index.
  const auto all_entries = [&](TRecordsBitmap& into) {
    TKeyRange range;
    LowestKey(CurrentIndex(), GetSortOrder(), range.Low.data());
    HighestKey(CurrentIndex(), GetSortOrder(), range.High.data());
    range_into(into, range);
  };
  // `into` := the live records outside it.
  const auto complement = [&](TRecordsBitmap& into) {
    TRecordsBitmap all;
    all_entries(all);
    // Inverting also sets the bits of free slots, and the AND takes them out again. With slots 0
    // to 4, slot 3 free and slot 1 matching, the inverse is 0, 2, 3, 4 and the result 0, 2, 4.
    into.Invert();
    into.AndWith(all);
  };
  const auto comparison = [&](TRecordsBitmap& into, uint8_t op, int32_t prefix, const TExpToken* value,
                              const TFieldDefinition& field) {
    into.SetCount(bitmap.GetCount());
    const bool null_value = value == nullptr || value->NullFlag != 0;
    if (op != OP_NOT_EQUAL || null_value) {
      range_into(into, ConditionRange(op, field, value, prefix));
    } else if (prefix > 0) {
      range_into(into, ComparisonRange(OP_EQUAL, field, false, value, prefix));
      complement(into);
    } else {
      // A whole-value <> is the union of the keys below and above the value, so no records need to
      // be read for it.
      range_into(into, ComparisonRange(OP_LESS, field, true, value, 0));
      TRecordsBitmap above;
      range_into(above, ComparisonRange(OP_GREATER, field, true, value, 0));
      into.OrWith(above);
    }
  };

  const uint8_t saved_index = GetCurrentIndex();
  bool answered = false;
  {
    // This scope ends before the fallback scan, so the scan runs with the caller's index current
    // again.
    TIndexRestore restore{*this, saved_index};
    const bool pair = node->PairFlag != 0;
    TExpToken* column = nullptr;
    bool case_insensitive = pair;
    if (node->Kind == EXP_PREFIX)
      column = PrefixColumn(node->Left, pair, case_insensitive);
    else if (node->Kind == EXP_LIST_OPERATOR)
      column = TestedColumn(node->GetArg(0), pair);
    else if (IsComparison(node))
      column = TestedColumn(node->Left, pair);
    const TFieldDefinition* field = KeyableField(*this, column);
    if (field != nullptr && SelectIndexForField(column->FieldNumber, case_insensitive, false)) {
      answered = true;
      if (node->Kind == EXP_PREFIX) {
        comparison(result, node->Code, node->PrefixLength, node->Right, *field);
      } else if (IsComparison(node)) {
        comparison(result, node->Code, 0, node->Right, *field);
      } else if (node->Code == OP_IN || node->Code == OP_NOT_IN) {
        const bool in = node->Code == OP_IN;
        for (size_t i = 1; i < node->Args.size(); ++i) {
          TRecordsBitmap one;
          // IN unites the matches of its values, while NOT IN intersects the records that differ
          // from each: for values 1, 2, 3 and NOT IN (1, 2), the sets 2, 3 and 1, 3 leave 3. The
          // first value's bitmap is assigned, because an intersection with the still empty result
          // would stay empty.
          comparison(one, in ? OP_EQUAL : OP_NOT_EQUAL, 0, node->Args[i], *field);
          if (i == 1)
            result.Assign(one);
          else if (in)
            result.OrWith(one);
          else
            result.AndWith(one);
        }
      } else {
        // BETWEEN; NOT BETWEEN is every other record.
        range_into(result, BetweenRange(*field, node->GetArg(1), node->GetArg(2)));
        if (node->Code == OP_NOT_BETWEEN) complement(result);
      }
    }
  }
  if (!answered) return ScanIntoBitmap(bitmap, node, nullptr, nullptr, context);
  // The ranges were read without regard to the candidates, so a narrowing context has to be
  // applied before the result replaces the bitmap.
  if (context == OP_AND) result.AndWith(bitmap);
  bitmap.Assign(result);
}

}  // namespace tavrix
