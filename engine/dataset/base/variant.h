// TVariant: the value that fields, parameters, locate keys and lookups pass around. It keeps
// Empty (never assigned) and Null (a known absence of a value) apart, as every accessor of
// the dataset layer does.
//
// Conversions follow one rule set: Empty reads as 0, false or "" everywhere; Null converts to
// nothing and raises EVariantError ("Could not convert variant of type (Null) into type
// (Integer)"), except through VarToStr, which gives "". Text reads as a number in the
// process-wide format settings and as a date in their short date and time formats; a text
// that does not convert raises EVariantError. Dates are TDateTime (days since 1899-12-30).
// Texts are Windows-1254 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/lib/bcd.h"
#include "engine/lib/currency.h"
#include "engine/lib/dates.h"

namespace tavrix {

class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TVarType : uint8_t {
  varEmpty,
  varNull,
  varSmallint,  // int16
  varInteger,   // int32
  varByte,      // uint8
  varWord,      // uint16
  varLongWord,  // uint32
  varInt64,
  varSingle,
  varDouble,
  varCurrency,
  varBcd,       // the 34-byte packed decimal (engine/lib/bcd.h)
  varBoolean,
  varDate,      // a date (time part 0)
  varTime,      // a time of day (date part 0)
  varDateTime,
  varString,
  varBytes,
  varArray,
};

// The name the conversion errors use ("Null", "Integer", "String", ...).
const char* VarTypeName(TVarType type);

class TVariant;
using TVariantArray = std::vector<TVariant>;
using TBcdRecord = std::array<uint8_t, kBcdSize>;

class TVariant {
 public:
  TVariant() = default;  // Empty
  TVariant(int16_t v) : type_(TVarType::varSmallint), value_(int64_t{v}) {}
  TVariant(int32_t v) : type_(TVarType::varInteger), value_(int64_t{v}) {}
  TVariant(uint8_t v) : type_(TVarType::varByte), value_(int64_t{v}) {}
  TVariant(uint16_t v) : type_(TVarType::varWord), value_(int64_t{v}) {}
  TVariant(uint32_t v) : type_(TVarType::varLongWord), value_(int64_t{v}) {}
  TVariant(int64_t v) : type_(TVarType::varInt64), value_(v) {}
  TVariant(float v) : type_(TVarType::varSingle), value_(double{v}) {}
  TVariant(double v) : type_(TVarType::varDouble), value_(v) {}
  TVariant(TCurrency v) : type_(TVarType::varCurrency), value_(v) {}
  TVariant(bool v) : type_(TVarType::varBoolean), value_(v) {}
  TVariant(const char* v) : type_(TVarType::varString), value_(std::string(v)) {}
  TVariant(std::string v) : type_(TVarType::varString), value_(std::move(v)) {}
  TVariant(std::string_view v) : type_(TVarType::varString), value_(std::string(v)) {}
  TVariant(std::vector<uint8_t> v) : type_(TVarType::varBytes), value_(std::move(v)) {}
  TVariant(TVariantArray v) : type_(TVarType::varArray), value_(std::move(v)) {}

  static TVariant Null();
  static TVariant Bcd(const TBcdRecord& record);
  static TVariant Date(TDateTime value);
  static TVariant Time(TDateTime value);
  static TVariant DateTime(TDateTime value);
  static TVariant Array(std::initializer_list<TVariant> items);

  TVarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == TVarType::varEmpty; }
  bool IsNull() const { return type_ == TVarType::varNull; }
  // Empty or Null.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return type_ == TVarType::varArray; }
  bool IsNumeric() const;   // an integer, float, currency or BCD
  bool IsOrdinal() const;   // an integer of any width
  bool IsText() const { return type_ == TVarType::varString; }
  bool IsDateKind() const;  // date, time or date-time

  // Conversions (see the header comment); each raises EVariantError when it cannot convert.
  int32_t AsInteger() const;  // also raises when the value leaves the 32-bit range
  int64_t AsInt64() const;
  double AsFloat() const;
  TCurrency AsCurrency() const;
  TBcdRecord AsBcd(int places = 4) const;
  bool AsBoolean() const;  // texts "True"/"False" without case; numbers: not 0
  TDateTime AsDateTime() const;
  std::string AsString() const;  // integers plainly, floats in the general form with the
                                 // locale's decimal separator, booleans "True"/"False",
                                 // dates in the short date (and long time) format
  std::vector<uint8_t> AsBytes() const;  // a text's bytes, or the bytes themselves

  // Array access: the element count (1 for a scalar, which is its own element 0).
  int ArrayCount() const;
  const TVariant& operator[](int index) const;
  const TVariantArray& Elements() const;

  // Same type-insensitive value: numbers by value, texts by bytes, dates by value,
  // Null equals Null, Empty equals Empty (and nothing else), arrays element by element.
  friend bool operator==(const TVariant& a, const TVariant& b);

 private:
  TVariant(TVarType type, double date) : type_(type), value_(date) {}
  [[noreturn]] void CannotConvert(const char* target) const;

  TVarType type_ = TVarType::varEmpty;
  std::variant<std::monostate, int64_t, double, TCurrency, bool, std::string, std::vector<uint8_t>, TVariantArray,
               TBcdRecord>
      value_;
};

// The text of a value, "" for Empty and Null.
std::string VarToStr(const TVariant& value);
// -1, 0 or 1; Empty sorts first, then Null, then values; texts by bytes; mixed numbers by value.
int VarCompare(const TVariant& a, const TVariant& b);

}  // namespace tavrix
