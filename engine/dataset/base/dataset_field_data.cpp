// Field access: which buffer each state reads and writes, calculated-field storage, and the
// checks and events of a field write.
#include <cstring>

#include "engine/dataset/base/dataset.h"

namespace tavrix {

// Picks the buffer that field access uses in the present state, which is why switching the state
// for a moment is enough to read old or new values. Returns false with a null buffer when there is
// none, as when browsing an empty dataset.
bool TDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) const {
  switch (state_) {
    case TDataSetState::dsSetKey:
      buffer = key_buffer_;
      break;
    case TDataSetState::dsCalcFields:
      buffer = calc_buffer_;
      break;
    case TDataSetState::dsFilter:
      buffer = filter_buffer_;
      break;
    case TDataSetState::dsOldValue:
      buffer = old_buffer_;
      break;
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      buffer = ActiveBuffer();
      break;
    case TDataSetState::dsInactive:
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead:
      buffer = IsEmpty() ? nullptr : ActiveBuffer();
      break;
    default:
      buffer = nullptr;
      break;
  }
  return buffer != nullptr;
}

namespace {

// In the other states calculated and lookup fields read as null, since their area is not consulted
// there.
bool ReadsCalcArea(TDataSetState state) {
  switch (state) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsBlockRead:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A false result means the field is null. This shortcut gives the same answer as
// GetStateFieldData, without the choice of buffer.
bool TDataSet::GetFieldData(const TField& field, void* dest) const {
  // The common read: a data field of the active record while browsing.
  if (state_ == TDataSetState::dsBrowse && field.FieldKind() == TFieldKind::fkData) {
    if (IsEmpty()) return false;
    return ReadRecordField(field, ActiveBuffer(), dest);
  }
  return GetStateFieldData(field, dest);
}

bool TDataSet::GetStateFieldData(const TField& field, void* dest) const {
  TRecordBuffer buffer = nullptr;
  if (!GetActiveRecordBuffer(buffer)) return false;
  if (field.FieldKind() == TFieldKind::fkCalculated || field.FieldKind() == TFieldKind::fkLookup) {
    if (!ReadsCalcArea(state_)) return false;
    // A calculated slot is one flag byte followed by the value. With a record size of 100 and a
    // field offset of 9, the flag is at byte 109 and the value starts at 110. A zero flag means
    // null, and a null dest only asks whether there is a value.
    const uint8_t* slot = buffer + record_size_ + field.Offset();
    if (slot[0] == 0) return false;
    if (dest != nullptr) std::memcpy(dest, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  return ReadRecordField(field, buffer, dest);
}

void TDataSet::SetFieldData(TField& field, const void* source) {
  if (state_ == TDataSetState::dsOldValue)
    DatabaseErrorFmt("Field '%s' cannot be modified", {field.DisplayName()}, this);
  if (!IsWriteState(state_)) Error(NotEditingText());
  const bool calculated = field.FieldKind() == TFieldKind::fkCalculated || field.FieldKind() == TFieldKind::fkLookup;
  // While a key is being set, only index fields are accepted, unless the dataset reports no index
  // fields; then the test lets through whatever is not calculated or lookup.
  if (state_ == TDataSetState::dsSetKey && (calculated || (IndexFieldCount() > 0 && !IsIndexField(field))))
    DatabaseErrorFmt("Field '%s' is not in the current index", {field.DisplayName()}, this);
  TRecordBuffer buffer = nullptr;
  if (!GetActiveRecordBuffer(buffer)) Error(NotEditingText());
  if (calculated) {
    uint8_t* slot = buffer + record_size_ + field.Offset();
    // A null source clears the flag and zeroes the value bytes, so no old value stays in the slot.
    slot[0] = source != nullptr ? 1 : 0;
    if (source != nullptr)
      std::memcpy(slot + 1, source, static_cast<size_t>(field.DataSize()));
    else
      std::memset(slot + 1, 0, static_cast<size_t>(field.DataSize()));
  } else {
    // While calculated fields are being computed, only calculated and lookup fields may be
    // written; the stored record must not change.
    if (state_ == TDataSetState::dsCalcFields) Error(NotEditingText());
    // Read-only does not apply to key and filter buffers, as writing there does not change the
    // record.
    if (field.ReadOnly() && state_ != TDataSetState::dsSetKey && state_ != TDataSetState::dsFilter)
      DatabaseErrorFmt("Field '%s' cannot be modified", {field.DisplayName()}, this);
    // Validation comes before the write, so a value it rejects by throwing never reaches the
    // buffer.
    field.Validate(source);
    if (field.FieldKind() != TFieldKind::fkInternalCalc || state_ == TDataSetState::dsInternalCalc)
      WriteRecordField(field, buffer, source);
  }
  // Results of a calculation, filter values and new values are stored silently. Otherwise the
  // event carries the address of the changed field.
  if (state_ != TDataSetState::dsCalcFields && state_ != TDataSetState::dsFilter &&
      state_ != TDataSetState::dsNewValue)
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
}

bool TDataSet::ReadRecordField(const TField& field, TRecordBuffer, void*) const {
  DatabaseErrorFmt("Field '%s' cannot be read by this dataset", {field.DisplayName()}, this);
}

void TDataSet::WriteRecordField(const TField& field, TRecordBuffer, const void*) {
  DatabaseErrorFmt("Field '%s' cannot be modified", {field.DisplayName()}, this);
}

// Reads the field as though the dataset were in the given state: dsOldValue, for example, leads
// GetActiveRecordBuffer to old_buffer_. The const_cast is there because the state has to change
// for the length of the read. Calculated and lookup fields give Null.
TVariant TDataSet::GetStateFieldValue(TDataSetState state, const TField& field) const {
  if (field.FieldKind() != TFieldKind::fkData && field.FieldKind() != TFieldKind::fkInternalCalc)
    return TVariant::Null();
  TTempState reading(const_cast<TDataSet&>(*this), state);
  return field.Value();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value) {
  if (state_ == state) {
    field.SetValue(value);
    return;
  }
  TTempState writing(*this, state);
  field.SetValue(value);
}

}  // namespace tavrix
