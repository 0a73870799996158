// Number formatting by a picture string, from the process-wide format settings
// (engine/lib/format_settings.h): their decimal and thousands separators are what '.' and ','
// print.
//
// A format has up to three sections split by ';' (outside quotes): positive, negative and zero
// values. With one section a negative value gets a leading '-'; the negative section formats
// the magnitude with its own signs and literals. An empty negative or zero section uses the
// positive one. A value that rounds to zero is zero: the zero section if there is one, no sign.
//   0      a digit, printed always          #   a digit, printed when significant
//   .      the decimal separator (the first one; the count of 0 and # after it gives the
//          decimals, the last 0 the decimals printed always)
//   ,      anywhere before the decimal point: thousands separators every three whole digits
//   E+ E- e+ e-   scientific form; the 0s after it give the least exponent digits; E+ always
//          prints the exponent's sign, E- only a minus
//   "xx" 'xx'     copied as they stand; any other character is copied too
// Digits are rounded half away from zero on the value's shortest decimal digits, so 2.675 with
// "0.00" prints "2.68". An empty format gives the general 15-digit form.
#pragma once

#include <string>
#include <string_view>

namespace pirlev {

std::string FormatFloat(std::string_view format, double value);

}  // namespace pirlev
