#include "engine/expr/expr_numeric_values.h"

#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

int32_t IntegerValueAsInt(uint8_t type, const uint8_t* value) {
  switch (type) {
    case FLD_SMALLINT:
      return static_cast<int16_t>(LoadLE16(value));
    case FLD_WORD:
      return LoadLE16(value);
    case FLD_INTEGER:
    case FLD_LARGEINT:
      return static_cast<int32_t>(LoadLE32(value));
    default:
      return 0;
  }
}

}  // namespace tavrix
