/*
 * Turns one stored value into another field type, reporting an unsupported pair through the return
 * value and a value that had to be altered to fit through the cut flag. The target type selects
 * the path: integers go through WholeValue and Saturate, DECIMAL through a scaled currency count
 * and then BCD, and dates through milliseconds per day. Intermediate values are 128 bits wide, so
 * range checks come after the arithmetic instead of guarding it. No state is kept between calls.
 */
#include "engine/expr/expr_constant_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operand_rules.h"
#include "engine/lib/bcd.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

using int128 = __int128;

constexpr double kMsecsPerDay = 86400000.0;

bool IsNumericSource(uint8_t type) {
  return IsIntegerType(type) || type == FLD_BOOLEAN || type == FLD_FLOAT || type == FLD_DECIMAL;
}

// The whole part of a numeric value, toward zero; a FLOAT beyond +-1e30 is held there, NaN
// gives nothing.
std::optional<int128> WholeValue(uint8_t type, const uint8_t* value) {
  switch (type) {
    case FLD_BOOLEAN:
      return LoadLE16(value) != 0 ? 1 : 0;
    case FLD_FLOAT: {
      const double f = LoadLEDouble(value);
      if (std::isnan(f)) return std::nullopt;
      // The clamp comes before the cast because converting a double outside the integer's range is
      // undefined. 1e30 fits in 128 bits yet exceeds all the target ranges, so Saturate still cuts
      // such values.
      return static_cast<int128>(std::trunc(std::clamp(f, -1e30, 1e30)));
    }
    case FLD_DECIMAL:
      return DecimalValueAsCurrency(value).value_or(TCurrency{}).Scaled / kCurrencyScale;
    default:
      return IntegerValueAsInt64(type, value);
  }
}

// Only ever sets cut and never clears it, so the caller starts it at false. For SMALLINT, 70000
// becomes 32767 with cut set; a missing value, from NaN, becomes 0 with cut set.
int64_t Saturate(std::optional<int128> value, int64_t low, int64_t high, bool& cut) {
  if (!value) {
    cut = true;
    return 0;
  }
  if (*value < low || *value > high) {
    cut = true;
    return *value < low ? low : high;
  }
  return static_cast<int64_t>(*value);
}

void ToInteger(uint8_t source_type, const uint8_t* source, uint8_t target_type, bool& cut, uint8_t* target) {
  const std::optional<int128> whole = WholeValue(source_type, source);
  switch (target_type) {
    case FLD_SMALLINT:
      StoreLE16(target, static_cast<uint16_t>(Saturate(whole, INT16_MIN, INT16_MAX, cut)));
      break;
    case FLD_WORD:
      StoreLE16(target, static_cast<uint16_t>(Saturate(whole, 0, UINT16_MAX, cut)));
      break;
    case FLD_INTEGER:
      StoreLE32(target, static_cast<uint32_t>(Saturate(whole, INT32_MIN, INT32_MAX, cut)));
      break;
    default:  // FLD_LARGEINT
      StoreLE64(target, static_cast<uint64_t>(Saturate(whole, INT64_MIN, INT64_MAX, cut)));
      break;
  }
}

void ToDecimal(uint8_t source_type, const uint8_t* source, bool& cut, uint8_t* target, int scale) {
  std::optional<int128> count;
  if (source_type == FLD_FLOAT) {
    // Rounded as a comparison with the DECIMAL rounds the FLOAT, so the two agree.
    const double f = LoadLEDouble(source);
    if (!std::isnan(f)) count = static_cast<int128>(std::clamp(FloatAsCurrencyCount(f), -1e30L, 1e30L));
  } else {
    // Widened before multiplying, since a large 64-bit integer times the currency scale can exceed
    // 64 bits.
    count = static_cast<int128>(IntegerValueAsInt64(source_type, source)) * kCurrencyScale;
  }
  const int64_t scaled = Saturate(count, INT64_MIN, INT64_MAX, cut);
  // A value can be cut twice: above, to the 64-bit currency range, and here, when it cannot be
  // written as BCD with the requested scale.
  if (!CurrencyToBcd(scale, std::span<uint8_t, kBcdSize>(target, kBcdSize), TCurrency::FromScaled(scaled))) cut = true;
}

}  // namespace

bool ConvertConstantValue(uint8_t source_type, const uint8_t* source, uint8_t target_type, bool& cut,
                          uint8_t* target, int scale) {
  cut = false;
  if (source_type == target_type) return false;
  switch (target_type) {
    case FLD_DATE:
      if (source_type == FLD_TIMESTAMP) {
        const double msecs = LoadLEDouble(source);
        const std::optional<int128> rounded =
            std::isnan(msecs) ? std::nullopt
                              : std::optional<int128>(static_cast<int128>(std::round(std::clamp(msecs, -1e30, 1e30))));
        // Negative stamps round down to the day they fall in: -1 gives (-1 - 86399999) / 86400000
        // = -1, the day before day 0, where plain division would give 0.
        const int64_t day = Saturate(rounded ? std::optional<int128>(*rounded >= 0 ? *rounded / 86400000
                                                                                   : (*rounded - 86399999) / 86400000)
                                             : std::nullopt,
                                     INT32_MIN, INT32_MAX, cut);
        StoreLE32(target, static_cast<uint32_t>(day));
        return true;
      }
      return false;
    case FLD_TIMESTAMP:
      if (source_type != FLD_DATE) return false;
      // The result is the start of the day, so day 1 becomes 86400000. The signed cast keeps days
      // before day 0 negative.
      StoreLEDouble(target, static_cast<int32_t>(LoadLE32(source)) * kMsecsPerDay);
      return true;
    case FLD_BOOLEAN:
      // Only integers convert to BOOLEAN; a FLOAT or DECIMAL source is declined and the target
      // stays unwritten.
      if (!IsIntegerType(source_type)) return false;
      StoreLE16(target, IntegerValueAsInt64(source_type, source) != 0 ? 1 : 0);
      return true;
    case FLD_SMALLINT:
    case FLD_INTEGER:
    case FLD_WORD:
    case FLD_LARGEINT:
      if (!IsNumericSource(source_type)) return false;
      ToInteger(source_type, source, target_type, cut, target);
      return true;
    case FLD_FLOAT:
      // BOOLEAN is declined here and for DECIMAL, although the integer targets accept it.
      if (!IsIntegerType(source_type) && source_type != FLD_DECIMAL) return false;
      StoreLEDouble(target, static_cast<double>(NumericValueAsFloat(source_type, source)));
      return true;
    case FLD_DECIMAL:
      if (!IsIntegerType(source_type) && source_type != FLD_FLOAT) return false;
      ToDecimal(source_type, source, cut, target, scale);
      return true;
    default:
      return false;
  }
}

}  // namespace tavrix
