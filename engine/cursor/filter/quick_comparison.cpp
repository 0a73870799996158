#include "engine/cursor/filter/quick_comparison.h"

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

bool IsDoubleNumber(uint8_t type) { return type == FLD_FLOAT || type == FLD_TIMESTAMP; }

// The comparison seen from the other side: a < b is b > a.
uint8_t Mirrored(uint8_t code) {
  switch (code) {
    case OP_GREATER:
      return OP_LESS;
    case OP_LESS:
      return OP_GREATER;
    case OP_GREATER_EQUAL:
      return OP_LESS_EQUAL;
    case OP_LESS_EQUAL:
      return OP_GREATER_EQUAL;
    default:
      return code;
  }
}

}  // namespace

std::optional<TQuickComparison> TQuickComparison::Of(const TDataCursor& cursor, const TExpToken* tree) {
  if (tree == nullptr || tree->Kind != EXP_BINARY || tree->Code < OP_EQUAL || tree->Code > OP_LESS_EQUAL ||
      tree->Type != FLD_BOOLEAN || tree->Left == nullptr || tree->Right == nullptr)
    return std::nullopt;
  const bool column_left = tree->Left->Kind == EXP_COLUMN;
  const TExpToken& column = column_left ? *tree->Left : *tree->Right;
  const TExpToken& constant = column_left ? *tree->Right : *tree->Left;
  if (column.Kind != EXP_COLUMN || constant.Kind != EXP_CONSTANT || constant.NullFlag != 0) return std::nullopt;
  const TFieldDefinition* field = cursor.GetTableFieldDef(column.FieldNumber);
  if (field == nullptr || field->Number() <= 0 || field->Type() != column.Type ||
      field->StorageSize() != FixedValueSize(field->Type()))
    return std::nullopt;
  const uint8_t a = column.Type;
  const uint8_t b = constant.Type;
  if (constant.BufferCapacity() < FixedValueSize(b)) return std::nullopt;
  TQuickComparison quick;
  // The evaluator's order of rules: a FLOAT or TIMESTAMP on either side compares as floating
  // point (a DATE beside a TIMESTAMP as milliseconds: not taken), else both are exact.
  if ((IsDoubleNumber(a) || IsDoubleNumber(b)) && (IsDoubleNumber(a) || IsExactType(a)) &&
      (IsDoubleNumber(b) || IsExactType(b))) {
    if ((a == FLD_DATE && b == FLD_TIMESTAMP) || (a == FLD_TIMESTAMP && b == FLD_DATE)) return std::nullopt;
    quick.wide_ = NumericValueAsFloat(b, constant.Data());
    quick.double_ = static_cast<double>(quick.wide_);
    // Doubles order as their long double values do: exact when the constant is a double.
    quick.way_ = IsDoubleNumber(a) && static_cast<long double>(quick.double_) == quick.wide_ ? TWay::kDouble
                                                                                            : TWay::kWide;
  } else if (IsExactType(a) && IsExactType(b)) {
    quick.exact_ = IntegerValueAsInt64(b, constant.Data());
    quick.way_ = TWay::kExact;
  } else {
    return std::nullopt;
  }
  const uint8_t code = column_left ? tree->Code : Mirrored(tree->Code);
  for (int c = -1; c <= kUnordered; ++c) quick.passes_[size_t(c + 1)] = ComparisonHolds(code, c);
  // A NULL field beside a value: only '<>' holds.
  quick.null_passes_ = code == OP_NOT_EQUAL;
  quick.offset_ = field->Offset();
  quick.type_ = a;
  return quick;
}

bool TQuickComparison::Holds(std::span<const uint8_t> record) const {
  const uint8_t* at = record.data() + offset_;
  if (at[0] == 0) return null_passes_;
  int c;
  switch (way_) {
    case TWay::kDouble:
      c = ThreeWay(LoadLEDouble(at + 1), double_);
      break;
    case TWay::kWide:
      c = ThreeWay(NumericValueAsFloat(type_, at + 1), wide_);
      break;
    default:
      c = ThreeWay(IntegerValueAsInt64(type_, at + 1), exact_);
      break;
  }
  return passes_[size_t(c + 1)];
}

}  // namespace tavrix
