// The engine's field type and subtype codes, as stored in field definitions, and the size of
// each type's stored value.
#pragma once

#include <cstdint>

namespace tavrix {

// Largest value the engine stores, in bytes: a BLOB (a MEMO text) of 2^31 - 1 bytes.
inline constexpr int64_t kMaxStoredValueSize = INT32_MAX;

inline constexpr uint8_t FLD_STRING = 1;      // zero-terminated text; stored size = maximum length + 1
inline constexpr uint8_t FLD_DATE = 2;        // int32 day number
inline constexpr uint8_t FLD_BLOB = 3;        // first block and BLOB number
inline constexpr uint8_t FLD_BOOLEAN = 4;     // int16, 0 false
inline constexpr uint8_t FLD_SMALLINT = 5;    // int16
inline constexpr uint8_t FLD_INTEGER = 6;     // int32
inline constexpr uint8_t FLD_FLOAT = 7;       // double
inline constexpr uint8_t FLD_DECIMAL = 8;     // 34-byte packed decimal
inline constexpr uint8_t FLD_BYTES = 9;       // raw bytes of the field's size
inline constexpr uint8_t FLD_TIME = 10;       // int32 milliseconds of the day
inline constexpr uint8_t FLD_TIMESTAMP = 11;  // double milliseconds
inline constexpr uint8_t FLD_WORD = 12;       // uint16
inline constexpr uint8_t FLD_VARBYTES = 15;   // raw bytes of the field's size
inline constexpr uint8_t FLD_LARGEINT = 18;   // int64

inline constexpr uint8_t SUB_MONEY = 21;    // FLOAT
inline constexpr uint8_t SUB_MEMO = 22;     // BLOB
inline constexpr uint8_t SUB_GRAPHIC = 26;  // BLOB
inline constexpr uint8_t SUB_AUTOINC = 29;  // INTEGER
inline constexpr uint8_t SUB_FIXED = 31;    // STRING
inline constexpr uint8_t SUB_WIDE = 32;     // STRING
inline constexpr uint8_t SUB_GUID = 50;     // STRING

// Stored size of a value of a fixed-size type (a BLOB field stores its first block and BLOB
// number); 0 for strings, byte fields and unknown codes, whose size comes from the field
// definition.
constexpr int32_t FixedValueSize(uint8_t field_type) {
  switch (field_type) {
    case FLD_BOOLEAN:
    case FLD_SMALLINT:
    case FLD_WORD:
      return 2;
    case FLD_DATE:
    case FLD_INTEGER:
    case FLD_TIME:
      return 4;
    case FLD_BLOB:
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
    case FLD_LARGEINT:
      return 8;
    case FLD_DECIMAL:
      return 34;
    default:
      return 0;
  }
}

}  // namespace tavrix
