/*
 * Answers two questions about a field type from its enum value: the name that messages use, and
 * the bytes its native value takes, given the field's size.
 */
#include "engine/dataset/base/field_types.h"

namespace tavrix {

std::string_view FieldTypeName(TFieldType type) {
  // Indexed by the enum's value, so the order must match TFieldType: ftInteger is 3 and finds
  // "Integer". A new type needs its name at the same position.
  static constexpr std::string_view kNames[] = {
      "Unknown",    "String",   "SmallInt",  "Integer",   "Word",      "Boolean",   "Float",
      "Currency",   "BCD",      "Date",      "Time",      "DateTime",  "Bytes",     "VarBytes",
      "AutoInc",    "Blob",     "Memo",      "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",  "FixedChar", "WideString", "Largeint", "ADT",       "Array",
      "Reference",  "DataSet",  "OraBlob",   "OraClob",   "Variant",   "Interface", "IDispatch",
      "Guid",       "TimeStamp", "FMTBcd"};
  const auto index = static_cast<size_t>(type);
  // Values past the table read as "Unknown" instead of running off its end.
  return index < std::size(kNames) ? kNames[index] : "Unknown";
}

int32_t NativeDataSize(TFieldType type, int32_t size) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      return size + 1;
    case TFieldType::ftWideString:
      return (size + 1) * 2;
    case TFieldType::ftGuid:
      // The size passed in is ignored: always 39 bytes.
      return kGuidSize + 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
      return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
      return 4;
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
      return 8;
    case TFieldType::ftBCD:
      return 34;
    case TFieldType::ftBytes:
      return size;
    case TFieldType::ftVarBytes:
      // Two bytes more for the length in front of the data.
      return size + 2;
    default:
      return 0;
  }
}

}  // namespace tavrix
