// Editing: edit, insert, append, post, cancel, delete, records with values, the required-field
// check, the error events, and bookmarks.
#include <cstring>

#include "engine/dataset/base/dataset.h"
#include "engine/lib/engine_error.h"

namespace tavrix {

void TDataSet::CheckCanModify() const {
  if (!GetCanModify()) Error("Cannot modify a read-only dataset");
}

// Settles a pending edit so that callers may move or rebuild the ring. Edit, insert, navigation
// and Refresh go through here first, so each of them can end up posting.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      // This comes before the test of modified_, so that a change made while the event is handled
      // decides between Post and Cancel. An untouched record is cancelled, not written.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case TDataSetState::dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditModeState(state_)) Error("Dataset not in edit or insert mode");
  DataEvent(TDataEvent::deUpdateRecord);
}

// Runs the operation until it succeeds or an exception leaves the loop. The cursor is put back on
// the active record before each attempt, since a failed one may have moved it. EAbort passes
// through without reaching the event.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& error_event) {
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      // Only the dataset layer's and the engine's errors reach the error events.
      if (dynamic_cast<const EDatabaseError*>(&error) == nullptr &&
          dynamic_cast<const ETavrixEngineError*>(&error) == nullptr)
        throw;
      // Without a handler the action stays daFail and the error is rethrown. A handler that sets
      // anything but daFail or daAbort makes the loop try again.
      TDataAction action = TDataAction::daFail;
      if (error_event) error_event(*this, error, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

// Stops at the first empty required field and moves the focus there before raising the error.
// Read-only fields and those that are not fkData are passed over, as the user could not fill them.
void TDataSet::CheckRequiredFields() {
  for (TField* field : fields_.fields_) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData && field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt("Field '%s' must have a value", {field->DisplayName()}, this);
    }
  }
}

void TDataSet::Edit() {
  if (IsEditState(state_)) return;
  // With no record to edit, the call turns into an insert, so the state afterwards is dsInsert and
  // the insert events fire instead of the edit ones.
  if (active_record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // The state changes only after this succeeds, so a failed InternalEdit leaves the dataset
  // browsing.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

// The insert state is set before DoOnNewRecord so that its handlers can write fields of the new
// record. If one throws, the state returns to browse and Resync rebuilds the ring without the
// blank row.
void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    throw;
  }
  // Cleared after the new-record handlers, so default values do not count as changes:
  // CheckBrowseMode cancels a new record that nobody touched.
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

// Turns the spare buffer into a blank row at the active position. With rows A B C and B active,
// MoveBuffer(3, 1) gives A, blank, B, C. In a full ring the last row becomes the spare and the
// count stays.
void TDataSet::PrepareInsertBuffer() {
  // Read before the move, because afterwards ActiveBuffer is the blank row. The blank row carries
  // this bookmark so that SetCurrentRecord can place the cursor at the insertion point.
  const TBookmark current = GetBookmark();
  MoveBuffer(active_record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (active_record_count_ == 0)
    SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
  else
    SetBookmarkData(buffer, current);
  if (active_record_count_ < buffer_count_) ++active_record_count_;
  InternalInsert();
}

// Starts from a ring holding just the blank row, flagged bfEOF so that SetCurrentRecord calls
// InternalLast. GetPriorRecords then loads the last records in front of it, which pushes the blank
// row to the end.
void TDataSet::PrepareAppendBuffer() {
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
  active_record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  PrepareInsertBuffer();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  PrepareAppendBuffer();
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  if (IsEditState(state_)) {
    DataEvent(TDataEvent::deCheckBrowseMode);
    Fire(BeforePost);
    // The required-field check runs inside the operation, so its error reaches OnPostError and a
    // retry checks again. When this throws, the dataset stays in its edit or insert state.
    CheckOperation(
        [this] {
          CheckRequiredFields();
          InternalPost();
        },
        OnPostError);
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    Fire(AfterPost);
  }
  if (state_ == TDataSetState::dsSetKey) PostKeyBuffer(true);
}

void TDataSet::Cancel() {
  if (IsEditState(state_)) {
    DataEvent(TDataEvent::deCheckBrowseMode);
    Fire(BeforeCancel);
    // Remembered now because SetState overwrites the state below. Only a cancelled insert takes
    // the active row away, so only that counts as a scroll.
    const bool scroll_events = state_ == TDataSetState::dsInsert;
    if (scroll_events) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    Fire(AfterCancel);
    if (scroll_events) DoAfterScroll();
  }
  if (state_ == TDataSetState::dsSetKey) PostKeyBuffer(false);
}

// Committing and cancelling a key are the same here: both just leave dsSetKey.
void TDataSet::PostKeyBuffer(bool) {
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (active_record_count_ == 0) Error("Cannot perform this operation on an empty dataset");
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(TDataSetState::dsBrowse);
  // Resync tries the current, next and then prior record, so deleting the last row lands on the
  // one before it, and deleting the only row empties the ring.
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) { InternalPost(); }

void TDataSet::AddRecordWithValues(const std::vector<TVariant>& values, bool append) {
  BeginInsertAppend();
  if (append)
    PrepareAppendBuffer();
  else
    PrepareInsertBuffer();
  EndInsertAppend();
  // A failure leaves the new record in insert state with the values given, as Post does.
  SetFields(values);
  UpdateRecord();
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforePost);
  CheckOperation(
      [this, append] {
        CheckRequiredFields();
        InternalAddRecord(ActiveBuffer(), append);
      },
      OnPostError);
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::InsertRecord(const std::vector<TVariant>& values) { AddRecordWithValues(values, false); }
void TDataSet::AppendRecord(const std::vector<TVariant>& values) { AddRecordWithValues(values, true); }

// Values go to fields by position, and the shorter list sets the limit: three values on five
// fields write fields 0 to 2. An empty value leaves its field as it was.
void TDataSet::SetFields(const std::vector<TVariant>& values) {
  if (!IsEditModeState(state_)) Edit();
  const int count = std::min(static_cast<int>(values.size()), fields_.Count());
  for (int i = 0; i < count; ++i) {
    const TVariant& value = values[static_cast<size_t>(i)];
    if (value.IsEmpty()) continue;
    fields_[i].SetValue(value);
  }
}

void TDataSet::ClearFields() {
  if (!IsEditModeState(state_)) Error("Dataset not in edit or insert mode");
  DataEvent(TDataEvent::deCheckBrowseMode);
  InternalInitRecord(ActiveBuffer());
  if (state_ != TDataSetState::dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(TDataEvent::deRecordChange);
}

// --- Bookmarks

bool TDataSet::BookmarkAvailable() const {
  return (state_ == TDataSetState::dsBrowse || IsEditState(state_) || state_ == TDataSetState::dsBlockRead) &&
         !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  TBookmark bookmark;
  if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), bookmark);
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark does nothing at all: no pending edit is posted and no scroll event fires.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

// An empty bookmark sorts after a filled one. Two filled ones compare as equal here, whatever they
// contain.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return 0;
}

// --- Searching: the base has no records to search.

bool TDataSet::FindRecord(bool, bool) { return false; }
bool TDataSet::FindFirst() { return FindRecord(true, true); }
bool TDataSet::FindLast() { return FindRecord(true, false); }
bool TDataSet::FindNext() { return FindRecord(false, true); }
bool TDataSet::FindPrior() { return FindRecord(false, false); }

bool TDataSet::Locate(std::string_view, const TVariant&, TLocateOptions) { return false; }

TVariant TDataSet::Lookup(std::string_view, const TVariant&, std::string_view) { return TVariant::Null(); }

}  // namespace tavrix
