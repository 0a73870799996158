// Conversion of one stored field value, in place, from one field type and size to another:
// ALTER TABLE carries records into a new structure with it, CAST and the SQL engine's set
// operations and comparisons convert values with it, import converts field values with it.
#pragma once

#include <cstdint>
#include <span>

namespace tavrix {

// Converts the source value at the start of `buffer` into the target type. The buffer must be
// large enough for either value and, for a string target, for the target size; a buffer too
// small is reported as failure and left as it is.
//
// Sizes are stored sizes (a string's is its maximum length + 1); `target_scale` is the number
// of decimals of a DECIMAL target; the source scale plays no part.
//
// False reports a value that did not convert or did not survive whole:
//   - a text that does not parse: the target's zero value (date-time 0 for DATE, TIME and
//     TIMESTAMP);
//   - a value beyond the range of a 64-bit integer or of a currency value: the zero value;
//   - an integer target too narrow for the value: the value's low bits are kept;
//   - a text longer than a string or byte target holds: the text is cut to the target's length;
//   - a pair of types without a conversion (DATE to INTEGER, anything to BLOB): zero bytes;
//   - bytes cut off by a smaller BYTES, VARBYTES or other target, where any is not zero: the
//     first bytes are kept;
//   - a DECIMAL rewritten with fewer places whose rounding drops a digit: the rounded value.
// BYTES and VARBYTES keep their bytes in any other target, zero-extended to a larger one; a
// string target holds them as a text that ends at its zero (or is cut and reported).
// A FLOAT becomes a DECIMAL rounded once, from its exact value, to the target's places (at
// most 4); that rounding is not a loss.
// BOOLEAN values made from texts are 1 for true; those made from numbers are 0xFFFF.
// BLOB sources and unknown types are left alone and succeed.
bool ConvertFieldValue(uint8_t source_type, int32_t source_size, int32_t source_scale, std::span<uint8_t> buffer,
                       int32_t target_scale, int32_t target_size, uint8_t target_type);

// What became of a value: converted whole; kept but cut or narrowed (a text cut to the
// target's length, an integer's low bits, bytes cut off, a DECIMAL rounded to fewer places);
// or not converted at all (the target's zero value, as listed above).
enum class TConversionOutcome : uint8_t { kWhole, kCut, kFailed };

// ConvertFieldValue telling a value that was kept cut from one that did not convert: a CAST
// keeps the first, storing into a field reports both.
TConversionOutcome ConvertFieldValueOutcome(uint8_t source_type, int32_t source_size, std::span<uint8_t> buffer,
                                            int32_t target_scale, int32_t target_size, uint8_t target_type);

}  // namespace tavrix
