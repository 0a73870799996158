// Field types of the dataset layer, in the order the range tests rely on (every BLOB kind
// lies between ftBlob and ftTypedBinary), with each type's native value layout: what a
// field's GetData and SetData exchange with its dataset.
//
//   ftString, ftFixedChar   Size characters and a terminating zero (Size + 1 bytes)
//   ftWideString            Size UTF-16LE units and a zero unit ((Size + 1) x 2 bytes)
//   ftGuid                  38 characters "{........-....-....-....-............}" and a zero
//   ftSmallint              int16          ftWord      uint16        ftBoolean  int16, 0 false
//   ftInteger, ftAutoInc    int32          ftLargeint  int64
//   ftFloat, ftCurrency     IEEE double    ftBCD       34-byte packed decimal (engine/lib/bcd.h)
//   ftDate                  int32 day number, 1 January of year 1 being day 1
//   ftTime                  int32 milliseconds since midnight
//   ftDateTime              double: day number x 86,400,000 + milliseconds of the day
//   ftBytes                 Size bytes
//   ftVarBytes              uint16 length, then Size bytes
//   BLOB kinds              nothing in the record: read and written through BLOB streams
// Integers and doubles are in the machine's (little-endian) order.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrix {

enum class TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
};

inline constexpr int kGuidSize = 38;

// "String", "Integer", ... as messages name the types.
std::string_view FieldTypeName(TFieldType type);

// BLOB kinds: ftBlob .. ftTypedBinary, and the two large-object kinds.
constexpr bool IsBlobType(TFieldType type) {
  return (type >= TFieldType::ftBlob && type <= TFieldType::ftTypedBinary) || type == TFieldType::ftOraBlob ||
         type == TFieldType::ftOraClob;
}
constexpr bool IsStringType(TFieldType type) {
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString ||
         type == TFieldType::ftGuid;
}

// Bytes of the native value of a field of `type` and `size` (0 for BLOB kinds and for types
// without a native value).
int32_t NativeDataSize(TFieldType type, int32_t size);

}  // namespace tavrix
