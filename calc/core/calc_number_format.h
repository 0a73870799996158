// Number texts of the calculator. A value is first taken to 15 significant digits; the
// fixed form then rounds that decimal value half away from zero (0.125 to 2 decimals is
// "0.13", 2.675 is "2.68"). The general form writes up to 15 significant digits and uses
// an exponent ("1E20", "1.5E-5") outside 1E-5 .. 1E15. Texts use the given decimal
// separator and read back through ReadCalcNumber.
#pragma once

#include <string>
#include <string_view>

#include "calc/core/calc_value.h"

namespace fennox {

// Widest decimals count honoured, as many as a number has significant digits; larger
// settings are shown with this many.
constexpr int kMaxCalcDecimals = 15;

// `decimals` 0 is the general form; otherwise |decimals| decimals in the fixed form, or the
// general form when the rounded value has more than 15 integer digits. Throws
// std::overflow_error for a value that is not finite.
std::string FormatCalcValue(const TCalcValue& x, int decimals, const std::string& separator);

std::string FormatFixedValue(const TCalcValue& x, int decimals, const std::string& separator);
std::string FormatGeneralValue(const TCalcValue& x, const std::string& separator);

// Reads "[blanks][+|-]digits[separator digits][E[+|-]digits][blanks]". Throws
// std::invalid_argument for any other text, std::out_of_range when it does not fit.
TCalcValue ReadCalcNumber(std::string_view text, const std::string& separator);

}  // namespace fennox
