// Sets of field type and subtype codes as the type checker uses them: the named operand
// checks, and the readable texts its error messages list them in ("NULL, Date, Time, or
// Timestamp expression"). A token passes a check when its type is in the check's type set
// and its subtype in its subtype set.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/lib/field_types.h"

namespace tavrix {

// A set of 256 codes.
struct TCodeSet {
  uint64_t Words[4] = {};

  constexpr TCodeSet() = default;
  constexpr TCodeSet(std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) Words[c >> 6] |= uint64_t{1} << (c & 63);
  }
  constexpr bool Has(uint8_t code) const { return (Words[code >> 6] >> (code & 63)) & 1; }
  constexpr bool Empty() const { return (Words[0] | Words[1] | Words[2] | Words[3]) == 0; }
  constexpr TCodeSet operator|(const TCodeSet& other) const {
    TCodeSet sum;
    for (int i = 0; i < 4; ++i) sum.Words[i] = Words[i] | other.Words[i];
    return sum;
  }
};

// One check: the types, and the subtypes, a token may have.
struct TTypeCheck {
  TCodeSet Types;
  TCodeSet SubTypes;

  constexpr bool Passes(uint8_t type, uint8_t subtype) const { return Types.Has(type) && SubTypes.Has(subtype); }
};

// Building blocks.
inline constexpr TCodeSet kNumberTypes{FLD_SMALLINT, FLD_INTEGER, FLD_FLOAT, FLD_DECIMAL, FLD_WORD, FLD_LARGEINT};
inline constexpr TCodeSet kIntegerTypes{FLD_SMALLINT, FLD_INTEGER, FLD_WORD, FLD_LARGEINT};
inline constexpr TCodeSet kDateTimeTypes{FLD_DATE, FLD_TIME, FLD_TIMESTAMP};
// Every type but 0.
inline constexpr TCodeSet kEveryType{FLD_STRING,  FLD_DATE,  FLD_BLOB,      FLD_BOOLEAN, FLD_SMALLINT,
                                     FLD_INTEGER, FLD_FLOAT, FLD_DECIMAL,   FLD_BYTES,   FLD_TIME,
                                     FLD_TIMESTAMP, FLD_WORD, FLD_VARBYTES, FLD_LARGEINT};
inline constexpr TCodeSet kNumberSubTypes{0, SUB_MONEY, SUB_AUTOINC};
inline constexpr TCodeSet kIntegerSubTypes{0, SUB_AUTOINC};
inline constexpr TCodeSet kStringSubTypes{0, SUB_FIXED, SUB_GUID};
inline constexpr TCodeSet kPlainSubType{0};
// WIDECHAR is in no subtype set: wide strings pass no check.
inline constexpr TCodeSet kEverySubType{0, SUB_MONEY, SUB_MEMO, SUB_GRAPHIC, SUB_AUTOINC, SUB_FIXED, SUB_GUID};

// The named checks.
inline constexpr TTypeCheck kCheckBlob{{FLD_BLOB}, {0, SUB_MEMO, SUB_GRAPHIC}};
inline constexpr TTypeCheck kCheckScalar{{FLD_STRING, FLD_DATE, FLD_SMALLINT, FLD_INTEGER, FLD_FLOAT, FLD_DECIMAL,
                                          FLD_TIME, FLD_TIMESTAMP, FLD_WORD, FLD_LARGEINT},
                                         {0, SUB_MONEY, SUB_AUTOINC, SUB_FIXED, SUB_GUID}};
inline constexpr TTypeCheck kCheckIntegerOrBoolean{kIntegerTypes | TCodeSet{FLD_BOOLEAN}, kIntegerSubTypes};
inline constexpr TTypeCheck kCheckNumeric{kNumberTypes, kNumberSubTypes};
inline constexpr TTypeCheck kCheckNumericOrDateTime{kNumberTypes | kDateTimeTypes, kNumberSubTypes};
inline constexpr TTypeCheck kCheckInteger{kIntegerTypes, kIntegerSubTypes};
inline constexpr TTypeCheck kCheckDateTime{kDateTimeTypes, kPlainSubType};
inline constexpr TTypeCheck kCheckBoolean{{FLD_BOOLEAN}, kPlainSubType};
// A string as a string operand pairs with.
inline constexpr TTypeCheck kCheckString{{FLD_STRING}, kStringSubTypes};
// What a string or a MEMO pairs with when the other operand is no string.
inline constexpr TTypeCheck kCheckStringOrMemoPartner{{FLD_STRING, FLD_BLOB}, {0, SUB_MEMO, SUB_FIXED, SUB_GUID}};

// CheckStringOrMemo: a string token must be a string of the plain, CHAR or GUID subtype,
// any other token a MEMO.
constexpr TTypeCheck StringOrMemoCheck(uint8_t token_type) {
  return token_type == FLD_STRING ? kCheckString : TTypeCheck{{FLD_BLOB}, {SUB_MEMO}};
}

// "string partner": the check of the second operand beside a string or MEMO first one.
constexpr TTypeCheck StringPartnerCheck(uint8_t second_type) {
  return second_type == FLD_STRING ? kCheckString : kCheckStringOrMemoPartner;
}

// item alone when `list` is empty, else list + ", " + item.
std::string JoinWithComma(std::string_view list, std::string_view item);

// The types of a check as a message lists them: "NULL", then each type (split by subtype
// for strings, INTEGER, FLOAT and BLOB) in a fixed order, the last two joined by ", or ",
// then " expression".
std::string TypeSetText(const TCodeSet& types, const TCodeSet& subtypes);

// Bit (1 << kind) of a kind mask stands for the node kind.
inline constexpr uint32_t KIND_MASK_COLUMN = 32;
inline constexpr uint32_t KIND_MASK_CONSTANT = 64;

// The node kinds of a mask as a message lists them ("column name, or constant value").
std::string ExpectedKindText(uint32_t kind_mask);

}  // namespace tavrix
