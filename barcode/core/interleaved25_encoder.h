// Interleaved 2 of 5: digits in pairs, the first digit of a pair in the bars and the
// second in the spaces between them (narrow element one module, wide two).
#pragma once

#include <string_view>

#include "barcode/core/module_string.h"

namespace morvanix {

// Ten blanks, start "1010", the pairs, stop "1101", ten blanks. An odd last digit is
// not encoded; `digits` must hold only digits. Mark 1 is the first module after the
// start, mark 2 the last module but one before the stop.
TModuleString EncodeInterleaved25(std::string_view digits);

}  // namespace morvanix
