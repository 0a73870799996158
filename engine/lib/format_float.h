// Number formatting by a picture string, for display and edit formats of fields, report
// formats and the program's own texts. The process-wide format settings
// (engine/lib/format_settings.h) give what '.' and ',' print: their decimal and thousands
// separators.
//
// A format has up to three sections split by ';' (outside quotes): positive, negative and zero
// values. With one section a negative value gets a '-' just before its first digit (after any
// leading literal: "%0" gives "%-5"); the negative section formats the magnitude with its own
// signs and literals. An empty negative or zero section uses the positive one. A value that
// rounds to zero (in the section it would use) is zero: the zero section if there is one, no
// sign.
//   0      a digit, printed always          #   a digit, printed when significant
//   .      the decimal separator (the first one; the count of 0 and # after it gives the
//          decimals, the last 0 the decimals printed always)
//   ,      anywhere before the decimal point: thousands separators every three whole digits
//   E+ E- e+ e-   scientific form; the 0s after it give the least exponent digits; E+ always
//          prints the exponent's sign, E- only a minus
//   "xx" 'xx'     copied as they stand, where they stand; any other character is copied too
//                 ("000-000" gives "123-456")
// Digits are rounded half away from zero on the value's shortest decimal digits
// (decimal_digits.h), so 2.675 and 1.005 with "0.00" print "2.68" and "1.01". An empty format,
// NaN and infinities give the general 15-digit text (number_text.h).
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

std::string FormatFloat(std::string_view format, double value);

}  // namespace tavrix
