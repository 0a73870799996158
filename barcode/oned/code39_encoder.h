// Code 39 (ISO/IEC 16388), its full-ASCII form and PZN. Each character is
// nine elements, three of them wide (two modules), followed by a one-module gap; the
// start and stop character "*" is drawn with long bars. No check character.
#pragma once

#include <string>
#include <string_view>

#include "barcode/core/module_string.h"

namespace morvanix {

// The 12 modules of a Code 39 character (without its gap); empty outside the 43
// characters and "*".
std::string Code39Pattern(char c);

// The full-ASCII form of a text of characters 0..127: each character outside the 43 of
// Code 39 becomes its shift pair ("a" is "+A", "!" is "/A", 127 is "%T").
std::string Code39FullAscii(std::string_view text);

// Start "*", the characters (each in the 43-character set), stop "*". Mark 1 after the
// start, mark 2 on the last module before the stop.
TModuleString EncodeCode39(std::string_view text);

// The full-ASCII form of the text as Code 39. No "*+$*" prefix is written in front:
// a "*" inside the data makes the symbol unreadable.
TModuleString EncodeCode39Full(std::string_view text);

// PZN: "-" followed by the seven digits, as Code 39.
TModuleString EncodePzn(std::string_view text);

}  // namespace morvanix
