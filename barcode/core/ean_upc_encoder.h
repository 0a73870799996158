// Encoders of the EAN/UPC family: EAN-8, EAN-13, UPC-A, UPC-E, their 2- and 5-digit
// supplements, and UPC-Shipping. Each takes a text that ValidateBarCode accepted and
// that NormalizeBarCode completed (digits, check digit in place, an optional blank and
// supplement); a text too short for its kind gives an empty module string.
#pragma once

#include <string_view>

#include "barcode/core/module_string.h"

namespace morvanix {

// 67 modules: long-bar guards, digits 1-4 in set A, 5-8 in set C; supplement from 10.
TModuleString EncodeEan8(std::string_view text);

// 95 modules: the first digit chooses the A/B parities of digits 2-7; digits 8-13 in
// set C; supplement from character 15.
TModuleString EncodeEan13(std::string_view text);

// 95 modules with the bars of the first and last digit as long as the guards. With
// `showLabels` and no supplement, nine blanks follow as room for the last digit.
TModuleString EncodeUpcA(std::string_view text, bool showLabels);

// 51 modules: six digits whose A/B parities come from the check digit and the number
// system (0 or 1), then the UPC-E end guard. With `showLabels` and no supplement, five
// blanks follow.
TModuleString EncodeUpcE(std::string_view text, int numberSystem, bool showLabels);

// Appends a 2- or 5-digit add-on: nine spaces, the supplement mark "X", the add-on start
// "1011" and the digits separated by "01". Sets the supplement mark. Other counts of
// digits append the lead-in alone.
void AppendSupplement(TModuleString& out, std::string_view digits);

// 14 digits as interleaved 2 of 5, followed by six more as a marked supplement.
TModuleString EncodeUpcShipping(std::string_view text);

}  // namespace morvanix
