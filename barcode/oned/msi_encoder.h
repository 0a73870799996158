// MSI/Plessey (modified Plessey) as its published definition draws it: start "110" (a
// wide bar and a narrow space), four bits per character, most significant first, a 0
// bit "100" (narrow bar, wide space) and a 1 bit "110" (wide bar, narrow space), stop
// "1001".
#pragma once

#include <string>
#include <string_view>

#include "barcode/core/module_string.h"

namespace morvanix {

// The data with its check digits: a text of two or more characters gets the MSI mod 10
// digit, and when it then has 14 characters a second one over those 14.
std::string MsiWithCheckDigits(std::string_view text);

// Start, the bits of every character of MsiWithCheckDigits, stop. Mark 1 := L div 4,
// mark 2 := L - mark 1 (L the module count).
TModuleString EncodeMsi(std::string_view text);

}  // namespace morvanix
