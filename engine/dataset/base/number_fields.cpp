// Integer, float, currency, packed-decimal and boolean fields.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dataset/base/dataset.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base/float_format.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/number_text.h"
#include "engine/os/name_fold.h"

namespace tavrix {

// --- TNumericField

void TNumericField::SetDisplayFormat(std::string_view format) {
  display_format_ = std::string(format);
  // Only an active dataset is told that the layout changed; otherwise the format is just stored.
  if (DataSet() != nullptr && DataSet()->Active()) DataSet()->DataEvent(TDataEvent::deLayoutChange);
}

void TNumericField::SetEditFormat(std::string_view format) { edit_format_ = std::string(format); }

// The edit format falls back to the display format when it is empty, but display text never
// borrows the edit format. An empty result means that no picture applies, and the GetText methods
// then choose their own default form.
const std::string& TNumericField::FormatFor(bool display_text) const {
  if (display_text || edit_format_.empty()) return display_format_;
  return edit_format_;
}

// --- TIntegerField and its kin

TIntegerField::TIntegerField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {
  SetNumbersReadNullAsZero();
}

// The default branch gives the 32-bit range to the types without a case of their own, such as
// ftInteger. TypeMax must keep the same grouping so that the two bounds describe one type.
int64_t TIntegerField::TypeMin() const {
  switch (DataType()) {
    case TFieldType::ftSmallint: return std::numeric_limits<int16_t>::min();
    case TFieldType::ftWord: return 0;
    case TFieldType::ftLargeint: return std::numeric_limits<int64_t>::min();
    default: return std::numeric_limits<int32_t>::min();
  }
}

int64_t TIntegerField::TypeMax() const {
  switch (DataType()) {
    case TFieldType::ftSmallint: return std::numeric_limits<int16_t>::max();
    case TFieldType::ftWord: return std::numeric_limits<uint16_t>::max();
    case TFieldType::ftLargeint: return std::numeric_limits<int64_t>::max();
    default: return std::numeric_limits<int32_t>::max();
  }
}

// Reads the stored bytes at the width of the data type and widens them to 64 bits. The zeroed
// 8-byte buffer has room for the widest case, and memcpy avoids any alignment demand on it.
// Signedness matters here: the bytes FF FF read as -1 for ftSmallint but as 65535 for ftWord. A
// null gives 0.
int64_t TIntegerField::GetAsLargeInt() const {
  uint8_t buffer[8] = {};
  if (!GetData(buffer)) return 0;
  switch (DataType()) {
    case TFieldType::ftSmallint: {
      int16_t v;
      std::memcpy(&v, buffer, sizeof v);
      return v;
    }
    case TFieldType::ftWord: {
      uint16_t v;
      std::memcpy(&v, buffer, sizeof v);
      return v;
    }
    case TFieldType::ftLargeint: {
      int64_t v;
      std::memcpy(&v, buffer, sizeof v);
      return v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, buffer, sizeof v);
      return v;
    }
  }
}

void TIntegerField::SetAsLargeIntValue(int64_t value) {
  // Two zero limits mean that no custom range is set, and the type's own range applies. Once
  // either is nonzero both count, so a maximum of 100 with the minimum left at 0 also refuses -1.
  const int64_t low = min_value_ != 0 || max_value_ != 0 ? min_value_ : TypeMin();
  const int64_t high = min_value_ != 0 || max_value_ != 0 ? max_value_ : TypeMax();
  if (value < low || value > high)
    DatabaseErrorFmt("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                     {std::to_string(value), DisplayName(), std::to_string(low), std::to_string(high)});
  // The value is written at the width GetAsLargeInt reads back, so the type cases in the two
  // methods must stay in step.
  uint8_t buffer[8] = {};
  switch (DataType()) {
    case TFieldType::ftSmallint: {
      const auto v = static_cast<int16_t>(value);
      std::memcpy(buffer, &v, sizeof v);
      break;
    }
    case TFieldType::ftWord: {
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(buffer, &v, sizeof v);
      break;
    }
    case TFieldType::ftLargeint:
      std::memcpy(buffer, &value, sizeof value);
      break;
    default: {
      const auto v = static_cast<int32_t>(value);
      std::memcpy(buffer, &v, sizeof v);
      break;
    }
  }
  SetData(buffer);
}

std::string TIntegerField::GetAsString() const { return std::to_string(GetAsLargeInt()); }

void TIntegerField::SetAsStringValue(std::string_view value) {
  // Empty text makes the field null rather than storing 0.
  if (value.empty()) {
    Clear();
    return;
  }
  int64_t number = 0;
  // This only rejects text that is no integer; the range is checked afterwards by
  // SetAsLargeIntValue, as for every other setter here.
  if (!TextToInt64(value, number)) RaiseNotValid(value, "integer value");
  SetAsLargeIntValue(number);
}

void TIntegerField::SetAsFloatValue(double value) {
  // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  const double rounded = std::nearbyint(value);
  // Casting a double outside the int64 range is undefined, so the bound of 9.2e18 sits just below
  // 2^63, about 9.223e18. NaN and infinities fail the isfinite test. The field's own limits are
  // checked later, on the rounded value.
  if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) RangeError(value, TypeMin(), TypeMax());
  SetAsLargeIntValue(static_cast<int64_t>(rounded));
}

// The variant carries the field's own integer width instead of always 64 bits, so its type tells
// the column type. A null arrives here as 0 through GetAsLargeInt.
TVariant TIntegerField::GetAsVariant() const {
  const int64_t value = GetAsLargeInt();
  switch (DataType()) {
    case TFieldType::ftSmallint: return TVariant(static_cast<int16_t>(value));
    case TFieldType::ftWord: return TVariant(static_cast<uint16_t>(value));
    case TFieldType::ftLargeint: return TVariant(value);
    default: return TVariant(static_cast<int32_t>(value));
  }
}

void TIntegerField::SetVarValue(const TVariant& value) { SetAsLargeIntValue(value.AsInt64()); }

std::string TIntegerField::GetText(bool display_text) const {
  const std::string& format = FormatFor(display_text);
  // Without a picture the digits come straight from the integer. With one the value passes through
  // a double, which holds whole numbers exactly up to 2^53.
  if (format.empty()) return GetAsString();
  return FormatFloat(format, static_cast<double>(GetAsLargeInt()));
}

// --- TFloatField

double TFloatField::GetAsFloat() const {
  double value = 0;
  // A null reads as 0, so callers that must tell the two apart have to test for null separately.
  if (!GetData(&value)) return 0;
  return value;
}

void TFloatField::SetAsFloatValue(double value) {
  // As with integer fields, two zero limits switch the range check off, and one nonzero limit
  // brings both into force.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(value, min_value_, max_value_);
  SetData(&value);
}

int64_t TFloatField::GetAsLargeInt() const {
  // Rounds before the range test, with halves going to the even neighbour, so 2.5 reads as 2. The
  // test keeps the cast below within int64 and also catches NaN and infinities, which a float
  // field can hold.
  const double value = std::nearbyint(GetAsFloat());
  if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18) AccessError("Integer");
  return static_cast<int64_t>(value);
}

std::string TFloatField::GetAsString() const { return FloatToGeneralText(GetAsFloat(), precision_); }

void TFloatField::SetAsStringValue(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double number = 0;
  if (!TextToFloat(value, number)) RaiseNotValid(value, "floating point value");
  SetAsFloatValue(number);
}

// A picture format wins over the currency flag, and the general text with the field's precision is
// the last resort.
std::string TFloatField::GetText(bool display_text) const {
  const double value = GetAsFloat();
  const std::string& format = FormatFor(display_text);
  if (!format.empty()) return FormatFloat(format, value);
  if (currency_) {
    if (display_text) return CurrencyText(value);
    // The edit text of a currency field leaves out grouping and the currency string, so the user
    // edits a bare number. With two currency decimals the picture is "0.00" and 1234.5 shows as
    // 1234 with the decimals 50; with none it is "0".
    const int decimals = GetFormatSettings().CurrencyDecimals;
    return FormatFloat(decimals > 0 ? "0." + std::string(static_cast<size_t>(decimals), '0') : "0", value);
  }
  return FloatToGeneralText(value, precision_);
}

// --- TBCDField

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner, TFieldType::ftBCD) { SetSize(4); }

void TBCDField::CheckTypeSize(int32_t size) const {
  if (size < 0 || size > 32) DatabaseError("Invalid field size");
}

// Reads the packed record and converts it to currency. A null gives a zero amount, while a stored
// number that does not fit the currency type raises an error naming the field. The integer, float
// and text getters below all come through here, so they share both outcomes.
TCurrency TBCDField::GetAsCurrency() const {
  TBcdRecord record{};
  if (!GetData(record.data())) return TCurrency{};
  auto value = BcdToCurrency(std::span<const uint8_t, kBcdSize>(record));
  if (!value) DatabaseErrorFmt("Field '%s' holds a value outside the currency range", {DisplayName()});
  return *value;
}

void TBCDField::SetAsCurrencyValue(TCurrency value) {
  TBcdRecord record{};
  // The field's size goes into the conversion along with the amount. When the conversion refuses
  // the value the error is raised before SetData, so the stored data stays as it was.
  if (!CurrencyToBcd(Size(), std::span<uint8_t, kBcdSize>(record), value))
    DatabaseErrorFmt("%s is not a valid value for field '%s'", {CurrencyToText(value), DisplayName()});
  SetData(record.data());
}

void TBCDField::SetVarValue(const TVariant& value) { SetAsCurrencyValue(value.AsCurrency()); }

// Whole numbers and floats outside the currency range are the field's error, never a
// wrapped value.
void TBCDField::SetAsLargeIntValue(int64_t value) {
  // The bound is the largest int64, 9223372036854775807, divided by 10000 with the fraction
  // dropped: the biggest whole number that still fits 64 bits once four decimals are added. The
  // test has to come before FromWhole.
  if (value > 922337203685477 || value < -922337203685477)
    DatabaseErrorFmt("%s is not a valid value for field '%s'", {std::to_string(value), DisplayName()});
  SetAsCurrencyValue(TCurrency::FromWhole(value));
}

void TBCDField::SetAsFloatValue(double value) {
  TCurrency money;
  // The conversion is left to TVariant, and its EVariantError is turned into a database error that
  // names the field. The number in the message is written with 15 significant digits.
  try {
    money = TVariant(value).AsCurrency();
  } catch (const EVariantError&) {
    DatabaseErrorFmt("%s is not a valid value for field '%s'", {FloatToGeneralText(value, 15), DisplayName()});
  }
  SetAsCurrencyValue(money);
}

// Converting through TVariant gives the field the same rounding and range rules as currency
// variants elsewhere.
int64_t TBCDField::GetAsLargeInt() const { return TVariant(GetAsCurrency()).AsInt64(); }
double TBCDField::GetAsFloat() const { return TVariant(GetAsCurrency()).AsFloat(); }
std::string TBCDField::GetAsString() const { return CurrencyToText(GetAsCurrency()); }

void TBCDField::SetAsStringValue(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  TCurrency number;
  if (!TextToCurrency(value, number)) RaiseNotValid(value, "floating point value");
  SetAsCurrencyValue(number);
}

// A picture works on the value as a double. Without one, a currency field gets the locale's money
// text for display only; its edit text is the plain currency text, taken from the exact amount and
// not from a double.
std::string TBCDField::GetText(bool display_text) const {
  const std::string& format = FormatFor(display_text);
  if (!format.empty()) return FormatFloat(format, GetAsFloat());
  if (currency_ && display_text) return CurrencyText(GetAsFloat());
  return GetAsString();
}

// --- TBooleanField

void TBooleanField::SetDisplayValues(std::string_view values) {
  display_values_ = std::string(values);
  const size_t split = values.find(';');
  true_text_ = std::string(values.substr(0, split));
  false_text_ = split == std::string_view::npos ? std::string() : std::string(values.substr(split + 1));
  if (DataSet() != nullptr && DataSet()->Active()) DataSet()->DataEvent(TDataEvent::deLayoutChange);
}

bool TBooleanField::GetAsBoolean() const {
  // The value is stored as a 16-bit integer, and any nonzero content counts as true. A null reads
  // as false.
  int16_t value = 0;
  if (!GetData(&value)) return false;
  return value != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
  const int16_t stored = value ? 1 : 0;
  SetData(&stored);
}

std::string TBooleanField::GetAsString() const { return GetAsBoolean() ? true_text_ : false_text_; }

void TBooleanField::SetAsStringValue(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // Accepts any leading part of a display text, without case: with "True;False" both "t" and "FAL"
  // are valid, but "Truely" is too long to match. The true text is tried first, so a prefix shared
  // by both texts sets true.
  auto starts = [&](const std::string& text) {
    return !text.empty() && value.size() <= text.size() &&
           CompareShortTextNoCase(std::string_view(text).substr(0, value.size()), value) == 0;
  };
  if (starts(true_text_))
    SetAsBooleanValue(true);
  else if (starts(false_text_))
    SetAsBooleanValue(false);
  else
    DatabaseErrorFmt("'%s' is not a valid boolean value for field '%s'", {value, DisplayName()});
}

// --- Default field classes

std::unique_ptr<TField> CreateDefaultField(TFieldType type, int32_t size) {
  std::unique_ptr<TField> field;
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: {
      auto text = std::make_unique<TStringField>();
      // Fixed and variable strings share one class, and this flag is what tells them apart.
      text->SetFixedChar(type == TFieldType::ftFixedChar);
      field = std::move(text);
      break;
    }
    case TFieldType::ftGuid: field = std::make_unique<TGuidField>(); break;
    case TFieldType::ftWideString: field = std::make_unique<TWideStringField>(); break;
    case TFieldType::ftSmallint: field = std::make_unique<TSmallintField>(); break;
    case TFieldType::ftInteger: field = std::make_unique<TIntegerField>(); break;
    case TFieldType::ftWord: field = std::make_unique<TWordField>(); break;
    case TFieldType::ftAutoInc: field = std::make_unique<TAutoIncField>(); break;
    case TFieldType::ftLargeint: field = std::make_unique<TLargeintField>(); break;
    case TFieldType::ftBoolean: field = std::make_unique<TBooleanField>(); break;
    case TFieldType::ftFloat: field = std::make_unique<TFloatField>(); break;
    case TFieldType::ftCurrency: field = std::make_unique<TCurrencyField>(); break;
    case TFieldType::ftBCD: field = std::make_unique<TBCDField>(); break;
    case TFieldType::ftDate: field = std::make_unique<TDateField>(); break;
    case TFieldType::ftTime: field = std::make_unique<TTimeField>(); break;
    case TFieldType::ftDateTime: field = std::make_unique<TDateTimeField>(); break;
    case TFieldType::ftBytes: field = std::make_unique<TBytesField>(); break;
    case TFieldType::ftVarBytes: field = std::make_unique<TVarBytesField>(); break;
    case TFieldType::ftMemo: field = std::make_unique<TMemoField>(); break;
    case TFieldType::ftGraphic: field = std::make_unique<TGraphicField>(); break;
    case TFieldType::ftFmtMemo:
    case TFieldType::ftOraClob:
      // One class serves several BLOB types, so the type is passed in to let the field know which
      // one it holds.
      field = std::make_unique<TBlobField>(nullptr, type);
      break;
    default:
      // BLOB types without a case of their own still get a general BLOB field; other unknown types
      // leave the pointer null.
      if (IsBlobType(type)) field = std::make_unique<TBlobField>(nullptr, type);
      break;
  }
  // Size 0 means that none was given and keeps the constructor's choice; a BCD field, for example,
  // stays at 4.
  if (field && size != 0) field->SetSize(size);
  return field;
}

}  // namespace tavrix
