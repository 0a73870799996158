// Filters, find, locate and lookup: the filter text and the filter event become filters of
// the cursor, which keeps the passing records; finds and locates move the cursor through them.
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/cursor_dataset.h"
#include "engine/lib/engine_error.h"

namespace tavrix {

namespace {

// Keeps an expression filter and a callback filter on the cursor in step with the dataset's filter
// properties, and runs the searches that move the cursor. On a live dataset the property setters
// bring the cursor's filters into line and end with First. ReplaceFilter activates a filter only
// while Filtered() or find_filtering_ is set, so the flag has to be raised before ActivateFilters
// runs. Find and locate move the cursor first and then resynchronise the dataset's buffers on it,
// while Lookup only reads the record into the temporary buffer.
constexpr uint16_t kNoCurrentRecord = 8709;
constexpr size_t kMaxLocateFields = 128;

// Resynchronises exactly on the cursor's record; false when that record has gone.
bool ResyncOnCursor(const std::function<void()>& resync) {
  try {
    resync();
  } catch (const ETavrixEngineError& error) {
    // Only the code for a missing current record becomes a false result; every other engine error
    // goes on to the caller.
    if (error.ErrorCode() != kNoCurrentRecord) throw;
    return false;
  }
  return true;
}

}  // namespace

TTavrixDataSet::TFilterHandle TTavrixDataSet::MakeExpressionFilter(const std::string& text, TFilterOptions options) {
  // Handle 0 stands for "no filter" throughout, so an empty text clears the slot when it is passed
  // to ReplaceFilter.
  if (text.empty()) return 0;
  return cursor_->AddExpressionFilter(text, (options & foCaseInsensitive) != 0, (options & foNoPartialCompare) != 0);
}

TTavrixDataSet::TFilterHandle TTavrixDataSet::MakeCallbackFilter() {
  return cursor_->AddCallbackFilter(this, &FilterRecordCallback);
}

bool TTavrixDataSet::FilterRecordCallback(void* owner, std::span<const uint8_t> record) {
  // The owner is the dataset pointer given in MakeCallbackFilter, so the dataset must outlive the
  // filter it registered.
  auto* dataset = static_cast<TTavrixDataSet*>(owner);
  return dataset->RunFilterRecord(const_cast<uint8_t*>(record.data()));
}

// Drops the slot's old filter and stores the new one. With no filtering in force the new filter is
// only kept, inactive. The slot is set before ActivateFilter, so the handle is not lost if the
// activation throws.
void TTavrixDataSet::ReplaceFilter(TFilterHandle& slot, TFilterHandle filter) {
  if (Filtered() || find_filtering_) {
    CursorPosChanged();
    if (slot != 0) cursor_->DropFilter(slot);
    slot = filter;
    if (filter != 0) cursor_->ActivateFilter(filter);
  } else {
    if (slot != 0) cursor_->DropFilter(slot);
    slot = filter;
  }
}

void TTavrixDataSet::ActivateFilters() {
  filter_activation_ms_ = 0;
  if (!Filter().empty()) {
    ReplaceFilter(expression_filter_, MakeExpressionFilter(Filter(), FilterOptions()));
    // The activation time is scaled by 1000 into milliseconds and summed over both filters: 0.002
    // and 0.003 give 5.
    filter_activation_ms_ += cursor_->GetLastActivationTime() * 1000.0;
  }
  if (OnFilterRecord()) {
    ReplaceFilter(callback_filter_, MakeCallbackFilter());
    filter_activation_ms_ += cursor_->GetLastActivationTime() * 1000.0;
  }
}

// The slots keep their handles here, so a later ReplaceFilter can still drop the inactive filters.
void TTavrixDataSet::DeactivateFilters() {
  if (expression_filter_ != 0) cursor_->DeactivateFilter(expression_filter_);
  if (callback_filter_ != 0) cursor_->DeactivateFilter(callback_filter_);
}

void TTavrixDataSet::SetFiltered(bool on) {
  if (!Active()) {
    TDataSet::SetFiltered(on);
    return;
  }
  CheckBrowseMode();
  if (on != Filtered()) {
    // The flag changes before ActivateFilters, because ReplaceFilter tests Filtered() to decide
    // whether to activate.
    TDataSet::SetFiltered(on);
    if (on)
      ActivateFilters();
    else
      DeactivateFilters();
  }
  First();
}

void TTavrixDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active() || !Filtered()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  ReplaceFilter(callback_filter_, OnFilterRecord() ? MakeCallbackFilter() : 0);
  filter_activation_ms_ = cursor_->GetLastActivationTime() * 1000.0;
  First();
}

void TTavrixDataSet::SetFilterText(std::string_view text) { ChangeFilter(text, FilterOptions()); }
void TTavrixDataSet::SetFilterOptions(TFilterOptions options) { ChangeFilter(Filter(), options); }

void TTavrixDataSet::ChangeFilter(std::string_view text, TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (text != Filter() || options != FilterOptions()) {
      // The new filter is made before the old one is dropped and before the text is stored, so an
      // expression that raises here leaves the previous filter, text and options as they were.
      const TFilterHandle filter = MakeExpressionFilter(std::string(text), options);
      filter_activation_ms_ = 0;
      ReplaceFilter(expression_filter_, filter);
      filter_activation_ms_ = cursor_->GetLastActivationTime() * 1000.0;
    }
  }
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
  if (live) First();
}

void TTavrixDataSet::SetFindFiltering(bool on) {
  if (!Active()) return;
  CheckBrowseMode();
  if (on == find_filtering_) return;
  find_filtering_ = on;
  if (on)
    ActivateFilters();
  else
    DeactivateFilters();
}

bool TTavrixDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  // The bookmark taken before the filters go on is what tells, further down, whether activating
  // them moved the cursor and to which side.
  const std::vector<uint8_t> start = cursor_->GetBookmark();
  const bool for_this_find = !Filtered();
  bool moved = false;
  {
    // The filters serve this search only when the dataset is not filtered.
    struct TFindFilters {
      TTavrixDataSet& dataset;
      bool on;
      // Ends the temporary filtering when the block is left, on an exception as well as on the
      // normal path.
      ~TFindFilters() {
        if (on) dataset.SetFindFiltering(false);
      }
    } find_filters{*this, for_this_find};
    if (for_this_find) SetFindFiltering(true);
    // Activating moves the cursor off a record that does not pass: onto the next that does,
    // else back onto the prior one. A record it lands on in the search's direction is the one
    // found; one behind is stepped from.
    const std::vector<uint8_t> landed = cursor_->GetBookmark();
    // Searching forward from the fifth record, a landing on the seventh gives order > 0 and that
    // record is the result; a landing on the third gives order < 0 and the search steps on from
    // there. When the dataset was already filtered nothing moved, so order is 0.
    const int order = for_this_find && landed != start ? cursor_->CompareBookmarks(landed.data(), start.data()) : 0;
    const bool ahead = go_forward ? order > 0 : order < 0;
    const std::span<uint8_t> record = RecordPart(TempBuffer());
    if (restart) {
      if (go_forward)
        cursor_->SetToBegin();
      else
        cursor_->SetToEnd();
    }
    // After a restart the cursor stands at an end of the set, so this read is skipped and the step
    // below fetches the first or last passing record. The step also serves when this read fails.
    moved = !restart && ahead && cursor_->GetCurRecord(record, false) == 0;
    if (!moved) moved = (go_forward ? cursor_->GetNextRecord(record) : cursor_->GetPriorRecord(record)) == 0;
  }
  // The ring is filled once the search's filters are off again, so it shows what browsing shows.
  const bool found = moved && ResyncOnCursor([this] { Resync(rmExact); });
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

bool TTavrixDataSet::LocateRecord(std::string_view key_fields, const TVariant& key_values, TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<TField*> fields = GetFieldList(key_fields);
  if (fields.empty()) Error("No fields specified for locate");
  if (fields.size() > kMaxLocateFields) Error("Too many fields for locate");
  TRecordBuffer search = TempBuffer();
  std::vector<uint16_t> numbers;
  uint16_t partial_length = 0;
  {
    // While this state lives, values assigned to the fields land in the search buffer instead of
    // the active record. The buffer is zeroed first, so nothing from an earlier use takes part in
    // the comparison.
    TTempState filtering(*this, TDataSetState::dsFilter, search);
    std::memset(search, 0, static_cast<size_t>(RecordSize()));
    for (size_t i = 0; i < fields.size(); ++i) {
      TField& field = *fields[i];
      if (IsBlobType(field.DataType()))
        DatabaseErrorFmt("Blob field '%s' not allowed in locate or lookup", {field.DisplayName()}, this);
      // A single value goes to the first field only; the other fields keep the zeroed content but
      // are still listed in the numbers passed to the cursor.
      if (!key_values.IsArray() && i > 0) continue;
      const TVariant& value = key_values.IsArray() ? key_values[static_cast<int>(i)] : key_values;
      if (value.IsNull())
        field.Clear();
      else if (field.DataType() == TFieldType::ftLargeint)
        field.SetAsLargeInt(value.AsInt64());
      else
        field.SetValue(value);
    }
    const TField& last = *fields.back();
    // Partial matching applies to the last field alone, and only to string types. Its length is
    // that of the search value, so "Smi" gives 3; 0 asks for no partial compare. It is read inside
    // this block because the field shows the search buffer only here.
    if ((options & loPartialKey) != 0 &&
        (last.DataType() == TFieldType::ftString || last.DataType() == TFieldType::ftFixedChar ||
         last.DataType() == TFieldType::ftWideString))
      partial_length = static_cast<uint16_t>(last.AsString().size());
    for (const TField* field : fields) {
      const TFieldDefinition* source = cursor_->GetSourceFieldDef(field->FieldName());
      if (source == nullptr) DatabaseErrorFmt("Field '%s' not found", {field->FieldName()}, this);
      numbers.push_back(static_cast<uint16_t>(source->Number()));
    }
  }
  return cursor_->Locate(numbers, partial_length, (options & loCaseInsensitive) != 0, RecordPart(search));
}

// A failed locate returns before the resync and without DoAfterScroll. Once the cursor has moved,
// DoAfterScroll runs even if the record has gone by the time of the resync, and the result is then
// false.
bool TTavrixDataSet::Locate(std::string_view key_fields, const TVariant& key_values, TLocateOptions options) {
  DoBeforeScroll();
  if (!LocateRecord(key_fields, key_values, options)) return false;
  const bool found = ResyncOnCursor([this] { Resync(rmExact); });
  DoAfterScroll();
  return found;
}

// Raises no scroll events and does not resync, so the dataset's shown record stays. The found
// record is read over the search values in the same temporary buffer, which is free again once
// LocateRecord has returned.
TVariant TTavrixDataSet::Lookup(std::string_view key_fields, const TVariant& key_values, std::string_view result_fields) {
  if (!LocateRecord(key_fields, key_values, 0)) return TVariant::Null();
  TRecordBuffer record = TempBuffer();
  if (cursor_->GetCurRecord(RecordPart(record), false) != 0) return TVariant::Null();
  return CalculatedValues(record, result_fields);
}

}  // namespace tavrix
