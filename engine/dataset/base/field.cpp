/*
 * Carries values between application code and a dataset's record buffers. The public accessors
 * mostly settle the Null case and hand the rest to virtual conversions, many of which the base
 * refuses with an error; the native bytes pass through GetData and SetData, which forward to the
 * dataset. While Validate runs, reads are diverted to the value about to be written. Setters that
 * change a field's name, size, kind or dataset first call CheckInactive on the dataset, whereas
 * display setters only announce a layout change to an open one. TFields is the ordered list of
 * plain pointers that a dataset searches for its fields.
 */
#include "engine/dataset/base/field.h"

#include <cstring>

#include "engine/dataset/base/dataset.h"
#include "engine/os/name_fold.h"

namespace tavrix {

TField::TField(TComponent* owner, TFieldType type, int32_t size) : TComponent(owner), data_type_(type), size_(size) {}

TField::~TField() {
  MarkDestroying();
  // The dataset's list holds a plain pointer to this field, so the field has to leave it before
  // its memory goes.
  if (dataset_ != nullptr) dataset_->RemoveField(this);
  dataset_ = nullptr;
}

void TField::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // The checks on the new dataset and then on the old one come before any list is changed, so an
  // error raised by one of them leaves the field where it was.
  if (dataset != nullptr) {
    dataset->CheckInactive();
    TField* other = dataset->FindField(field_name_);
    // Fields without a name are exempt, so several of them can join before they are named.
    if (other != nullptr && !field_name_.empty())
      DatabaseErrorFmt("Duplicate field name '%s'", {field_name_}, dataset);
  }
  if (dataset_ != nullptr) {
    dataset_->CheckInactive();
    dataset_->RemoveField(this);
    dataset_ = nullptr;
  }
  if (dataset != nullptr) {
    dataset->AddField(this);
    dataset_ = dataset;
  }
}

void TField::SetFieldName(std::string_view name) {
  if (name == field_name_) return;
  if (dataset_ != nullptr) {
    dataset_->CheckInactive();
    TField* other = dataset_->FindField(name);
    // The search may return this very field, for instance when only the letter case of its name
    // changes, and that is no duplicate.
    if (other != nullptr && other != this) DatabaseErrorFmt("Duplicate field name '%s'", {name}, dataset_);
  }
  field_name_ = std::string(name);
}

void TField::SetSize(int32_t size) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  // Virtual, so each type applies its own rule. It runs before the assignment, and a refused size
  // leaves the old one in place. The constructor stores its size without this check.
  CheckTypeSize(size);
  size_ = size;
}

void TField::CheckTypeSize(int32_t size) const {
  if (size != 0) DatabaseError("Invalid field size");
}

void TField::SetFieldKind(TFieldKind kind) {
  if (kind == field_kind_) return;
  if (dataset_ != nullptr) dataset_->CheckInactive();
  field_kind_ = kind;
}

int TField::Index() const { return dataset_ == nullptr ? -1 : dataset_->Fields().IndexOf(this); }

namespace {

// Shared by the display setters below. A field without a dataset, or with a closed one, changes
// silently.
void LayoutChanged(TDataSet* dataset) {
  if (dataset != nullptr && dataset->Active()) dataset->DataEvent(TDataEvent::deLayoutChange);
}

// Its own call, so that a field's read keeps no frame for the message.
[[noreturn, gnu::noinline, gnu::cold]] void NoDatasetError(const TField& field) {
  DatabaseErrorFmt("Field '%s' has no dataset", {field.DisplayName()});
}

}  // namespace

void TField::SetDisplayLabel(std::string_view label) {
  // A label equal to the name is stored as empty, so that it follows a later rename: a field
  // "City" labelled "City" and then renamed "Town" shows "Town".
  display_label_ = label == field_name_ ? std::string() : std::string(label);
  LayoutChanged(dataset_);
}

void TField::SetDisplayWidth(int width) {
  // Zero or a negative width brings back the default width of the type.
  display_width_ = width;
  LayoutChanged(dataset_);
}

void TField::SetReadOnly(bool on) {
  read_only_ = on;
  LayoutChanged(dataset_);
}

void TField::SetVisible(bool on) {
  visible_ = on;
  LayoutChanged(dataset_);
}

void TField::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  LayoutChanged(dataset_);
}

void TField::SetEditMask(std::string_view mask) {
  edit_mask_ = std::string(mask);
  LayoutChanged(dataset_);
}

void TField::SetLookupDataSet(TDataSet* dataset) {
  // The first test lets a field that has no dataset yet set its lookup dataset to nullptr; without
  // it the two null pointers would compare equal and raise the error.
  if (dataset_ != nullptr && dataset == dataset_) DatabaseError("Circular data links are not allowed", dataset_);
  lookup_dataset_ = dataset;
}

bool TField::IsIndexField() const { return dataset_ != nullptr && dataset_->IsIndexField(*this); }

bool TField::CanModify() const {
  if (read_only_ || dataset_ == nullptr) return false;
  // Lookup and internal-calc fields are not ruled out here; for them the dataset's answer decides.
  if (field_kind_ == TFieldKind::fkCalculated || field_kind_ == TFieldKind::fkAggregate) return false;
  return dataset_->CanModify();
}

// Goes through GetData, so inside OnValidate it answers for the value being written, not for the
// stored one.
bool TField::IsNull() const { return !GetData(nullptr); }

bool TField::GetData(void* dest) const {
  // Tested before the dataset, since a value under validation is read without one.
  if (is_validating_) return ValidatingData(dest);
  if (dataset_ == nullptr) NoDatasetError(*this);
  return dataset_->GetFieldData(*this, dest);
}

bool TField::ValidatingData(void* dest) const {
  if (validating_ == nullptr) return false;
  // Copies DataSize() bytes, so dest must have room for the full native value even when the
  // content is shorter.
  if (dest != nullptr) std::memcpy(dest, validating_, static_cast<size_t>(DataSize()));
  return true;
}

void TField::SetData(const void* source) {
  if (dataset_ == nullptr) NoDatasetError(*this);
  dataset_->SetFieldData(*this, source);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // The earlier state is kept so that a Validate call nested in the handler gives the outer one
  // its value back.
  const void* saved = validating_;
  const bool was = is_validating_;
  validating_ = buffer;
  // A separate flag is needed because a null validating_ is a valid case, the writing of Null, and
  // cannot also mean that no validation is running.
  is_validating_ = true;
  try {
    OnValidate(*this);
  } catch (...) {
    // A handler may refuse the value by throwing. The state must be restored then too, or later
    // reads would still go to a buffer that belongs to the caller and may be gone.
    validating_ = saved;
    is_validating_ = was;
    throw;
  }
  validating_ = saved;
  is_validating_ = was;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::FocusControl() {
  if (dataset_ != nullptr) dataset_->DataEvent(TDataEvent::deFocusControl, reinterpret_cast<intptr_t>(this));
}

void TField::AccessError(std::string_view type_name) const {
  DatabaseErrorFmt("Cannot access field '%s' as type %s", {DisplayName(), type_name});
}

void TField::RangeError(double value, double min, double max) const {
  DatabaseErrorFmt("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                   {TVariant(value).AsString(), DisplayName(), TVariant(min).AsString(), TVariant(max).AsString()});
}

// --- Public accessors: a Null field reads as the type's zero; writes go to the heirs.

std::string TField::AsString() const { return IsNull() ? std::string() : GetAsString(); }
void TField::SetAsString(std::string_view value) { SetAsStringValue(value); }
// Reads the 64-bit value and narrows it only when it fits: 2147483647 is returned, 2147483648
// raises the access error.
int32_t TField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) AccessError("Integer");
  return static_cast<int32_t>(value);
}
void TField::SetAsInteger(int32_t value) { SetAsLargeIntValue(value); }
int64_t TField::AsLargeInt() const {
  if (numbers_read_null_as_zero_) return GetAsLargeInt();
  return IsNull() ? 0 : GetAsLargeInt();
}
void TField::SetAsLargeInt(int64_t value) { SetAsLargeIntValue(value); }
double TField::AsFloat() const {
  if (numbers_read_null_as_zero_) return GetAsFloat();
  return IsNull() ? 0.0 : GetAsFloat();
}
void TField::SetAsFloat(double value) { SetAsFloatValue(value); }
TCurrency TField::AsCurrency() const { return IsNull() ? TCurrency{} : GetAsCurrency(); }
void TField::SetAsCurrency(TCurrency value) { SetAsCurrencyValue(value); }
// Reading goes by way of AsCurrency, so the result has no more digits than TCurrency can hold, and
// Null reads as zero. Writing hands the whole BCD value to SetVarValue.
TBcdRecord TField::AsBCD() const { return TVariant(AsCurrency()).AsBcd(); }
void TField::SetAsBCD(const TBcdRecord& value) { SetVarValue(TVariant::Bcd(value)); }
bool TField::AsBoolean() const { return IsNull() ? false : GetAsBoolean(); }
void TField::SetAsBoolean(bool value) { SetAsBooleanValue(value); }
TDateTime TField::AsDateTime() const { return IsNull() ? 0.0 : GetAsDateTime(); }
void TField::SetAsDateTime(TDateTime value) { SetAsDateTimeValue(value); }
std::vector<uint8_t> TField::AsBytes() const { return IsNull() ? std::vector<uint8_t>() : GetAsBytes(); }
void TField::SetAsBytes(const std::vector<uint8_t>& value) { SetAsBytesValue(value); }

TVariant TField::Value() const { return IsNull() ? TVariant::Null() : GetAsVariant(); }

void TField::SetValue(const TVariant& value) {
  // Null and Empty are turned into Clear here, so SetVarValue gets only variants that hold a
  // value.
  if (value.IsClear())
    Clear();
  else
    SetVarValue(value);
}

// OldValue, NewValue and CurValue differ only in the state they ask the dataset to read in.
// Without a dataset they give Null, while SetNewValue raises an error.
TVariant TField::OldValue() const {
  if (dataset_ == nullptr) return TVariant::Null();
  return dataset_->GetStateFieldValue(TDataSetState::dsOldValue, *this);
}

TVariant TField::NewValue() const {
  if (dataset_ == nullptr) return TVariant::Null();
  return dataset_->GetStateFieldValue(TDataSetState::dsNewValue, *this);
}

void TField::SetNewValue(const TVariant& value) {
  if (dataset_ == nullptr) NoDatasetError(*this);
  dataset_->SetStateFieldValue(TDataSetState::dsNewValue, *this, value);
}

TVariant TField::CurValue() const {
  if (dataset_ == nullptr) return TVariant::Null();
  return dataset_->GetStateFieldValue(TDataSetState::dsCurValue, *this);
}

std::string TField::DisplayText() const {
  // A handler takes over entirely: it is called for a Null field as well, and text it leaves
  // untouched shows as empty. The cast is needed because handlers take a non-const field and this
  // method is const.
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, true);
    return text;
  }
  return IsNull() ? std::string() : GetText(true);
}

std::string TField::Text() const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, false);
    return text;
  }
  return IsNull() ? std::string() : GetText(false);
}

// Without a handler the heir's string conversion parses the text, so the type decides what empty
// text means; TDateTimeField, for one, clears the field.
void TField::SetText(std::string_view text) {
  if (OnSetText)
    OnSetText(*this, text);
  else
    SetAsStringValue(text);
}

// --- Conversions the base refuses

std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringValue(std::string_view) { AccessError("String"); }
// AccessError is declared noreturn, which is why the refusing getters have no return statement.
int64_t TField::GetAsLargeInt() const { AccessError("Integer"); }
void TField::SetAsLargeIntValue(int64_t) { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
// Currency is built on the float conversions, so an heir that supplies those gets currency as
// well. A type that supplies neither reports "Float" in its error, not a currency type.
TCurrency TField::GetAsCurrency() const { return TVariant(GetAsFloat()).AsCurrency(); }
void TField::SetAsCurrencyValue(TCurrency value) { SetAsFloatValue(TVariant(value).AsFloat()); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
// The default bytes are the characters of the string form, without a terminator.
std::vector<uint8_t> TField::GetAsBytes() const {
  const std::string text = GetAsString();
  return std::vector<uint8_t>(text.begin(), text.end());
}
void TField::SetAsBytesValue(const std::vector<uint8_t>& value) {
  SetAsStringValue(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}
TVariant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const TVariant&) { AccessError("Variant"); }
// The base makes no difference between display and edit text; heirs with formats override this.
std::string TField::GetText(bool) const { return GetAsString(); }

// --- The field list

TField& TFields::operator[](int index) const {
  // The check comes before the cast to size_t, which would turn -1 into a huge index.
  if (index < 0 || index >= Count()) DatabaseError("Field index out of range", dataset_);
  return *fields_[static_cast<size_t>(index)];
}

TField* TFields::FindField(std::string_view name) const {
  // Searches in list order and returns the first match, so the cost grows with the number of
  // fields.
  for (TField* field : fields_)
    if (CompareShortTextNoCase(field->FieldName(), name) == 0) return field;
  return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt("Field '%s' not found", {name}, dataset_);
  return *field;
}

TField* TFields::FieldByNumber(int field_no) const {
  // Fields that are not bound have number 0. Without the test for a positive number, asking for 0
  // would return the first of them.
  for (TField* field : fields_)
    if (field->FieldNo() == field_no && field_no > 0) return field;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == field) return static_cast<int>(i);
  return -1;
}

// Only extends the list. The duplicate-name check and the field's own dataset pointer are handled
// in TField::SetDataSet.
void TFields::Add(TField* field) { fields_.push_back(field); }

// Keeps the order of the remaining fields, so the Index of those behind the removed one drops by
// one. A field that is not in the list changes nothing.
void TFields::Remove(TField* field) { std::erase(fields_, field); }

}  // namespace tavrix
