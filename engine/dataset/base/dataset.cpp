// Opening, closing, fields and their definitions, temporary states and data events.
#include "engine/dataset/base/dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/dataset/base/connection.h"
#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/field_classes.h"

namespace tavrix {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fields_(this), field_defs_(this) {}

TDataSet::~TDataSet() {
  MarkDestroying();
  // Heirs close in their own destructors; what is left here is the base's to free.
  if (!buffers_.empty() || temp_buffer_ != nullptr || old_buffer_ != nullptr) {
    // The qualified calls name the base routine outright, because an heir's override can no longer
    // run once its part of the object is destroyed.
    for (TRecordBuffer& buffer : buffers_) TDataSet::FreeRecordBuffer(buffer);
    buffers_.clear();
    TDataSet::FreeRecordBuffer(temp_buffer_);
    TDataSet::FreeRecordBuffer(old_buffer_);
  }
  // The state is set directly, so no deUpdateState event goes out from a half-destroyed dataset.
  state_ = TDataSetState::dsInactive;
  for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->SetDataSet(nullptr);
  if (connection_ != nullptr) connection_->UnRegisterClient(this);
  // Fields this dataset made go first. The loop below then clears the back pointer of whatever
  // fields are still listed, which would otherwise point at a destroyed dataset.
  default_field_objects_.clear();
  for (TField* field : std::vector<TField*>(fields_.fields_)) field->dataset_ = nullptr;
  fields_.fields_.clear();
}

// Only dsInactive fails here, whereas Active() also counts dsOpening as closed; in dsOpening both
// this check and CheckInactive pass.
void TDataSet::CheckActive() const {
  if (state_ == TDataSetState::dsInactive) Error("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) Error("Cannot perform this operation on an open dataset");
}

void TDataSet::SetActive(bool active) {
  if (IsLoading()) {
    loaded_active_ = active;
    return;
  }
  if (Active() == active) return;
  if (active) {
    Fire(BeforeOpen);
    try {
      DoInternalOpen();
    } catch (...) {
      // No event is sent for a failed open. CloseCursor calls InternalClose only if InternalOpen
      // had returned, so an heir whose InternalOpen throws must undo its own partial work.
      state_ = TDataSetState::dsInactive;
      CloseCursor();
      throw;
    }
    SetState(TDataSetState::dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    // Closing abandons an unposted edit or insert instead of saving it.
    if (IsEditModeState(state_) && !IsDestroying()) Cancel();
    if (!IsDestroying()) DoBeforeClose();
    // The state changes before the cursor closes, so listeners learn of the close while the record
    // buffers still exist.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    if (!IsDestroying()) Fire(AfterClose);
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!loaded_active_) return;
  // The stored request is cleared before opening, so a failed open does not leave it pending.
  loaded_active_ = false;
  try {
    SetActive(true);
  } catch (...) {
    if (!IsDesigning()) throw;
    HandleException(this);
  }
}

void TDataSet::DoInternalOpen() {
  // This must be decided before InternalOpen, which may create the default fields and make the
  // count non-zero. CloseCursor uses the answer to know whether to destroy them.
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  internal_open_complete_ = true;
  // Buffers can be allocated only now, because their size depends on the record layout and
  // calculated-fields size that InternalOpen sets up.
  temp_buffer_ = AllocRecordBuffer();
  old_buffer_ = AllocRecordBuffer();
  UpdateBufferCount();
  bof_ = true;
}

// Also cleans up after a failed open. The flag is cleared first, so a second call skips the
// freeing and InternalClose. Buffers are released before BindFields(false) resets the
// calculated-fields size they were laid out with.
void TDataSet::CloseCursor() {
  if (internal_open_complete_) {
    internal_open_complete_ = false;
    FreeRing();
    FreeRecordBuffer(temp_buffer_);
    FreeRecordBuffer(old_buffer_);
    InternalClose();
  }
  ClearBuffers();
  calc_buffer_ = nullptr;
  key_buffer_ = nullptr;
  filter_buffer_ = nullptr;
  BindFields(false);
  if (default_fields_) DestroyFields();
}

// Resets only the positions and flags; the buffers stay allocated. A current_record_ of -1 means
// the cursor's place is unknown, as in CursorPosChanged.
void TDataSet::ClearBuffers() {
  active_record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// Each real state change clears modified_, so a new edit starts unmodified; setting the same state
// again keeps the flag and sends nothing.
void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState);
}

// Bypasses SetState so that modified_ survives and no state event is sent. Raising disable_count_
// holds back events from field writes meanwhile. Each call needs one RestoreState, innermost
// first.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState previous = state_;
  state_ = state;
  ++disable_count_;
  return previous;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  --disable_count_;
}

TDataSet::TTempState::TTempState(TDataSet& dataset, TDataSetState state, TRecordBuffer buffer) : dataset_(dataset) {
  switch (state) {
    case TDataSetState::dsCalcFields: slot_ = &dataset.calc_buffer_; break;
    case TDataSetState::dsFilter: slot_ = &dataset.filter_buffer_; break;
    case TDataSetState::dsSetKey: slot_ = &dataset.key_buffer_; break;
    default: break;
  }
  // With a null buffer, or a state that has no slot, only the state changes and field access uses
  // whatever buffer that state already had. Saving the old pointer lets scopes of the same state
  // nest.
  if (slot_ != nullptr && buffer != nullptr) {
    saved_buffer_ = *slot_;
    *slot_ = buffer;
  } else {
    slot_ = nullptr;
  }
  saved_state_ = dataset.SetTempState(state);
}

TDataSet::TTempState::~TTempState() {
  dataset_.RestoreState(saved_state_);
  if (slot_ != nullptr) *slot_ = saved_buffer_;
}

// --- Fields and definitions

void TDataSet::AddField(TField* field) {
  CheckInactive();
  fields_.Add(field);
  DataEvent(TDataEvent::deFieldListChange);
}

void TDataSet::RemoveField(TField* field) {
  fields_.Remove(field);
  if (!IsDestroying()) DataEvent(TDataEvent::deFieldListChange);
}

// EndUpdate must balance BeginUpdate on failure too. The definitions are marked up to date only on
// success, so after an error UpdateFieldDefs tries again.
void TDataSet::InitFieldDefs() {
  field_defs_.BeginUpdate();
  try {
    InternalInitFieldDefs();
  } catch (...) {
    field_defs_.EndUpdate();
    throw;
  }
  field_defs_.EndUpdate();
  field_defs_.SetUpdated(true);
}

void TDataSet::UpdateFieldDefs() {
  if (field_defs_.Updated()) return;
  InitFieldDefs();
}

TField* TDataSet::CreateFieldFromDef(const TFieldDef& def) {
  std::unique_ptr<TField> field = CreateDefaultField(def.DataType(), def.Size());
  if (!field) return nullptr;
  field->SetFieldName(def.Name());
  field->SetRequired(def.Required());
  field->SetReadOnly((def.Attributes() & faReadonly) != 0);
  if (def.InternalCalcField()) field->SetFieldKind(TFieldKind::fkInternalCalc);
  TField* made = field.get();
  // Ownership is stored before SetDataSet, so the field has an owner even if attaching it throws.
  default_field_objects_.push_back(std::move(field));
  made->SetDataSet(this);
  return made;
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    const TFieldDef& def = field_defs_[i];
    if ((def.Attributes() & faHiddenCol) != 0 || def.DataType() == TFieldType::ftUnknown) continue;
    CreateFieldFromDef(def);
  }
}

void TDataSet::DestroyFields() {
  // The objects are destroyed from a local list, so code that runs during their destruction finds
  // the member already empty.
  auto objects = std::move(default_field_objects_);
  default_field_objects_.clear();
  objects.clear();
}

namespace {

// Lets a declared field differ from its definition within a family: ftAutoInc matches ftInteger
// and ftCurrency matches ftFloat, but ftInteger does not match ftFloat.
bool TypesCompatible(TFieldType field, TFieldType def) {
  if (field == def) return true;
  if (IsStringType(field) && IsStringType(def)) return true;
  if (IsBlobType(field) && IsBlobType(def)) return true;
  auto integer = [](TFieldType t) { return t == TFieldType::ftInteger || t == TFieldType::ftAutoInc; };
  auto floating = [](TFieldType t) { return t == TFieldType::ftFloat || t == TFieldType::ftCurrency; };
  return (integer(field) && integer(def)) || (floating(field) && floating(def));
}

}  // namespace

void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  has_calc_fields_ = false;
  for (TField* field : fields_.fields_) {
    if (!binding) {
      field->field_no_ = 0;
      field->offset_ = 0;
      continue;
    }
    switch (field->FieldKind()) {
      case TFieldKind::fkCalculated:
      case TFieldKind::fkLookup:
        field->field_no_ = -1;
        // Offsets count from the start of the calculated-fields part, with one extra byte per
        // field for the has-value flag. Fields with data sizes 4 and 8 get offsets 0 and 5, and
        // the part takes 14 bytes.
        field->offset_ = calc_fields_size_;
        calc_fields_size_ += field->DataSize() + 1;
        break;
      case TFieldKind::fkAggregate:
        break;
      default: {
        TFieldDef* def = field_defs_.FindOrNull(field->FieldName());
        if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", {field->DisplayName()}, this);
        if (!TypesCompatible(field->DataType(), def->DataType()))
          DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s",
                           {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(def->DataType())},
                           this);
        if (IsStringType(field->DataType()) || field->DataType() == TFieldType::ftBytes ||
            field->DataType() == TFieldType::ftVarBytes) {
          // A declared size of 0 adopts the definition's: 0 against 20 becomes 20, while 10
          // against 20 raises the error below.
          if (field->Size() == 0) field->size_ = def->Size();
          if (field->Size() != def->Size())
            DatabaseErrorFmt("Size mismatch for field '%s', expecting: %d actual: %d",
                             {field->DisplayName(), std::to_string(field->Size()), std::to_string(def->Size())}, this);
        }
        field->field_no_ = def->FieldNo();
        // Internal calculated fields add nothing to calc_fields_size_, so this flag is what makes
        // GetCalcFields run when they are the only ones.
        if (def->InternalCalcField()) has_calc_fields_ = true;
        break;
      }
    }
  }
}

bool TDataSet::IsIndexField(const TField&) const { return false; }

std::vector<std::string> TDataSet::GetFieldNames() const {
  std::vector<std::string> names;
  for (const TField* field : fields_) names.push_back(field->FieldName());
  return names;
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> list;
  for (const std::string& name : SplitFieldNames(names)) list.push_back(&fields_.FieldByName(name));
  return list;
}

TVariant TDataSet::FieldValues(std::string_view names) const {
  const std::vector<TField*> list = GetFieldList(names);
  if (list.size() == 1) return list[0]->Value();
  TVariantArray values;
  for (TField* field : list) values.push_back(field->Value());
  return TVariant(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view names, const TVariant& values) {
  const std::vector<TField*> list = GetFieldList(names);
  // An array given for a single name goes on to the loop, which writes its first element.
  if (list.size() == 1 && !values.IsArray()) {
    list[0]->SetValue(values);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(values[static_cast<int>(i)]);
}

// --- Calculated fields

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calc_fields_size_ > 0 || has_calc_fields_) CalculateFields(buffer);
}

// The temporary state points field reads and writes at `buffer`, which need not be the active one.
// Clearing comes first so that skipped lookups stay Null, and lookups run before OnCalcFields so
// that its handler can read their results.
void TDataSet::CalculateFields(TRecordBuffer buffer) {
  TTempState calculating(*this, TDataSetState::dsCalcFields, buffer);
  ClearCalcFields(buffer);
  for (TField* field : fields_.fields_) {
    if (field->FieldKind() != TFieldKind::fkLookup) continue;
    TDataSet* lookup = field->LookupDataSet();
    if (lookup == nullptr || !lookup->Active() || field->KeyFields().empty()) continue;
    const TVariant keys = FieldValues(field->KeyFields());
    bool has_null = keys.IsClear();
    for (int i = 0; keys.IsArray() && i < keys.ArrayCount(); ++i) has_null = has_null || keys[i].IsClear();
    // One Null among the keys, such as (5, Null), skips the search.
    if (has_null) continue;
    field->SetValue(lookup->Lookup(field->LookupKeyFields(), keys, field->LookupResultField()));
  }
  Fire(OnCalcFields);
}

TVariant TDataSet::CalculatedValues(TRecordBuffer buffer, std::string_view fields) {
  SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
  CalculateFields(buffer);
  // CalculateFields has already ended its own temporary state, so a second one is needed for
  // FieldValues to read from `buffer`.
  TTempState reading(*this, TDataSetState::dsCalcFields, buffer);
  return FieldValues(fields);
}

void TDataSet::UpdateCalcFields() {
  if (state_ == TDataSetState::dsSetKey || !auto_calc_fields_) return;
  if (calc_fields_size_ > 0 || has_calc_fields_) CalculateFields(ActiveBuffer());
}

void TDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (buffer != nullptr && calc_fields_size_ > 0) std::memset(buffer + record_size_, 0, static_cast<size_t>(calc_fields_size_));
}

bool TDataSet::RunFilterRecord(TRecordBuffer candidate) {
  bool accept = true;
  if (!on_filter_record_) return accept;
  TTempState filtering(*this, TDataSetState::dsFilter, candidate);
  try {
    // The answer starts as true, so a handler that throws before setting it lets the record
    // through.
    on_filter_record_(*this, accept);
  } catch (...) {
    InternalHandleException();
  }
  return accept;
}

// --- Data events

void TDataSet::HandleDataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case TDataEvent::deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      // Writing a calculated or lookup field does not count as modifying the record.
      if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc) modified_ = true;
      // Recalculation comes before Change, so change handlers see calculated fields that match the
      // new value.
      UpdateCalcFields();
      field->Change();
      break;
    }
    case TDataEvent::deFieldListChange:
      break;
    case TDataEvent::dePropertyChange:
      PropertyChanged();
      field_defs_.SetUpdated(false);
      break;
    default:
      break;
  }
  if (disable_count_ == 0) {
    if (state_ == TDataSetState::dsBlockRead &&
        (event == TDataEvent::deDataSetScroll || event == TDataEvent::deDataSetChange))
      return;
    // A copy: a source may leave the list while it is told.
    if (!data_sources_.empty())
      for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->DataEvent(event, info);
    return;
  }
  // While controls are disabled, other events are dropped, since the deDataSetChange sent at the
  // end covers them. A layout change or a close raises that final event to deLayoutChange, because
  // the fields may differ after a reopen.
  if (event == TDataEvent::deLayoutChange || (event == TDataEvent::deUpdateState && state_ == TDataSetState::dsInactive))
    enable_event_ = TDataEvent::deLayoutChange;
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state, which EnableControls compares with the final one.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = TDataEvent::deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  if (disable_state_ != state_) DataEvent(TDataEvent::deUpdateState);
  // If the dataset was closed at either end of the disabled period, no data event follows the
  // state event.
  if (disable_state_ != TDataSetState::dsInactive && state_ != TDataSetState::dsInactive) DataEvent(enable_event_);
}

void TDataSet::EnableControlsUnchanged() {
  // Nested calls or a changed state take the normal route; with a count of 2, EnableControls
  // merely lowers it to 1.
  if (disable_count_ != 1 || disable_state_ != state_) {
    EnableControls();
    return;
  }
  disable_count_ = 0;
  // The links' windows follow the ring as the moves left it.
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->links_)
      if (link->Active()) link->UpdateRange();
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  std::erase(data_sources_, source);
  if (!IsDestroying()) UpdateBufferCount();
}

// Follows masters upwards. If B's DataSource() is a source on A, then A.IsLinkedTo(a source on B)
// goes from B to A and returns true, so linking A under B would close a loop.
bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // Links are checked when they are made, so a chain has no loop; the bound only guards.
  for (int hops = 0; source != nullptr && hops < kMaxLinkHops; ++hops) {
    const TDataSet* dataset = source->DataSet();
    if (dataset == nullptr) return false;
    if (dataset == this) return true;
    source = dataset->DataSource();
  }
  return false;
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode) {
  DatabaseErrorFmt("Field '%s' is not a BLOB field", {field.DisplayName()}, this);
}

void TDataSet::SetBlockReadSize(int size) {
  if (size == block_read_size_) return;
  if (size > 0) {
    CheckActive();
    // A pending edit is settled before entering block read; changing the size while already there
    // skips this.
    if (state_ != TDataSetState::dsBlockRead) CheckBrowseMode();
    UpdateCursorPos();
    block_read_size_ = size;
    SetState(TDataSetState::dsBlockRead);
  } else {
    block_read_size_ = size;
    if (state_ == TDataSetState::dsBlockRead) {
      // The state must change first, because HandleDataEvent withholds deDataSetChange from the
      // sources during dsBlockRead.
      SetState(TDataSetState::dsBrowse);
      DataEvent(TDataEvent::deDataSetChange);
    }
  }
}

}  // namespace tavrix
