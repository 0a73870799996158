/*
 * Converts TVariant values between kinds and compares them. The type tag decides which alternative
 * of value_ is read, and several tags share one: all integer widths are held as int64_t, floats
 * and dates as double. Tag and alternative must therefore be set together, or std::get throws. The
 * narrower conversions rest on the wider ones: AsInteger on AsInt64, AsBcd on AsCurrency, and the
 * numeric cases of AsBoolean and AsDateTime on AsFloat. A failed conversion leaves through
 * CannotConvert as EVariantError; operator== turns that into "not equal", while VarCompare lets it
 * through.
 */
#include "engine/dataset/base/variant.h"

#include <cmath>
#include <limits>

#include "engine/lib/date_format.h"
#include "engine/lib/number_text.h"
#include "engine/lib/text_validators.h"
#include "engine/os/name_fold.h"

namespace tavrix {

const char* VarTypeName(TVarType type) {
  switch (type) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varSmallint: return "Smallint";
    case TVarType::varInteger: return "Integer";
    case TVarType::varByte: return "Byte";
    case TVarType::varWord: return "Word";
    case TVarType::varLongWord: return "LongWord";
    case TVarType::varInt64: return "Int64";
    case TVarType::varSingle: return "Single";
    case TVarType::varDouble: return "Double";
    case TVarType::varCurrency: return "Currency";
    case TVarType::varBcd: return "FMTBcd";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varDate: return "Date";
    case TVarType::varTime: return "Time";
    // Shares its name with varDate, so an error text does not tell the two apart.
    case TVarType::varDateTime: return "Date";
    case TVarType::varString: return "String";
    case TVarType::varBytes: return "Array Byte";
    case TVarType::varArray: return "Array Variant";
  }
  return "Unknown";
}

// value_ stays at monostate, as in an Empty variant; only the tag tells Null from Empty.
TVariant TVariant::Null() {
  TVariant v;
  v.type_ = TVarType::varNull;
  return v;
}

// The record is not checked here. One that BcdToCurrency refuses raises only when it is converted.
TVariant TVariant::Bcd(const TBcdRecord& record) {
  TVariant v;
  v.type_ = TVarType::varBcd;
  v.value_ = record;
  return v;
}

// These three differ only in the tag. The value is not trimmed, so a time part passed to Date
// stays in the stored double.
TVariant TVariant::Date(TDateTime value) { return TVariant(TVarType::varDate, value); }
TVariant TVariant::Time(TDateTime value) { return TVariant(TVarType::varTime, value); }
TVariant TVariant::DateTime(TDateTime value) { return TVariant(TVarType::varDateTime, value); }

TVariant TVariant::Array(std::initializer_list<TVariant> items) { return TVariant(TVariantArray(items)); }

// Each tag listed here keeps an int64_t in value_, which is what lets callers read it with
// std::get<int64_t> after this test. Booleans and dates are not ordinals.
bool TVariant::IsOrdinal() const {
  switch (type_) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varByte:
    case TVarType::varWord:
    case TVarType::varLongWord:
    case TVarType::varInt64:
      return true;
    default:
      return false;
  }
}

bool TVariant::IsNumeric() const {
  return IsOrdinal() || type_ == TVarType::varSingle || type_ == TVarType::varDouble ||
         type_ == TVarType::varCurrency || type_ == TVarType::varBcd;
}

bool TVariant::IsDateKind() const {
  return type_ == TVarType::varDate || type_ == TVarType::varTime || type_ == TVarType::varDateTime;
}

// Declared noreturn, so the conversions may end on this call without returning a value.
void TVariant::CannotConvert(const char* target) const {
  throw EVariantError(std::string("Could not convert variant of type (") + VarTypeName(type_) + ") into type (" +
                      target + ")");
}

namespace {

double CurrencyToDouble(TCurrency c) { return static_cast<double>(c.Scaled) / kCurrencyScale; }

bool DoubleToCurrency(double d, TCurrency& c) {
  // Rounds to the nearest scaled unit; in the default rounding mode a tie goes to the even one.
  const double scaled = std::nearbyint(d * kCurrencyScale);
  // The bound is 2^63 as a double. The upper end is excluded because int64_t cannot hold it, the
  // lower end is allowed because it can. The test must precede the cast, which is undefined for
  // values out of range.
  if (!std::isfinite(scaled) || scaled >= 9.2233720368547758e18 || scaled < -9.2233720368547758e18) return false;
  c = TCurrency::FromScaled(static_cast<int64_t>(scaled));
  return true;
}

// Reads a date, a time, or a date and time split at the first blank, in the locale's forms.
bool ReadDateTimeText(std::string_view text, TDateTime& value) {
  // The whole text is tried as a date first, then as a date and a time, and last as a time alone.
  // A time with a blank of its own, such as "10:30 PM", reaches the last try when its first part
  // is no date.
  if (ReadDateText(text, value)) return true;
  const size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    // Both halves go into locals, so a good date followed by a bad time does not touch value.
    TDateTime date = 0;
    TDateTime time = 0;
    if (ReadDateText(text.substr(0, blank), date) && ReadTimeText(text.substr(blank + 1), time)) {
      value = ComposeDateTime(date, time);
      return true;
    }
  }
  return ReadTimeText(text, value);
}

}  // namespace

int64_t TVariant::AsInt64() const {
  if (IsOrdinal()) return std::get<int64_t>(value_);
  switch (type_) {
    case TVarType::varEmpty:
      return 0;
    case TVarType::varBoolean:
      // True converts to -1, not 1; AsFloat does the same.
      return std::get<bool>(value_) ? -1 : 0;
    case TVarType::varCurrency:
    case TVarType::varBcd: {
      const TCurrency c = AsCurrency();
      // Adding half a unit with the sign of the value rounds halves away from zero, since integer
      // division truncates. With a scale of 10000, 2.5 is 25000, plus 5000 is 30000, giving 3;
      // -2.5 gives -3.
      return (c.Scaled + (c.Scaled >= 0 ? kCurrencyScale / 2 : -kCurrencyScale / 2)) / kCurrencyScale;
    }
    case TVarType::varSingle:
    case TVarType::varDouble:
    case TVarType::varDate:
    case TVarType::varTime:
    case TVarType::varDateTime: {
      // Halves go to the even number in the default rounding mode, so a double 2.5 gives 2 where a
      // currency 2.5 gives 3. Dates round to the nearest day: 1.75 gives 2.
      const double d = std::nearbyint(std::get<double>(value_));
      if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) CannotConvert("Int64");
      return static_cast<int64_t>(d);
    }
    case TVarType::varString: {
      int64_t v = 0;
      // The exact integer reading comes first so that long numbers keep all their digits, which a
      // double would lose beyond 2^53. Only other texts, such as a fraction, go through the float
      // and are rounded.
      if (TextToInt64(std::get<std::string>(value_), v)) return v;
      double d = 0;
      if (TextToFloat(std::get<std::string>(value_), d) && std::isfinite(d) && std::fabs(d) < 9.2e18)
        return static_cast<int64_t>(std::nearbyint(d));
      CannotConvert("Int64");
    }
    default:
      CannotConvert("Int64");
  }
}

int32_t TVariant::AsInteger() const {
  int64_t v = 0;
  try {
    v = AsInt64();
  } catch (const EVariantError&) {
    // Raised again so that the message names Integer, the type the caller asked for, and not
    // Int64.
    CannotConvert("Integer");
  }
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) CannotConvert("Integer");
  return static_cast<int32_t>(v);
}

double TVariant::AsFloat() const {
  switch (type_) {
    case TVarType::varEmpty:
      return 0;
    case TVarType::varSingle:
    case TVarType::varDouble:
    case TVarType::varDate:
    case TVarType::varTime:
    case TVarType::varDateTime:
      return std::get<double>(value_);
    case TVarType::varCurrency:
    case TVarType::varBcd:
      // A BCD passes through currency, so a record that does not fit there raises with "Currency"
      // as the target, not "Double".
      return CurrencyToDouble(AsCurrency());
    case TVarType::varBoolean:
      return std::get<bool>(value_) ? -1 : 0;
    case TVarType::varString: {
      double d = 0;
      if (TextToFloat(std::get<std::string>(value_), d)) return d;
      CannotConvert("Double");
    }
    default:
      if (IsOrdinal()) return static_cast<double>(std::get<int64_t>(value_));
      CannotConvert("Double");
  }
}

TCurrency TVariant::AsCurrency() const {
  switch (type_) {
    case TVarType::varEmpty:
      return TCurrency{};
    case TVarType::varCurrency:
      return std::get<TCurrency>(value_);
    case TVarType::varBcd: {
      const auto& record = std::get<TBcdRecord>(value_);
      auto c = BcdToCurrency(std::span<const uint8_t, kBcdSize>(record));
      if (!c) CannotConvert("Currency");
      return *c;
    }
    case TVarType::varString: {
      TCurrency c;
      if (TextToCurrency(std::get<std::string>(value_), c)) return c;
      CannotConvert("Currency");
    }
    // Refused here by name; left to the default branch, they would raise from AsFloat with
    // "Double" as the target.
    case TVarType::varNull:
    case TVarType::varBytes:
    case TVarType::varArray:
      CannotConvert("Currency");
    default: {
      if (IsOrdinal()) {
        const int64_t v = std::get<int64_t>(value_);
        // The largest whole number whose scaled form fits 64 bits: 922337203685477 times 10000 is
        // 9223372036854770000, and one more would overflow.
        if (v > 922337203685477 || v < -922337203685477) CannotConvert("Currency");
        return TCurrency::FromWhole(v);
      }
      TCurrency c;
      // Floats, dates and booleans arrive here, so true becomes a currency of -1.
      if (!DoubleToCurrency(AsFloat(), c)) CannotConvert("Currency");
      return c;
    }
  }
}

TBcdRecord TVariant::AsBcd(int places) const {
  // A stored record is returned unchanged and places is ignored. Every other kind goes through
  // AsCurrency and so has no more range or precision than currency.
  if (type_ == TVarType::varBcd) return std::get<TBcdRecord>(value_);
  if (type_ == TVarType::varNull || type_ == TVarType::varBytes || type_ == TVarType::varArray)
    CannotConvert("FMTBcd");
  TBcdRecord record{};
  if (!CurrencyToBcd(places, std::span<uint8_t, kBcdSize>(record), AsCurrency())) CannotConvert("FMTBcd");
  return record;
}

bool TVariant::AsBoolean() const {
  switch (type_) {
    case TVarType::varEmpty:
      return false;
    case TVarType::varBoolean:
      return std::get<bool>(value_);
    case TVarType::varString: {
      const std::string& s = std::get<std::string>(value_);
      // The two words are tried before the number, so "false" and "0" are false, "2" is true and
      // "yes" raises.
      if (CompareShortTextNoCase(s, "true") == 0) return true;
      if (CompareShortTextNoCase(s, "false") == 0) return false;
      double d = 0;
      if (TextToFloat(s, d)) return d != 0;
      CannotConvert("Boolean");
    }
    default:
      if (IsNumeric() || IsDateKind()) return AsFloat() != 0;
      CannotConvert("Boolean");
  }
}

TDateTime TVariant::AsDateTime() const {
  switch (type_) {
    case TVarType::varString: {
      TDateTime value = 0;
      if (ReadDateTimeText(std::get<std::string>(value_), value)) return value;
      CannotConvert("Date");
    }
    // Booleans are refused here although AsFloat would turn them into -1 or 0.
    case TVarType::varBoolean:
    case TVarType::varBytes:
    case TVarType::varArray:
    case TVarType::varNull:
      CannotConvert("Date");
    default:
      // Numbers are taken as day counts: 1.5 is noon on the day after day zero. Empty gives day
      // zero itself.
      return AsFloat();
  }
}

std::string TVariant::AsString() const {
  switch (type_) {
    case TVarType::varEmpty:
      return {};
    case TVarType::varNull:
      CannotConvert("String");
    case TVarType::varString:
      return std::get<std::string>(value_);
    case TVarType::varBytes: {
      const auto& bytes = std::get<std::vector<uint8_t>>(value_);
      return std::string(bytes.begin(), bytes.end());
    }
    case TVarType::varBoolean:
      return std::get<bool>(value_) ? "True" : "False";
    case TVarType::varSingle:
    case TVarType::varDouble:
      return FloatToText(std::get<double>(value_));
    case TVarType::varCurrency:
    case TVarType::varBcd:
      return CurrencyToText(AsCurrency());
    case TVarType::varDate:
      return FormatDateTime("ddddd", std::get<double>(value_));
    case TVarType::varTime:
      return FormatDateTime("tt", std::get<double>(value_));
    case TVarType::varDateTime:
      return FormatDateTime("c", std::get<double>(value_));
    case TVarType::varArray:
      CannotConvert("String");
    // Only the integer kinds are left here, so reading int64_t is valid.
    default:
      return std::to_string(std::get<int64_t>(value_));
  }
}

// Values that are neither bytes nor text give the bytes of their text form: the integer 12 becomes
// 0x31, 0x32. Empty gives no bytes.
std::vector<uint8_t> TVariant::AsBytes() const {
  if (type_ == TVarType::varBytes) return std::get<std::vector<uint8_t>>(value_);
  if (type_ == TVarType::varNull || type_ == TVarType::varArray) CannotConvert("Array Byte");
  const std::string text = AsString();
  return std::vector<uint8_t>(text.begin(), text.end());
}

int TVariant::ArrayCount() const {
  // A scalar counts as 1 even when it is Empty or Null, so a loop over ArrayCount and operator[]
  // works for both forms. An array without elements gives 0.
  return type_ == TVarType::varArray ? static_cast<int>(std::get<TVariantArray>(value_).size()) : 1;
}

// The result refers into this variant, or to the variant itself for a scalar, so it must not
// outlive it.
const TVariant& TVariant::operator[](int index) const {
  if (type_ != TVarType::varArray) {
    if (index != 0) throw EVariantError("Variant or safe array index out of bounds");
    return *this;
  }
  const auto& items = std::get<TVariantArray>(value_);
  if (index < 0 || index >= static_cast<int>(items.size()))
    throw EVariantError("Variant or safe array index out of bounds");
  return items[static_cast<size_t>(index)];
}

const TVariantArray& TVariant::Elements() const {
  if (type_ != TVarType::varArray) CannotConvert("Array Variant");
  return std::get<TVariantArray>(value_);
}

bool operator==(const TVariant& a, const TVariant& b) {
  if (a.IsClear() || b.IsClear()) return a.type_ == b.type_;
  // An array equals only another array; one holding a single 5 is not equal to the scalar 5.
  if (a.IsArray() || b.IsArray()) {
    if (!a.IsArray() || !b.IsArray()) return false;
    const auto& x = a.Elements();
    const auto& y = b.Elements();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (!(x[i] == y[i])) return false;
    return true;
  }
  try {
    // Values with no common reading, such as "abc" and 5, make VarCompare raise, which counts as
    // unequal here.
    return VarCompare(a, b) == 0;
  } catch (const EVariantError&) {
    return false;
  }
}

// Only Empty and Null are spared the error; an array still raises.
std::string VarToStr(const TVariant& value) { return value.IsClear() ? std::string() : value.AsString(); }

int VarCompare(const TVariant& a, const TVariant& b) {
  // Empty sorts first, then Null, then every value; Empty and Null stay apart as == keeps them.
  auto rank = [](const TVariant& v) { return v.IsEmpty() ? 0 : (v.IsNull() ? 1 : 2); };
  const int a_rank = rank(a);
  const int b_rank = rank(b);
  if (a_rank < 2 || b_rank < 2) return a_rank == b_rank ? 0 : (a_rank < b_rank ? -1 : 1);
  // Two texts are compared as bytes, never as numbers, so "10" sorts before "9". A text meeting
  // another kind is converted in the branches below.
  if (a.IsText() && b.IsText()) {
    const int c = a.AsString().compare(b.AsString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // One boolean makes both sides booleans, so true equals 5 as well as -1. False sorts before
  // true.
  if (a.Type() == TVarType::varBoolean || b.Type() == TVarType::varBoolean) {
    const bool x = a.AsBoolean();
    const bool y = b.AsBoolean();
    return x == y ? 0 : (!x ? -1 : 1);
  }
  // Kept apart from the double comparison below, which could make two different integers beyond
  // 2^53 look equal.
  if (a.IsOrdinal() && b.IsOrdinal()) {
    const int64_t x = a.AsInt64();
    const int64_t y = b.AsInt64();
    return x == y ? 0 : (x < y ? -1 : 1);
  }
  if ((a.Type() == TVarType::varCurrency || a.Type() == TVarType::varBcd || a.IsOrdinal()) &&
      (b.Type() == TVarType::varCurrency || b.Type() == TVarType::varBcd || b.IsOrdinal())) {
    // Scaled integers compare decimals exactly, without binary fractions. An integer too large for
    // currency raises here.
    const TCurrency x = a.AsCurrency();
    const TCurrency y = b.AsCurrency();
    return x == y ? 0 : (x < y ? -1 : 1);
  }
  // With a date on either side both are read as dates, so a text is parsed as a date rather than
  // as a number.
  const double x = a.IsDateKind() || b.IsDateKind() ? a.AsDateTime() : a.AsFloat();
  const double y = a.IsDateKind() || b.IsDateKind() ? b.AsDateTime() : b.AsFloat();
  return x == y ? 0 : (x < y ? -1 : 1);
}

}  // namespace tavrix
