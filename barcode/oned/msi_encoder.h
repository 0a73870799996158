// MSI/Plessey (modified Plessey): a start bit 1, four bits per character, most
// significant first, and two 0 bits as stop. Every bit is five modules, a bar and a
// space: a 0 bit "10000" (narrow bar, wide space), a 1 bit "11100" (wide bar, narrow
// space), so the start is a wide bar and the stop a narrow bar, a wide space and a
// narrow bar.
#pragma once

#include <string>
#include <string_view>

#include "barcode/core/module_string.h"

namespace morvanix {

// The data with its check digits: a text of two or more characters gets the MSI mod 10
// digit, and when it then has 14 characters a second one over those 14.
std::string MsiWithCheckDigits(std::string_view text);

// The bits of the start, of every character of MsiWithCheckDigits and of the stop, five
// modules each. Mark 1 := L div 4, mark 2 := L - mark 1 (L the module count).
TModuleString EncodeMsi(std::string_view text);

}  // namespace morvanix
