/*
 * Passes a dataset's events on to its links and keeps each link's window on the dataset's records
 * in range. Events enter at TDataSource::DataEvent, go to the links first and then to the source's
 * own handlers. State takes a separate path: the source caches the dataset's state, and each link
 * derives its active and editing flags from that, so heirs are called only when a flag really
 * changes. The field and master links at the end turn these calls into field lookups and handler
 * calls.
 */
#include "engine/dataset/base/data_source.h"

#include <algorithm>

#include "engine/dataset/base/dataset.h"

namespace tavrix {

// --- TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  MarkDestroying();
  // Works on a copy because each SetDataSource(nullptr) erases the link from links_.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // If `dataset` already takes this source as its master, directly or through other masters,
  // events would run in a circle. The check comes before anything is changed, so a refusal leaves
  // the old link in place.
  if (dataset != nullptr && IsLinkedTo(dataset)) DatabaseError("Circular data links are not allowed", this);
  if (dataset_ != nullptr) {
    dataset_->RemoveDataSource(this);
    // The links leave the old dataset (and its fields) before they meet the new one.
    dataset_ = nullptr;
    // Passing through inactive matters when both datasets are in the same state: from browse
    // straight to browse SetState would see no change, and the links would keep the old dataset's
    // fields.
    UpdateState();
  }
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  if (auto_edit_ && state_ == TDataSetState::dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  // The hop limit ends the walk even if the masters form a ring without this source; the answer is
  // then false.
  for (int hops = 0; dataset != nullptr && hops < TDataSet::kMaxLinkHops; ++hops) {
    const TDataSource* master = dataset->DataSource();
    if (master == nullptr) return false;
    if (master == this) return true;
    dataset = master->DataSet();
  }
  return false;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataset_) SetDataSet(nullptr);
}

void TDataSource::UpdateState() {
  if (enabled_ && dataset_ != nullptr)
    SetState(dataset_->State());
  else
    SetState(TDataSetState::dsInactive);
}

void TDataSource::SetState(TDataSetState state) {
  if (state == state_) return;
  // Stored before the links are told, because they read State() to work out their own flags.
  state_ = state;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(TDataEvent::deUpdateState, 0);
  if (!IsDestroying() && OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Handled before the inactive check below, since this event is what brings an inactive source
  // back. Links hear of it only if the state differs.
  if (event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == TDataSetState::dsInactive) return;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, info);
  switch (event) {
    case TDataEvent::deFieldChange:
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
      break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  link->source_ = this;
  // The dataset updates its buffer count before the link becomes active, as UpdateRange then reads
  // that count.
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveLink(TDataLink* link) {
  // Cleared first, so that UpdateState finds no source and turns the link inactive.
  link->source_ = nullptr;
  std::erase(links_, link);
  link->UpdateState();
  if (dataset_ != nullptr && !dataset_->IsDestroying()) dataset_->UpdateBufferCount();
}

// --- TDataLink

TDataLink::~TDataLink() {
  // The heir's part is already gone here, so the ActiveChanged and EditingChanged calls this sets
  // off reach only the empty base versions.
  if (source_ != nullptr) {
    source_->RemoveLink(this);
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) source_->RemoveLink(this);
  if (source != nullptr) source->AddLink(this);
}

TDataSet* TDataLink::DataSet() const { return source_ == nullptr ? nullptr : source_->DataSet(); }

void TDataLink::SetReadOnly(bool on) {
  if (on == read_only_) return;
  read_only_ = on;
  UpdateState();
}

void TDataLink::SetBufferCount(int count) {
  if (count < 1) count = 1;
  if (count == buffer_count_) return;
  buffer_count_ = count;
  // An inactive link only stores the count.
  if (active_) {
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::ActiveRecord() const {
  if (!active_) return 0;
  // Ring position to window position: record 7 in a window starting at 5 is row 2.
  return DataSet()->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int index) {
  if (!active_) return;
  TDataSet* dataset = DataSet();
  const int ring_index = index + first_record_;
  // A row outside the loaded records is ignored. The minimum of 1 still lets position 0 be set
  // when there are no records.
  if (ring_index >= 0 && ring_index < std::max(dataset->active_record_count_, 1)) dataset->active_record_ = ring_index;
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  const int count = DataSet()->active_record_count_ - first_record_;
  // With 12 records loaded and the window starting at 5, 7 remain, but a link of 4 rows reports 4.
  return std::clamp(count, 0, buffer_count_);
}

bool TDataLink::Edit() {
  if (!read_only_ && source_ != nullptr) source_->Edit();
  // editing_ is set by UpdateState, so the result shows whether the dataset's state change has
  // reached this link, not merely that it was asked for.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent holds back RecordChanged, so the link's own write to the field does not
  // refresh the control in the middle of it. It is reset on an exception too.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::DataSetScrolled(int) { DataSetChanged(); }

void TDataLink::UpdateState() {
  const bool active = source_ != nullptr && source_->Enabled() && source_->DataSet() != nullptr &&
                      source_->State() != TDataSetState::dsInactive;
  if (active != active_) {
    active_ = active;
    if (active_) {
      // The window is put in range before ActiveChanged, so heirs can already read their rows
      // there.
      first_record_ = 0;
      UpdateRange();
    }
    ActiveChanged();
  }
  // Worked out after active_, so on closing ActiveChanged runs before EditingChanged.
  const bool editing = active_ && !read_only_ && IsEditModeState(source_->State());
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::UpdateRange() {
  const TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  const int active = dataset->active_record_;
  // low is the earliest start that still shows the active record, high the latest that neither
  // passes it nor runs beyond the ring. With active record 7, 5 rows and 10 buffers the start must
  // lie in 3..5, so 0 becomes 3 and 6 becomes 5. The inner max keeps the bounds in order for clamp
  // when the ring is too small.
  const int low = std::max(0, active - buffer_count_ + 1);
  const int high = std::min(active, std::max(0, dataset->buffer_count_ - buffer_count_));
  first_record_ = std::clamp(first_record_, low, std::max(low, high));
}

void TDataLink::AdjustFirstRecord(int delta) {
  if (delta == 0) return;
  first_record_ = std::max(0, first_record_ - delta);
  UpdateRange();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!updating_) RecordChanged(event == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange: {
      int distance = 0;
      // In set-key state the window stays where it is and the distance is 0.
      if (source_->State() != TDataSetState::dsSetKey) {
        const int shifted = event == TDataEvent::deDataSetScroll ? first_record_ + static_cast<int>(info) : first_record_;
        first_record_ = shifted;
        UpdateRange();
        // How far UpdateRange had to move the window after the shift. With 5 rows, 10 buffers,
        // start 3, info 0 and active record 8, the start becomes 4 and the distance 1.
        distance = first_record_ - shifted;
      }
      if (event == TDataEvent::deDataSetScroll)
        DataSetScrolled(distance);
      else if (event == TDataEvent::deLayoutChange)
        LayoutChanged();
      else
        DataSetChanged();
      break;
    }
    case TDataEvent::deUpdateRecord:
      UpdateRecord();
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case TDataEvent::deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

// --- TFieldDataLink

void TFieldDataLink::SetFieldName(std::string_view name) {
  if (name == field_name_) return;
  field_name_ = std::string(name);
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  // The field is looked up only while active; otherwise it becomes nullptr, so no pointer into a
  // closed dataset is kept.
  if (Active() && !field_name_.empty()) field = &DataSet()->FieldByName(field_name_);
  if (field == field_) return;
  field_ = field;
  EditingChanged();
  RecordChanged(nullptr);
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ != nullptr && field_->CanModify(); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(*this);
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange(*this);
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // Changes of other fields are ignored; nullptr means the whole record and passes.
  if (field != nullptr && field != field_) return;
  if (OnDataChange) OnDataChange(*this);
  // Cleared after the handler, so a Modified call made while the control is being filled does not
  // count as a user's change.
  modified_ = false;
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  // If the handler throws, modified_ stays set and the change remains pending.
  if (field_ != nullptr && OnUpdateData) OnUpdateData(*this);
  modified_ = false;
}

// --- TMasterDataLink

void TMasterDataLink::SetFieldNames(std::string_view names) {
  if (names == field_names_) return;
  field_names_ = std::string(names);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Emptied first, so a failed lookup or an inactive master leaves no old field pointers.
  fields_.clear();
  if (Active()) {
    try {
      fields_ = DataSet()->GetFieldList(field_names_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  if (detail_ == nullptr || !detail_->Active() || detail_->IsDestroying()) return;
  // An active master without linked fields is treated like one that went away.
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == TDataSetState::dsSetKey || detail_ == nullptr || !detail_->Active() || fields_.empty())
    return;
  // A change to a master field outside the link leaves the detail alone.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

}  // namespace tavrix
