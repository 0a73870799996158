// Reading the value of a numeric node as another number.
#pragma once

#include <cstdint>

namespace tavrix {

// An integer value read as a 32-bit number: SMALLINT sign-extended, WORD zero-extended,
// INTEGER as it is, LARGEINT's low 32 bits; any other type 0. `value` holds the stored
// value of the type (2, 4 or 8 bytes, little-endian).
int32_t IntegerValueAsInt(uint8_t type, const uint8_t* value);

}  // namespace tavrix
