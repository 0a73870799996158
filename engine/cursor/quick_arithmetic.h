// A value that is one sum, difference or product of a stored number field and a constant
// ("AMOUNT + 1", "2 * QTY"), computed from the record's bytes without the evaluator and stored
// into a field of the evaluator's result type. It gives the evaluator's value: integers in 64
// bits wrapping to an INTEGER or LARGEINT result, a FLOAT result in doubles, NULL for a NULL
// field. Operands of other types (DECIMAL, dates, times, BOOLEAN), other operators, a result
// the target field would take only through a conversion, and tables with computed fields are
// left to the evaluator.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/expr/expr_tokens.h"

namespace tavrix {

class TDataCursor;
class TFieldDefinition;

class TQuickArithmetic {
 public:
  // The value `tree` is, to be written into `target` (a field of the cursor's table), when it
  // is one of the kind above over a field of that table. The constant is read now.
  static std::optional<TQuickArithmetic> Of(const TDataCursor& cursor, const TExpToken* tree,
                                            const TFieldDefinition& target);

  // Computes the value from the field in `source` and stores it, with its NULL flag, into the
  // target field of `record` (both in the table's record layout; they may be one record).
  void Store(std::span<const uint8_t> source, std::span<uint8_t> record) const;

 private:
  uint16_t source_offset_ = 0;  // the field's NULL flag; its value follows
  uint8_t source_type_ = 0;
  uint16_t target_offset_ = 0;
  uint8_t result_type_ = 0;
  uint8_t code_ = 0;
  bool constant_left_ = false;
  int64_t exact_ = 0;   // the constant, for an integer result
  double double_ = 0;   // the constant, for a FLOAT result
};

}  // namespace tavrix
