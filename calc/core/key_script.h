// Key sequences written as text, for the headless driver and for tests. Tokens are separated
// by blanks; a token that names a key ("C", "CE", "CT", "Back", "Sqrt", "1/x", "+/-", "MC",
// "MR", "MS", "M+", "M-", "Enter", "Esc", "Del", "F9", case ignored) presses that key; any
// other token is typed character by character (digits, "." and the decimal separator,
// + - * / % =, "@" square root, "r" reciprocal).
#pragma once

#include <string_view>

#include "calc/core/calc_processor.h"

namespace fennox {

// Feeds `script` to `calc`; throws std::invalid_argument naming the first unknown key.
void RunKeyScript(TQzmCustomCalculator& calc, std::string_view script);

}  // namespace fennox
