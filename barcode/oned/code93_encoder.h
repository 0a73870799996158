// Code 93 and its full-ASCII form. Each symbol value 0..46 is nine modules
// (three bars, three spaces); values 43..46 are the shift characters ($), (%), (/), (+).
// Start "*", the data values, the check values C and K, stop "*" and a termination bar;
// start and stop with long bars.
//
// Both check values are always drawn: readers reject a Code 93 symbol without them (the
// full-ASCII kind and AutoCheckDigit off included).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "barcode/core/module_string.h"

namespace morvanix {

// Symbol values of a text of characters 0..127: the 43 characters of Code 93 stand for
// themselves, every other character for its full-ASCII pair ("a" is (+)A, "&" is (/)F),
// so that a reader gives back the text itself.
std::vector<int> Code93Values(std::string_view text);

// The check value over `values` with weights 1..maxWeight cycling from the right, mod 47
// (C: 20, K: 15).
int Code93CheckValue(const std::vector<int>& values, int maxWeight);

// The nine modules of a value 0..46, or of the start/stop character for 47.
std::string Code93Pattern(int value);

// Both kinds: mark 1 = 10 (after the start), mark 2 on the last module before the stop.
TModuleString EncodeCode93(std::string_view text);

}  // namespace morvanix
