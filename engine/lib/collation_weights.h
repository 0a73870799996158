// The frozen collation of locale 1055 (Turkish) over Windows-1254 bytes, and its case maps.
// The tables live in collation_weights.cpp, which tools/collation-gen wrote once; they are
// source, not a runtime lookup, so the order of stored index keys never moves with a library.
#pragma once

#include <cstdint>

namespace tavrix {

// The collation elements of one byte. Most bytes have one element; a ligature or a symbol that
// sorts as several letters (œ, ß, …, ™) has up to three; a byte with none is ignored when
// comparing. Primary weights order letters (accents already folded, so é weighs as e); bit i of
// `UpperMask` marks element i as upper case.
struct TByteWeights {
  uint8_t Count;
  uint8_t Primary[3];
  uint8_t UpperMask;
};

extern const TByteWeights kTurkishWeights[256];

// Turkish case maps (i <-> İ, ı <-> I); a byte without a partner in the code page maps to itself.
extern const uint8_t kTurkishUpper[256];
extern const uint8_t kTurkishLower[256];

}  // namespace tavrix
