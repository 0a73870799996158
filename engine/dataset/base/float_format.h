// Float texts of fields: the general text with a field's precision, and the locale's money
// text. Display and edit formats go through the engine library's picture formatting
// (engine/lib/format_float.h), which this header brings in.
#pragma once

#include <string>

#include "engine/lib/format_float.h"

namespace tavrix {

// The general text with `precision` significant digits (at most 15).
std::string FloatToGeneralText(double value, int precision);
// The money text of the locale: `value` rounded to `decimals` places (the locale's currency
// decimals when negative), halves away from zero, with thousands grouped, placed with the
// currency string as the locale's positive (0-3) and negative (0-15) currency formats say; a
// value that rounds to zero takes the positive form.
std::string CurrencyText(double value, int decimals = -1);

}  // namespace tavrix
