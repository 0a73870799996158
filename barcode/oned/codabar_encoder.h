// Codabar and ABC Codabar. Each character is seven elements, narrow one module and wide
// two, followed by a one-module gap; start and stop characters (A to D) are drawn with
// long bars.
#pragma once

#include <string>
#include <string_view>

#include "barcode/core/module_string.h"

namespace morvanix {

// True for the start/stop characters A, B, C and D.
bool IsCodabarStartStop(char c);

// The modules of a character of "0123456789-$:/.+ABCD" (without its gap); empty otherwise.
std::string CodabarPattern(char c);

// The Codabar symbol of a validated text. A text that begins and ends with a start/stop
// character keeps them as its own (no data character is A to D: validation sees to it);
// any other text is framed by A ... A. With `autoCheck` the check character of the
// published mod-16 rule stands before the stop character. Mark 1 after the start, mark 2
// on the last module before the stop.
TModuleString EncodeCodabar(std::string_view text, bool autoCheck);

// The framed text a reader gives back for `text` ("0123" gives "A0123-A" with `autoCheck`).
std::string CodabarSymbolText(std::string_view text, bool autoCheck);

// ABC Codabar: every character of the text as its Codabar pattern (the text carries its
// own start and stop characters), a blank as twelve space modules. Mark 1 is 1, mark 2
// the module before the end.
TModuleString EncodeAbcCodabar(std::string_view text);

}  // namespace morvanix
