// Index keys and ranges: the key buffers that set-key state edits, the cursor's range built
// from them, the switch of the current index, and putting filters and range aside.
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/cursor_dataset.h"

namespace tavrix {

namespace {

// Manages one array of key buffers, each a small header followed by a record image, and turns the
// start and end buffers into the cursor's range. Set-key state edits a buffer that SetKeyBuffer
// selects and PostKeyBuffer commits or puts back. ApplyRange compares the wanted bounds with
// copies of those last applied, so code that resets the cursor's range must clear these copies
// too. The upper half of the array, from kKeyKinds on, holds the buffers put aside by
// SaveFilterAndRange.
constexpr uint16_t kRecordIdField = 65535;
constexpr uint16_t kRecordHashField = 65534;

// Byte 0 of the header is the modified flag and bytes 4 to 7 hold the field count. The header
// helpers need an allocated buffer, so they must not run after FreeKeyBuffers.
bool KeyModified(const std::vector<uint8_t>& buffer) { return buffer[0] != 0; }
int32_t KeyFieldCount(const std::vector<uint8_t>& buffer) {
  int32_t count = 0;
  std::memcpy(&count, buffer.data() + 4, sizeof count);
  return count;
}
void SetKeyHeader(std::vector<uint8_t>& buffer, bool modified, int32_t field_count) {
  buffer[0] = modified ? 1 : 0;
  std::memcpy(buffer.data() + 4, &field_count, sizeof field_count);
}

}  // namespace

void TTavrixDataSet::InitKeyBuffer(std::vector<uint8_t>& buffer) {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
}

void TTavrixDataSet::AllocateKeyBuffers() {
  const size_t size = kKeyHeaderSize + static_cast<size_t>(RecordSize());
  for (auto& buffer : key_buffers_) buffer.assign(size, 0);
  current_key_kind_ = -1;
  range_applications_ = 0;
}

void TTavrixDataSet::FreeKeyBuffers() {
  // Swapping with an empty vector gives the memory back, which clear() would not have to do.
  for (auto& buffer : key_buffers_) std::vector<uint8_t>().swap(buffer);
  SetCurrentKeyBuffer(nullptr);
  current_key_kind_ = -1;
}

TField& TTavrixDataSet::GetIndexField(int index) const {
  if (index < 0 || index >= IndexFieldCount()) Error("Field index out of range");
  // The identity and hash fields are 65535 and 65534 (-1 and -2 as the index keeps them).
  const int number = static_cast<uint16_t>(IndexFieldNumber(index));
  for (int i = 0; i < Fields().Count(); ++i) {
    TField& field = const_cast<TFields&>(Fields())[i];
    if (field.FieldKind() == TFieldKind::fkData && field.FieldNo() == number) return field;
  }
  const std::string name = DataCursor() != nullptr ? KeyFieldName(*DataCursor(), static_cast<uint16_t>(number)) : "";
  DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
}

std::string TTavrixDataSet::KeyFieldName(const TDatasetCursor& cursor, uint16_t number) {
  if (number == kRecordIdField) return "RecordID";
  if (number == kRecordHashField) return "RecordHash";
  return cursor.GetFieldDef(number).Name();
}

void TTavrixDataSet::SetKeyBuffer(TKeyKind kind, bool clear) {
  CheckBrowseMode();
  std::vector<uint8_t>& buffer = key_buffers_[size_t(kind)];
  // The copy is taken before any clearing, so cancelling brings back the key as it was on entry.
  key_buffers_[kkSaved] = buffer;
  if (clear) InitKeyBuffer(buffer);
  current_key_kind_ = kind;
  SetCurrentKeyBuffer(KeyRecord(kind));
  SetState(TDataSetState::dsSetKey);
  SetModified(KeyModified(buffer));
  DataEvent(TDataEvent::deDataSetChange);
}

// A commit records in the header whether the key was modified; a cancel copies the saved buffer
// back, header included. A kind of -1 means no key buffer has been selected.
void TTavrixDataSet::PostKeyBuffer(bool commit) {
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (current_key_kind_ >= 0) {
    std::vector<uint8_t>& buffer = key_buffers_[size_t(current_key_kind_)];
    if (commit)
      buffer[0] = Modified() ? 1 : 0;
    else
      buffer = key_buffers_[kkSaved];
  }
  TTavrixBaseDataSet::PostKeyBuffer(commit);
}

bool TTavrixDataSet::ApplyRange() {
  if (!cursor_) return false;
  // Whole buffers are compared, so a change of flag or field count alone also counts as a new
  // range.
  if (key_buffers_[kkRangeStart] == key_buffers_[kkAppliedStart] &&
      key_buffers_[kkRangeEnd] == key_buffers_[kkAppliedEnd])
    return false;
  const std::vector<uint8_t>& start = key_buffers_[kkRangeStart];
  const std::vector<uint8_t>& end = key_buffers_[kkRangeEnd];
  // A bound nobody modified is passed as null. The applied copies are updated only after this
  // call, so if it throws, the next ApplyRange tries again.
  cursor_->SetRange(KeyModified(start) ? KeyRecord(kkRangeStart) : nullptr, KeyFieldCount(start),
              KeyModified(end) ? KeyRecord(kkRangeEnd) : nullptr, KeyFieldCount(end));
  ++range_applications_;
  key_buffers_[kkAppliedStart] = start;
  key_buffers_[kkAppliedEnd] = end;
  return true;
}

bool TTavrixDataSet::CancelRange() {
  if (!cursor_ || !cursor_->RangeSet()) return false;
  cursor_->ResetRange();
  // Only the applied copies are cleared. The start and end buffers stay, so a later ApplyRange
  // sees a difference and sets the same range again.
  InitKeyBuffer(key_buffers_[kkAppliedStart]);
  InitKeyBuffer(key_buffers_[kkAppliedEnd]);
  return true;
}

// Gives both bounds the same key. With two link fields holding 7 and 3, the first two index fields
// get 7 and 3, the count becomes 2 and the end is a copy of the start. The cursor is untouched
// until ApplyRange runs.
void TTavrixDataSet::SetLinkRange(const std::vector<TField*>& fields) {
  std::vector<uint8_t>& start = key_buffers_[kkRangeStart];
  InitKeyBuffer(start);
  {
    TTempState keying(*this, TDataSetState::dsSetKey, KeyRecord(kkRangeStart));
    for (size_t i = 0; i < fields.size(); ++i) GetIndexField(static_cast<int>(i)).SetValue(fields[i]->Value());
  }
  SetKeyHeader(start, true, static_cast<int32_t>(fields.size()));
  key_buffers_[kkRangeEnd] = start;
}

void TTavrixDataSet::SwitchToIndex(const std::string& index_name) {
  // The range is expressed in the old index's fields, so it goes before the index changes.
  CancelRange();
  UpdateCursorPos();
  cursor_->SetIndexName(index_name);
  LoadIndexInfo();
  try {
    // The key size can differ between indexes, so layout and buffers are renewed together. If that
    // fails the dataset is closed instead of staying open with buffers that may not fit.
    SetRecordLayout(cursor_->GetRecordSize(), cursor_->GetKeySize());
    ReallocateBuffers();
  } catch (...) {
    Close();
    throw;
  }
}

void TTavrixDataSet::SaveFilterAndRange() {
  // The filters put aside stop filtering the cursor until they come back.
  if (cursor_) DeactivateFilters();
  // Everything is captured before the resets below. There is one saved set, so a second save
  // without a restore between them overwrites the first.
  saved_filters_ = {Filtered(), find_filtering_, Filter(), FilterOptions(), expression_filter_, callback_filter_,
                    filter_activation_ms_, OnFilterRecord()};
  // The handles now belong to the saved set; zeroing the slots keeps ReplaceFilter from dropping
  // those filters.
  expression_filter_ = callback_filter_ = 0;
  filter_activation_ms_ = 0;
  find_filtering_ = false;
  // The base setters are called directly because the overrides would act on the cursor and move to
  // the first record.
  TDataSet::SetFiltered(false);
  TDataSet::SetFilterText("");
  TDataSet::SetFilterOptions(0);
  for (int kind = 0; kind < kKeyKinds; ++kind) {
    key_buffers_[size_t(kKeyKinds + kind)] = key_buffers_[size_t(kind)];
    InitKeyBuffer(key_buffers_[size_t(kind)]);
  }
}

bool TTavrixDataSet::ClearFilterAndRange() {
  // Filtering goes off first, so the setters after it only store their values instead of
  // rebuilding a filter and moving to the first record each time. The result tells whether a range
  // was cancelled.
  SetFiltered(false);
  SetFindFiltering(false);
  SetOnFilterRecord(nullptr);
  SetFilterText("");
  SetFilterOptions(0);
  return CancelRange();
}

bool TTavrixDataSet::RestoreFilterAndRange() {
  // Filters made while the others were aside leave the cursor.
  if (cursor_) {
    CursorPosChanged();
    for (const TFilterHandle filter : {expression_filter_, callback_filter_})
      if (filter != 0) cursor_->DropFilter(filter);
  }
  expression_filter_ = saved_filters_.expression;
  callback_filter_ = saved_filters_.callback;
  find_filtering_ = saved_filters_.find_filtering;
  filter_activation_ms_ = saved_filters_.activation_ms;
  TDataSet::SetFilterText(saved_filters_.text);
  TDataSet::SetFilterOptions(saved_filters_.options);
  TDataSet::SetFiltered(saved_filters_.filtered);
  // The event the clearing dropped comes back with its filter.
  TDataSet::SetOnFilterRecord(saved_filters_.on_filter_record);
  // The saved filters were only deactivated, so their handles are activated again without building
  // them anew.
  if (cursor_ && (Filtered() || find_filtering_)) {
    CursorPosChanged();
    for (const TFilterHandle filter : {expression_filter_, callback_filter_})
      if (filter != 0) cursor_->ActivateFilter(filter);
  }
  saved_filters_ = {};
  for (int kind = 0; kind < kKeyKinds; ++kind)
    key_buffers_[size_t(kind)] = key_buffers_[size_t(kKeyKinds + kind)];
  // With these copies cleared, a restored range differs from them and ApplyRange sets it on the
  // cursor. Left equal to the restored bounds, they would make ApplyRange return false and skip
  // it.
  InitKeyBuffer(key_buffers_[kkAppliedStart]);
  InitKeyBuffer(key_buffers_[kkAppliedEnd]);
  return ApplyRange();
}

}  // namespace tavrix
