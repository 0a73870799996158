// Index-key encodings of numeric field values: each writes the value big-endian so that the
// unsigned byte order of the keys (memcmp) is the order of the values.
//
//   SMALLINT   2 bytes  two's complement, top bit inverted
//   WORD       2 bytes  unchanged
//   INTEGER    4 bytes  two's complement, top bit inverted
//   LARGEINT   8 bytes  two's complement, top bit inverted
//   FLOAT      8 bytes  IEEE 754 double; >= 0 (and -0): top bit set; < 0: all bits inverted
//
// -0.0 encodes as +0.0. A NaN, which has no place in an order, encodes as the canonical NaN
// (above +infinity) so that equal stored values always make equal keys.
// `dest` must hold the encoding's size; the decoders read the same size from `src`.
#pragma once

#include <cstdint>

namespace tavrix {

void EncodeSmallIntKey(int16_t value, uint8_t* dest);
void EncodeWordKey(uint16_t value, uint8_t* dest);
void EncodeIntegerKey(int32_t value, uint8_t* dest);
void EncodeInt64Key(int64_t value, uint8_t* dest);
void EncodeLargeIntKey(int64_t value, uint8_t* dest);  // the same rule as EncodeInt64Key
void EncodeFloatKey(double value, uint8_t* dest);

int16_t DecodeSmallIntKey(const uint8_t* src);
uint16_t DecodeWordKey(const uint8_t* src);
int32_t DecodeIntegerKey(const uint8_t* src);
int64_t DecodeInt64Key(const uint8_t* src);
double DecodeFloatKey(const uint8_t* src);

// -x, wrapping at the most negative value. A record's BLOB field holds an open BLOB buffer as
// its negated reference; this turns one into the other.
int32_t NegateInt(int32_t x);

}  // namespace tavrix
