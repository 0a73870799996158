// The field classes, one per family of field types, with each type's conversions and texts.
// Every class reads and writes its type's native value (field_types.h) through the dataset.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/dataset/base/field.h"

namespace tavrix {

// Plain and fixed-character text share this class, told apart only by the type tag, and the GUID
// and wide-string fields derive from it. All the typed accessors are overridden here, so a text
// field can be read and written as a number, boolean, date or variant as well.
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner = nullptr) : TField(owner, TFieldType::ftString, 20) {}
  // Fixed-character fields keep trailing blanks.
  bool FixedChar() const { return DataType() == TFieldType::ftFixedChar; }
  // Both types take Size + 1 bytes in NativeDataSize, so switching between them leaves the native
  // layout as it was.
  void SetFixedChar(bool on) { SetDataTypeOf(on ? TFieldType::ftFixedChar : TFieldType::ftString); }

 protected:
  // For derived classes, which pass their own type tag and starting size instead of ftString and
  // 20.
  TStringField(TComponent* owner, TFieldType type, int32_t size) : TField(owner, type, size) {}
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  TCurrency GetAsCurrency() const override;
  void SetAsCurrencyValue(TCurrency value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime value) override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& value) override;
  // The display text goes through the edit mask when there is one.
  std::string GetText(bool display_text) const override;
  // One column per character, so the default width follows Size instead of being a constant as for
  // booleans and dates.
  int DefaultDisplayWidth() const override { return Size(); }
  void CheckTypeSize(int32_t size) const override;
};

// A GUID text of 38 characters.
class TGuidField : public TStringField {
 public:
  // The size is the constant kGuidSize, not the 20 of other strings. The native value is 39 bytes,
  // the 38 characters and the terminating zero.
  explicit TGuidField(TComponent* owner = nullptr) : TStringField(owner, TFieldType::ftGuid, kGuidSize) {}

 protected:
  void CheckTypeSize(int32_t size) const override;
};

// Text kept as UTF-16; the accessors convert to and from Windows-1254 ('?' for characters
// the code page lacks).
class TWideStringField : public TStringField {
 public:
  // Size counts UTF-16 units, not bytes: the default of 20 makes a native value of (20 + 1) x 2 =
  // 42 bytes.
  explicit TWideStringField(TComponent* owner = nullptr) : TStringField(owner, TFieldType::ftWideString, 20) {}

 protected:
  // Only the two text accessors differ from TStringField. The number, boolean, date and variant
  // conversions are inherited, so a change to those in the base class reaches wide strings too.
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
};

// Numbers: display and edit formats (float_format.h), right-aligned.
class TNumericField : public TField {
 public:
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string_view format);
  const std::string& EditFormat() const { return edit_format_; }
  void SetEditFormat(std::string_view format);

 protected:
  // Alignment is set in this shared constructor, so the integer, float and BCD classes all start
  // right-aligned without doing it themselves.
  TNumericField(TComponent* owner, TFieldType type) : TField(owner, type) { SetAlignment(TAlignment::taRightJustify); }
  // The format for a text, or "" for the type's own.
  const std::string& FormatFor(bool display_text) const;

 private:
  // Both formats start empty, which FormatFor passes on as "", so a new field shows its type's own
  // text until a format is set.
  std::string display_format_;
  std::string edit_format_;
};

// Integers of 16, 32 and 64 bits; MinValue and MaxValue (both 0: the type's range) bound
// what may be written.
class TIntegerField : public TNumericField {
 public:
  // Delegates to the protected constructor, so plain integers and the derived integer types are
  // set up in one place.
  explicit TIntegerField(TComponent* owner = nullptr) : TIntegerField(owner, TFieldType::ftInteger) {}
  int64_t MinValue() const { return min_value_; }
  int64_t MaxValue() const { return max_value_; }
  // Bounds are stored as given, with no check against each other or the type's range. Set both:
  // SetMinValue(1) alone leaves the pair 1 and 0, which no longer means "the type's range".
  void SetMinValue(int64_t value) { min_value_ = value; }
  void SetMaxValue(int64_t value) { max_value_ = value; }

 protected:
  TIntegerField(TComponent* owner, TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  // A double holds whole numbers exactly only up to 2^53, so large ftLargeint values are rounded:
  // 9007199254740993 reads as 9007199254740992. Use the large-integer accessor where each digit
  // counts.
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void SetAsFloatValue(double value) override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& value) override;
  std::string GetText(bool display_text) const override;
  // The type's own range.
  virtual int64_t TypeMin() const;
  virtual int64_t TypeMax() const;

 private:
  // The pair 0 and 0 is the mark for "no bounds of its own", so a field limited to exactly 0
  // cannot be expressed with these two members.
  int64_t min_value_ = 0;
  int64_t max_value_ = 0;
};

// Adds nothing but the type tag; all conversions are the base class's. The native value is a
// signed 16-bit integer, -32768 to 32767.
class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner = nullptr) : TIntegerField(owner, TFieldType::ftSmallint) {}
};

// Takes two bytes like ftSmallint but is unsigned, 0 to 65535, so the type tag must decide how the
// same bytes are read: FFFF hex is 65535 here and -1 there.
class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner = nullptr) : TIntegerField(owner, TFieldType::ftWord) {}
};

// Has the same 4-byte native layout as ftInteger; only the type tag tells the two apart.
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner = nullptr) : TIntegerField(owner, TFieldType::ftAutoInc) {}
};

// The one integer type with an 8-byte native value, which is why the base class carries values and
// bounds as int64_t.
class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner = nullptr) : TIntegerField(owner, TFieldType::ftLargeint) {}
};

// Doubles; Currency picks the money text when no format is given; Precision the significant
// digits of the general text.
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner = nullptr) : TFloatField(owner, TFieldType::ftFloat) {}
  bool Currency() const { return currency_; }
  void SetCurrency(bool on) { currency_ = on; }
  int Precision() const { return precision_; }
  // Clamped to 2..15 instead of refused: 0 is stored as 2 and 20 as 15. Fifteen is the number of
  // significant decimal digits a double is sure to keep.
  void SetPrecision(int precision) { precision_ = precision < 2 ? 2 : (precision > 15 ? 15 : precision); }
  double MinValue() const { return min_value_; }
  double MaxValue() const { return max_value_; }
  void SetMinValue(double value) { min_value_ = value; }
  void SetMaxValue(double value) { max_value_ = value; }

 protected:
  // The null setting is made here, not in the public constructor, so that TCurrencyField gets it
  // as well.
  TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type) { SetNumbersReadNullAsZero(); }
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  int64_t GetAsLargeInt() const override;
  // Integers and variants are written through SetAsFloatValue, so whatever it enforces holds for
  // them too. The cast rounds integers beyond 2^53.
  void SetAsLargeIntValue(int64_t value) override { SetAsFloatValue(static_cast<double>(value)); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  // TCurrencyField does not override this, so its variants hold a double as well, not a TCurrency.
  TVariant GetAsVariant() const override { return TVariant(GetAsFloat()); }
  void SetVarValue(const TVariant& value) override { SetAsFloatValue(value.AsFloat()); }
  std::string GetText(bool display_text) const override;

 private:
  bool currency_ = false;
  int precision_ = 15;
  double min_value_ = 0;
  double max_value_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  // Money text is only the starting state: SetCurrency(false) turns it off while the type stays
  // ftCurrency. The native value is an 8-byte double, the same as for ftFloat.
  explicit TCurrencyField(TComponent* owner = nullptr) : TFloatField(owner, TFieldType::ftCurrency) { SetCurrency(true); }
};

// Packed decimals; Size is the number of decimals (0..32, default 4).
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* owner = nullptr);
  bool Currency() const { return currency_; }
  void SetCurrency(bool on) { currency_ = on; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  TCurrency GetAsCurrency() const override;
  void SetAsCurrencyValue(TCurrency value) override;
  // The variant carries the value as a TCurrency, not as the packed decimal, so it is limited to
  // the range and decimals of that type.
  TVariant GetAsVariant() const override { return TVariant(GetAsCurrency()); }
  void SetVarValue(const TVariant& value) override;
  std::string GetText(bool display_text) const override;
  // The size checked here is a count of decimals, not of bytes: the native value takes 34 bytes
  // with 0 decimals as with 32.
  void CheckTypeSize(int32_t size) const override;

 private:
  bool currency_ = false;
};

// Booleans; DisplayValues "Yes;No" names the texts of true and false ("True;False").
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner = nullptr) : TField(owner, TFieldType::ftBoolean) {}
  const std::string& DisplayValues() const { return display_values_; }
  void SetDisplayValues(std::string_view values);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  TVariant GetAsVariant() const override { return TVariant(GetAsBoolean()); }
  void SetVarValue(const TVariant& value) override { SetAsBooleanValue(value.AsBoolean()); }
  // Fits "False", the longer of the default texts. The width is fixed and does not follow
  // SetDisplayValues, so longer texts need a width of their own.
  int DefaultDisplayWidth() const override { return 5; }

 private:
  // The list and its two parts are held side by side and must agree: a change of DisplayValues has
  // to renew all three strings. The initial values match each other.
  std::string display_values_ = "True;False";
  std::string true_text_ = "True";
  std::string false_text_ = "False";
};

// Date, time and date-time values; DisplayFormat uses the date-time format letters.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner = nullptr) : TField(owner, TFieldType::ftDateTime) {}
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string_view format);

 protected:
  TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}
  // Reading as a string gives the edit text, since GetText is asked with display_text false.
  std::string GetAsString() const override { return GetText(false); }
  void SetAsStringValue(std::string_view value) override;
  // The number is the TDateTime itself as a double, not the stored native value, which for dates
  // and times is an int32.
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatValue(double value) override { SetAsDateTimeValue(value); }
  // The derived date and time classes override nothing, so this pair has to serve three native
  // layouts, chosen by the field's type: day number, milliseconds since midnight, and the combined
  // double.
  TDateTime GetAsDateTime() const override;
  // Writes of floats and variants end here too, which makes it the place for a rule that must hold
  // for them all.
  void SetAsDateTimeValue(TDateTime value) override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& value) override { SetAsDateTimeValue(value.AsDateTime()); }
  std::string GetText(bool display_text) const override;
  int DefaultDisplayWidth() const override { return 18; }

 private:
  std::string display_format_;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner = nullptr) : TDateTimeField(owner, TFieldType::ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner = nullptr) : TDateTimeField(owner, TFieldType::ftTime) {}
};

// Raw bytes of a fixed size (ftBytes) or up to a size (ftVarBytes).
class TBytesField : public TField {
 public:
  // Starts at 16 bytes, and for ftBytes the native value is exactly that long, with no terminator
  // or length.
  explicit TBytesField(TComponent* owner = nullptr) : TField(owner, TFieldType::ftBytes, 16) {}

 protected:
  TBytesField(TComponent* owner, TFieldType type) : TField(owner, type, 16) {}
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  std::vector<uint8_t> GetAsBytes() const override;
  void SetAsBytesValue(const std::vector<uint8_t>& value) override;
  TVariant GetAsVariant() const override { return TVariant(GetAsBytes()); }
  // Variants pass through the same two byte accessors as direct reads and writes, so any length
  // handling in them covers both.
  void SetVarValue(const TVariant& value) override { SetAsBytesValue(value.AsBytes()); }
  void CheckTypeSize(int32_t size) const override;
};

// The native value puts a 2-byte length before the data, so the default size of 16 takes 18 bytes
// where ftBytes takes 16.
class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner = nullptr) : TBytesField(owner, TFieldType::ftVarBytes) {}
};

// BLOBs: the value is read and written through the dataset's BLOB streams.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner = nullptr) : TField(owner, TFieldType::ftBlob) {}
  // Makes a BLOB field of another BLOB kind (ftTypedBinary, ftFmtMemo, ...).
  TBlobField(TComponent* owner, TFieldType blob_type) : TField(owner, blob_type) {}

  bool IsBlob() const { return true; }
  int64_t BlobSize() const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;
  // Set by BLOB streams that changed the value during the current edit.
  bool Modified() const { return modified_; }
  void SetModified(bool on) { modified_ = on; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& value) override;
  std::string GetText(bool display_text) const override;
  // No bytes of the record belong to a BLOB, in line with the 0 that NativeDataSize gives for
  // these types.
  int32_t DataSize() const override { return 0; }
  void CheckTypeSize(int32_t size) const override;

 private:
  bool modified_ = false;
};

// Differs from TBlobField in its type tag and in GetText; streams, files and the string and
// variant conversions are inherited.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner = nullptr) : TBlobField(owner, TFieldType::ftMemo) {}

 protected:
  std::string GetText(bool display_text) const override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner = nullptr) : TBlobField(owner, TFieldType::ftGraphic) {}
};

// The field class a dataset makes for a definition of `type` (nullptr for types without one).
std::unique_ptr<TField> CreateDefaultField(TFieldType type, int32_t size);

}  // namespace tavrix
