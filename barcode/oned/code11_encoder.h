// Code 11 (USD-8): five elements per character (narrow one module, wide two) and a
// one-module gap; the start/stop character with long bars; check characters C and K
// always drawn.
#pragma once

#include <string>
#include <string_view>

#include "barcode/core/module_string.h"

namespace morvanix {

// The data followed by C and K.
std::string Code11WithCheckChars(std::string_view text);

// The modules of a character of "0123456789-" (without its gap); empty otherwise.
std::string Code11Pattern(char c);

// Start, data, C, K, stop. Mark 1 = 9, mark 2 on the last module before the stop.
TModuleString EncodeCode11(std::string_view text);

}  // namespace morvanix
