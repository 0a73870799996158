// Number display formats of fields: the format-string language of display and edit formats
// ("0.00", ",0.00;-,0.00", "#,##0.###", "0.0000 ", "0.00E+00").
//
// A format has up to three sections separated by ';': positive values, negative values (shown
// without a minus sign of their own), zero. An empty or missing negative section uses the
// first with a minus sign; an empty or missing zero section uses the first. In a section:
//   0   a digit, always shown          #   a digit, shown when significant
//   .   the decimal separator (the locale's)
//   ,   anywhere among the integer digits: group thousands with the locale's separator
//   E+ E- e+ e-  scientific notation; the zeros that follow give the exponent's least digits
//   'x' "x"  literal text; any other character is copied as it stands
// Literal text before the first digit placeholder is written before the number, the rest
// after it. An empty format gives the general 15-digit text.
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

std::string FormatFloat(std::string_view format, double value);
// The general text with `precision` significant digits (at most 15).
std::string FloatToGeneralText(double value, int precision);
// The money text of the locale: `value` rounded to `decimals` places (the locale's currency
// decimals when negative) with thousands grouped, placed with the currency string as the
// locale's positive (0-3) and negative (0-15) currency formats say; a value that rounds to
// zero takes the positive form.
std::string CurrencyText(double value, int decimals = -1);

}  // namespace tavrix
