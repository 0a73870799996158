/*
 * Decodes stored little-endian values into 32-bit, 64-bit, floating-point or currency numbers,
 * choosing the load by type code. NumericValueAsFloat covers the widest range of types: it takes
 * doubles directly, sends DECIMAL through DecimalValueAsCurrency and leaves the rest to
 * IntegerValueAsInt64. The functions keep no state and receive no length, so the caller must pass
 * a pointer to as many bytes as the type needs.
 */
#include "engine/expr/expr_numeric_values.h"

#include <span>

#include "engine/lib/bcd.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/numbers.h"

namespace tavrix {

int32_t IntegerValueAsInt(uint8_t type, const uint8_t* value) {
  switch (type) {
    case FLD_SMALLINT:
      return static_cast<int16_t>(LoadLE16(value));
    case FLD_WORD:
      return LoadLE16(value);
    case FLD_INTEGER:
    // Little-endian storage puts the low four bytes first, so one load serves both types; a
    // LARGEINT of 2^32 + 5 reads as 5.
    case FLD_LARGEINT:
      return static_cast<int32_t>(LoadLE32(value));
    default:
      return 0;
  }
}

int64_t IntegerValueAsInt64(uint8_t type, const uint8_t* value) {
  switch (type) {
    case FLD_SMALLINT:
    case FLD_BOOLEAN:
      return static_cast<int16_t>(LoadLE16(value));
    case FLD_WORD:
      return LoadLE16(value);
    case FLD_INTEGER:
    case FLD_DATE:
    case FLD_TIME:
      return static_cast<int32_t>(LoadLE32(value));
    case FLD_LARGEINT:
      return static_cast<int64_t>(LoadLE64(value));
    default:
      return 0;
  }
}

long double NumericValueAsFloat(uint8_t type, const uint8_t* value) {
  switch (type) {
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
      return LoadLEDouble(value);
    case FLD_DECIMAL: {
      const std::optional<TCurrency> c = DecimalValueAsCurrency(value);
      return c ? static_cast<long double>(c->Scaled) / kCurrencyScale : 0.0L;
    }
    default:
      return static_cast<long double>(IntegerValueAsInt64(type, value));
  }
}

long double FloatAsCurrencyCount(double value) {
  // Four decimals match the currency scale: 19.99 gives the count 199900.
  if (const std::optional<TCurrency> count = FloatToCurrencyRounded(4, value))
    return static_cast<long double>(count->Scaled);
  return static_cast<long double>(value) * kCurrencyScale;
}

std::optional<TCurrency> DecimalValueAsCurrency(const uint8_t* value) {
  return BcdToCurrency(std::span<const uint8_t, kBcdSize>(value, kBcdSize));
}

}  // namespace tavrix
