// Reading the value of a numeric node as another number.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/lib/currency.h"

namespace tavrix {

// An integer value read as a 32-bit number: SMALLINT sign-extended, WORD zero-extended,
// INTEGER as it is, LARGEINT's low 32 bits; any other type 0. `value` holds the stored
// value of the type (2, 4 or 8 bytes, little-endian).
int32_t IntegerValueAsInt(uint8_t type, const uint8_t* value);

// An integer, BOOLEAN, DATE or TIME value read exactly as a 64-bit number (WORD unsigned);
// any other type 0.
int64_t IntegerValueAsInt64(uint8_t type, const uint8_t* value);

// Any number, date or time value as a float: integers exactly, a DECIMAL as its currency
// value (0 when the record is damaged), DATE as a day number, TIME and TIMESTAMP as
// milliseconds; any other type 0.
long double NumericValueAsFloat(uint8_t type, const uint8_t* value);

// A FLOAT beside a DECIMAL as a currency count: its exact value rounded once to a whole
// number of ten-thousandths, halves to the even neighbour, as a DECIMAL constant made from it
// holds it. Beyond the currency range the value x 10000 as it is; NaN stays NaN.
long double FloatAsCurrencyCount(double value);

// The currency value of a 34-byte DECIMAL record; empty when the record is damaged or out
// of the currency range.
std::optional<TCurrency> DecimalValueAsCurrency(const uint8_t* value);

}  // namespace tavrix
