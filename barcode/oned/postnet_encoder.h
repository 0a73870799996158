// PostNet (USPS): a frame bar, five bars per digit of which two are full and three half,
// the five bars of the check digit (the mod 10 complement of the digit sum), a frame bar.
// A full bar is "10", a half bar "M0"; the last space module is dropped. No caption marks.
#pragma once

#include <string_view>

#include "barcode/core/module_string.h"

namespace morvanix {

char PostNetCheckDigit(std::string_view digits);

TModuleString EncodePostNet(std::string_view digits);

}  // namespace morvanix
