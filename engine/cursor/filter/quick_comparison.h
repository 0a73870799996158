// A filter that is one comparison of a stored number field with a constant ("AMOUNT > 19.99"),
// tested on the record's bytes without the evaluator: the field read where it lies, the
// constant converted once. It gives the evaluator's answer for the pairs of types it takes
// (integers, DATE, TIME, FLOAT, MONEY and TIMESTAMP fields against a non-NULL number, date or
// time constant, a DATE never beside a TIMESTAMP); any other tree is left to the evaluator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/expr/expr_tokens.h"

namespace tavrix {

class TDataCursor;

class TQuickComparison {
 public:
  // The comparison `tree` is, when it is one of the kind above over a field of the cursor's
  // table. The constant is read now: take one for each scan (an outer reference's constant
  // changes between them).
  static std::optional<TQuickComparison> Of(const TDataCursor& cursor, const TExpToken* tree);

  // Whether the record (the table's record layout, at least up to the field, its computed
  // fields computed when the field is one) passes.
  bool Holds(std::span<const uint8_t> record) const;

 private:
  // How the field meets the constant: as 64-bit integers, as doubles (a double field against
  // a constant a double holds exactly), or as long doubles.
  enum class TWay : uint8_t { kExact, kDouble, kWide };

  uint16_t offset_ = 0;  // the field's NULL flag; its value follows
  uint8_t type_ = 0;
  TWay way_ = TWay::kExact;
  bool null_passes_ = false;
  std::array<bool, 4> passes_{};  // by the field's order to the constant + 1 (-1, 0, 1, unordered)
  int64_t exact_ = 0;
  double double_ = 0;
  long double wide_ = 0;
};

}  // namespace tavrix
