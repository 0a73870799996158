// Editing through the cursor: record locks, new records (copy-on-append), post, cancel and
// delete, and bookmarks.
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/cursor_dataset.h"

namespace tavrix {

void TTavrixDataSet::ClearBlobModified() {
  for (int i = 0; i < Fields().Count(); ++i)
    if (auto* blob = dynamic_cast<TBlobField*>(&Fields()[i])) blob->SetModified(false);
}

void TTavrixDataSet::InternalEdit() {
  UpdateCursorPos();
  TRecordBuffer active = ActiveBuffer();
  const std::vector<uint8_t> as_shown(active, active + RecordSize());
  const uint16_t code = cursor_->GetCurRecord(RecordPart(active), true);
  std::memcpy(OldRecordBuffer(), active, static_cast<size_t>(RecordSize()));
  if (code != 0) {
    // The record stays as the user saw it; the refusal says why.
    std::memcpy(active, as_shown.data(), as_shown.size());
    cursor_->CheckResult(code, "");
  }
  cursor_editing_ = true;
  ClearBlobModified();
}

void TTavrixDataSet::InternalInitRecord(TRecordBuffer buffer) {
  TTavrixBaseDataSet::InternalInitRecord(buffer);
  SetRecordNumberOf(buffer, 0);
  if (cursor_) cursor_->InitNewRecord(RecordPart(buffer));
}

void TTavrixDataSet::InternalInsert() { ClearBlobModified(); }

void TTavrixDataSet::DoBeforeScroll() {
  // An insert starts from the browse state: remember the record a copy is made from (only
  // a copying insert asks for it, so a plain scroll keeps no bookmark).
  if (State() == TDataSetState::dsBrowse) {
    if (copy_on_append_)
      copy_source_ = GetBookmark();
    else
      copy_source_.clear();
  }
  TTavrixBaseDataSet::DoBeforeScroll();
}

void TTavrixDataSet::DoOnNewRecord() {
  TRecordBuffer active = ActiveBuffer();
  if (copy_on_append_ && !copy_source_.empty() && cursor_->SetToBookmark(copy_source_.data())) {
    CursorPosChanged();
    cursor_->CheckResult(cursor_->CloneCurRecord(RecordPart(active)), "");
    std::memcpy(OldRecordBuffer(), active, static_cast<size_t>(RecordSize()));
  } else {
    std::memset(OldRecordBuffer(), 0, static_cast<size_t>(RecordSize()));
  }
  copy_source_.clear();
  TTavrixBaseDataSet::DoOnNewRecord();
}

void TTavrixDataSet::InternalPost() {
  TRecordBuffer active = ActiveBuffer();
  if (State() == TDataSetState::dsEdit) {
    UpdateCursorPos();
    cursor_->ModifyRecord(RecordPart(active));
    cursor_editing_ = false;
  } else {
    cursor_->AppendRecord(RecordPart(active));
  }
  EndCursorWrite(active);
}

void TTavrixDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
  cursor_->AppendRecord(RecordPart(buffer));
  EndCursorWrite(buffer);
}

void TTavrixDataSet::EndCursorWrite(TRecordBuffer buffer) {
  // The BLOBs the write stored are closed and no field holds a change any more (a stream in
  // browse mode opens the stored BLOB again); the buffer is read again.
  cursor_->FreeRecordBlobs(RecordPart(buffer));
  CursorPosChanged();
  ClearBlobModified();
}

void TTavrixDataSet::CancelCursorEdit() {
  const std::span<uint8_t> active = RecordPart(ActiveBuffer());
  if (State() == TDataSetState::dsEdit) {
    cursor_editing_ = false;
    cursor_->CancelRecord();
    cursor_->FreeRecordBlobs(active);
  } else {
    // A new record holds no lock (the cursor's current record may be locked by another dataset
    // of the session); every BLOB open in it is its own: copies for copy-on-append, streams
    // written.
    cursor_->CloseRecordBlobs(active);
  }
  ClearBlobModified();
}

void TTavrixDataSet::InternalCancel() { CancelCursorEdit(); }

void TTavrixDataSet::InternalDelete() {
  if (State() == TDataSetState::dsEdit) CancelCursorEdit();
  UpdateCursorPos();
  cursor_->DeleteRecord(RecordPart(ActiveBuffer()));
  CursorPosChanged();
}

void TTavrixDataSet::SetFieldData(TField& field, const void* source) {
  TTavrixBaseDataSet::SetFieldData(field, source);
  const TDataSetState state = State();
  if (field.FieldNo() < 1 || !cursor_ || !cursor_->HasComputedFields() || state == TDataSetState::dsCalcFields ||
      state == TDataSetState::dsFilter || state == TDataSetState::dsNewValue)
    return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField& other = Fields()[i];
    if (&other != &field && other.FieldNo() > 0 && cursor_->GetFieldDef(other.FieldNo()).Computed())
      DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&other));
  }
}

bool TTavrixDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!cursor_ || bookmark.empty()) return false;
  CursorPosChanged();
  return cursor_->SetToBookmark(bookmark.data());
}

int TTavrixDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  if (!cursor_) return 0;
  const int result = cursor_->CompareBookmarks(a.data(), b.data());
  return result == 2 ? 0 : result;
}

}  // namespace tavrix
