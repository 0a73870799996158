// TField: one column of a dataset, as application code reads and writes it. A field holds no
// value itself: every read and write goes through its dataset (GetFieldData, SetFieldData),
// which picks the record buffer of its current state, so the same field reads the edited
// record, the old values, the key buffer or the record being filtered as the state says.
//
// Kinds: data fields map to a column of the dataset's records (FieldNo from 1); calculated
// and lookup fields live in the calculated-fields part of each record buffer (at Offset) and
// are filled per fetched record; internal-calc fields are data fields the dataset computes.
// Persistent fields are made in code with SetDataSet before the dataset opens; otherwise the
// dataset makes default fields from its field definitions and frees them when it closes.
//
// Null and empty stay apart: IsNull is true only for a field without a value; AsString of a
// Null field is "" and AsInteger 0, but Value is the Null variant, and writing "" to a string
// field stores an empty, non-null text. Writing the Null or the Empty variant clears.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dataset/base/component.h"
#include "engine/dataset/base/field_types.h"
#include "engine/dataset/base/variant.h"

namespace tavrix {

class TDataSet;
class TStream;

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

class TField : public TComponent {
 public:
  ~TField() override;

  // Joins `dataset`'s field list (leaving the old one); the dataset must be closed.
  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string_view name);
  TFieldType DataType() const { return data_type_; }
  // Field number of a data field (from 1), set when the dataset binds its fields.
  int FieldNo() const { return field_no_; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size);  // only while the dataset is closed
  // Bytes of the native value (field_types.h).
  virtual int32_t DataSize() const { return NativeDataSize(data_type_, size_); }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return field_kind_ == TFieldKind::fkCalculated; }
  bool Lookup() const { return field_kind_ == TFieldKind::fkLookup; }
  // Calculated and lookup fields: offset of the field's has-value byte in the
  // calculated-fields part of a record buffer.
  int32_t Offset() const { return offset_; }
  // Position in the dataset's field list.
  int Index() const;

  const std::string& DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(std::string_view label);
  // What messages call the field: its label, else its name.
  const std::string& DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return display_width_ > 0 ? display_width_ : DefaultDisplayWidth(); }
  void SetDisplayWidth(int width);
  bool Required() const { return required_; }
  void SetRequired(bool on) { required_ = on; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on);
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  // The picture controls type the value through (edit_mask.h); text fields also show their
  // display text through it.
  const std::string& EditMask() const { return edit_mask_; }
  void SetEditMask(std::string_view mask);
  // Where the value comes from ("TABLE.FIELD"), for tools.
  const std::string& Origin() const { return origin_; }
  void SetOrigin(std::string_view origin) { origin_ = std::string(origin); }

  // Lookup fields: the key fields of this dataset (";" list), the dataset looked in, its key
  // fields and the field whose value is shown.
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(std::string_view fields) { key_fields_ = std::string(fields); }
  TDataSet* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* dataset);
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(std::string_view fields) { lookup_key_fields_ = std::string(fields); }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(std::string_view field) { lookup_result_field_ = std::string(field); }

  // Whether the field belongs to the dataset's current index.
  bool IsIndexField() const;
  // Whether a value can be written now (dataset editable, field not read-only).
  bool CanModify() const;
  bool IsNull() const;

  // The native value (field_types.h) into `dest`, or only whether there is one when `dest` is
  // nullptr; false for Null.
  bool GetData(void* dest) const;
  // Writes a native value; nullptr writes Null. Runs validation and the change events.
  void SetData(const void* source);
  void Clear() { SetData(nullptr); }

  std::string AsString() const;
  void SetAsString(std::string_view value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  TCurrency AsCurrency() const;
  void SetAsCurrency(TCurrency value);
  TBcdRecord AsBCD() const;
  void SetAsBCD(const TBcdRecord& value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  std::vector<uint8_t> AsBytes() const;
  void SetAsBytes(const std::vector<uint8_t>& value);
  // Null for a Null field; writing Null or Empty clears.
  TVariant Value() const;
  void SetValue(const TVariant& value);
  TVariant AsVariant() const { return Value(); }
  void SetAsVariant(const TVariant& value) { SetValue(value); }
  // Assigns a value of any kind the way SetValue does (used for lists of values).
  void AssignValue(const TVariant& value) { SetValue(value); }

  // The value as the record stood when editing began (Null for a new record unless it was
  // copied), the value being written (inside OnValidate and the dataset's update steps),
  // and the value the dataset's store holds now (datasets that know it).
  TVariant OldValue() const;
  TVariant NewValue() const;
  void SetNewValue(const TVariant& value);
  TVariant CurValue() const;

  // Texts: DisplayText for showing (display format, OnGetText), Text for editing (edit
  // format); SetText runs OnSetText or parses the text.
  std::string DisplayText() const;
  std::string Text() const;
  void SetText(std::string_view text);

  // Asks the dataset's controls to put the focus on this field's control.
  void FocusControl();
  // Runs OnValidate for a value about to be written (`buffer` native, nullptr for Null);
  // while it runs the field reads that value.
  void Validate(const void* buffer);
  // Runs OnChange.
  void Change();

  std::function<void(TField&)> OnChange;
  std::function<void(TField&)> OnValidate;
  std::function<void(TField&, std::string& text, bool display_text)> OnGetText;
  std::function<void(TField&, std::string_view text)> OnSetText;

 protected:
  TField(TComponent* owner, TFieldType type, int32_t size = 0);

  // Conversions of heirs; the base refuses each with "Cannot access field '%s' as type %s".
  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(std::string_view value);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntValue(int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double value);
  virtual TCurrency GetAsCurrency() const;
  virtual void SetAsCurrencyValue(TCurrency value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(TDateTime value);
  virtual std::vector<uint8_t> GetAsBytes() const;
  virtual void SetAsBytesValue(const std::vector<uint8_t>& value);
  // The value of a non-null field as a variant of the field's own kind.
  virtual TVariant GetAsVariant() const;
  // Writes a non-clear variant; the base converts by the field's kind through the setters.
  virtual void SetVarValue(const TVariant& value);
  // The text of a non-null field; `display_text` picks the display form over the edit form.
  virtual std::string GetText(bool display_text) const;
  virtual int DefaultDisplayWidth() const { return 10; }
  // Checks a size for the type; "Invalid field size" by default when it is not 0.
  virtual void CheckTypeSize(int32_t size) const;

  [[noreturn]] void AccessError(std::string_view type_name) const;
  [[noreturn]] void RangeError(double value, double min, double max) const;
  void SetDataTypeOf(TFieldType type) { data_type_ = type; }
  // For heirs whose GetAsLargeInt and GetAsFloat read a Null field as 0 themselves: AsLargeInt
  // and AsFloat then read the value once instead of asking IsNull first.
  void SetNumbersReadNullAsZero() { numbers_read_null_as_zero_ = true; }

 private:
  friend class TDataSet;
  friend class TFields;

  TDataSet* dataset_ = nullptr;
  bool numbers_read_null_as_zero_ = false;
  std::string field_name_;
  TFieldType data_type_;
  int field_no_ = 0;
  int32_t size_ = 0;
  TFieldKind field_kind_ = TFieldKind::fkData;
  int32_t offset_ = 0;
  std::string display_label_;
  int display_width_ = 0;
  bool required_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  std::string origin_;
  std::string edit_mask_;
  std::string key_fields_;
  TDataSet* lookup_dataset_ = nullptr;
  std::string lookup_key_fields_;
  std::string lookup_result_field_;
  // GetData while OnValidate runs: the value being written.
  bool ValidatingData(void* dest) const;
  // While OnValidate runs: the value being written (nullptr for Null).
  const void* validating_ = nullptr;
  bool is_validating_ = false;
};

// The fields of a dataset, in order. The list does not own them.
class TFields {
 public:
  explicit TFields(TDataSet* dataset) : dataset_(dataset) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int Count() const { return static_cast<int>(fields_.size()); }
  TField& operator[](int index) const;
  // The field of that name (without case), or nullptr.
  TField* FindField(std::string_view name) const;
  // "Field '%s' not found" (for the dataset) when none.
  TField& FieldByName(std::string_view name) const;
  // The data field with that field number, or nullptr.
  TField* FieldByNumber(int field_no) const;
  int IndexOf(const TField* field) const;
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  friend class TDataSet;
  friend class TField;
  void Add(TField* field);
  void Remove(TField* field);

  TDataSet* dataset_;
  std::vector<TField*> fields_;
};

}  // namespace tavrix
