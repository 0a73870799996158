// The 2 of 5 family that is not interleaved: Datalogic, Matrix, Coop,
// Industrial, IATA and Invert. Every digit is drawn alone from the kind's table between
// the kind's start and stop patterns (interleaved 2 of 5 is barcode/core's
// interleaved25_encoder).
#pragma once

#include <string_view>

#include "barcode/core/ean_specs.h"
#include "barcode/core/module_string.h"

namespace morvanix {

// True for the six kinds of this file.
bool IsTwoOfFiveKind(TTypBarCode kind);

// Start, the digits, stop; mark 1 after the start, mark 2 on the last module before the
// stop. A character that is not a digit empties the whole result.
TModuleString EncodeTwoOfFive(TTypBarCode kind, std::string_view digits);

}  // namespace morvanix
