/*
 * Computes simple arithmetic in two stages. Of examines the expression once and either returns
 * nothing, which leaves the work to the evaluator, or keeps the offsets, types, operator and
 * constant. Store then runs on record bytes and tests nothing but the NULL flag, so it relies on
 * the conditions Of has checked. Both split on the result type: doubles for FLOAT, 64-bit integers
 * otherwise.
 */
#include "engine/cursor/quick_arithmetic.h"

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operand_rules.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// An operand type the evaluator turns into a double or a 64-bit integer without special rules.
bool IsPlainNumber(uint8_t type) { return IsIntegerType(type) || type == FLD_FLOAT; }

}  // namespace

std::optional<TQuickArithmetic> TQuickArithmetic::Of(const TDataCursor& cursor, const TExpToken* tree,
                                                     const TFieldDefinition& target) {
  if (tree == nullptr || tree->Kind != EXP_BINARY || tree->Left == nullptr || tree->Right == nullptr ||
      (tree->Code != OP_ADD && tree->Code != OP_SUBTRACT && tree->Code != OP_MULTIPLY))
    return std::nullopt;
  // The side is remembered because 10 - QTY is not QTY - 10. With two columns the left one is
  // taken as the column and the right one then fails the constant test.
  const bool column_left = tree->Left->Kind == EXP_COLUMN;
  const TExpToken& column = column_left ? *tree->Left : *tree->Right;
  const TExpToken& constant = column_left ? *tree->Right : *tree->Left;
  if (column.Kind != EXP_COLUMN || constant.Kind != EXP_CONSTANT || constant.NullFlag != 0 ||
      constant.OuterSource != nullptr || cursor.HasComputedFields())
    return std::nullopt;
  // The result goes into the target as it is: the target's own type, no conversion.
  const uint8_t result = tree->Type;
  // Store writes a value of fixed width, so the target must have exactly that storage size.
  if ((result != FLD_INTEGER && result != FLD_LARGEINT && result != FLD_FLOAT) || target.Type() != result ||
      target.Number() <= 0 || target.Computed() || target.StorageSize() != FixedValueSize(result))
    return std::nullopt;
  const TFieldDefinition* field = cursor.GetTableFieldDef(column.FieldNumber);
  // Store decodes the bytes by the field's own type, and the constant is read below at its full
  // width; both must hold beforehand.
  if (field == nullptr || field->Number() <= 0 || field->Type() != column.Type || !IsPlainNumber(column.Type) ||
      field->StorageSize() != FixedValueSize(field->Type()) || !IsPlainNumber(constant.Type) ||
      constant.BufferCapacity() < FixedValueSize(constant.Type))
    return std::nullopt;
  // An integer result comes of two integers; a FLOAT one of anything plain.
  if (result != FLD_FLOAT && (column.Type == FLD_FLOAT || constant.Type == FLD_FLOAT)) return std::nullopt;
  TQuickArithmetic quick;
  quick.source_offset_ = field->Offset();
  quick.source_type_ = field->Type();
  quick.target_offset_ = target.Offset();
  quick.result_type_ = result;
  quick.code_ = tree->Code;
  quick.constant_left_ = !column_left;
  if (result == FLD_FLOAT)
    quick.double_ = static_cast<double>(NumericValueAsFloat(constant.Type, constant.Data()));
  else
    quick.exact_ = IntegerValueAsInt64(constant.Type, constant.Data());
  return quick;
}

void TQuickArithmetic::Store(std::span<const uint8_t> source, std::span<uint8_t> record) const {
  const uint8_t* from = source.data() + source_offset_;
  uint8_t* at = record.data() + target_offset_;
  if (from[0] == 0) {
    // Clears the value too, so no earlier number remains behind the NULL flag.
    std::memset(at + 1, 0, size_t(FixedValueSize(result_type_)));
    at[0] = 0;
    return;
  }
  if (result_type_ == FLD_FLOAT) {
    // The operand is read before anything is written, so source and target may be the same field.
    const double value = static_cast<double>(NumericValueAsFloat(source_type_, from + 1));
    StoreLEDouble(at + 1, constant_left_ ? FloatResult(code_, double_, value) : FloatResult(code_, value, double_));
  } else {
    const int64_t value = IntegerValueAsInt64(source_type_, from + 1);
    const uint64_t wrapped =
        constant_left_ ? WrappingIntegerResult(code_, exact_, value) : WrappingIntegerResult(code_, value, exact_);
    // For an INTEGER the low 32 bits are kept: 2147483647 + 1 is stored as -2147483648.
    if (result_type_ == FLD_LARGEINT)
      StoreLE64(at + 1, wrapped);
    else
      StoreLE32(at + 1, static_cast<uint32_t>(wrapped));
  }
  at[0] = 1;
}

}  // namespace tavrix
