// Opening and closing, reading records into the ring, record numbers and counts.
#include "engine/dataset/cursor_dataset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/dataset_cursor.h"
#include "engine/dataset/engine_component.h"
#include "engine/lib/engine_error.h"

namespace tavrix {

namespace {

constexpr uint16_t kNotAnEngineError = 11047;
constexpr uint16_t kAtBeginning = 8705;
constexpr uint16_t kAtEnd = 8706;

bool FilterRecordCountsOn() {
  TTavrixEngine* engine = GetEngineComponent();
  return engine == nullptr || engine->FilterRecordCounts();
}

}  // namespace

TTavrixDataSet::~TTavrixDataSet() {
  SetUpdateObject(nullptr);
  CloseOnDestroy();
}

std::span<uint8_t> TTavrixDataSet::RecordPart(TRecordBuffer buffer) const {
  return {buffer, static_cast<size_t>(RecordSize())};
}

void TTavrixDataSet::InternalOpen() {
  cursor_ = CreateEngineCursor();
  if (!cursor_) Error("Error creating table handle");
  SetCursor(cursor_.get());
  try {
    OpenOverCursor();
  } catch (...) {
    // The class library closes only what opened completely: the cursor goes here.
    FreeEngineCursor();
    LoadIndexInfo();
    throw;
  }
}

void TTavrixDataSet::OpenOverCursor() {
  can_modify_ = !cursor_->ReadOnly();
  InitFieldDefs();
  LoadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ApplyDisplayLabels();
  SetFieldOrigins();
  SetRecordLayout(cursor_->GetRecordSize(), cursor_->GetKeySize());
  records_read_ = 0;
  AllocateKeyBuffers();
  cursor_->SetReadSize(remote_read_size_);
  if (Filtered()) ActivateFilters();
  ReapplyIndex();
  // A table may have chosen its index just now: the key fields and the bookmark size are
  // those of the index the cursor ends with (the record size, and so the key buffers, stay).
  LoadIndexInfo();
  SetRecordLayout(cursor_->GetRecordSize(), cursor_->GetKeySize());
  cursor_->SetToBegin();
}

void TTavrixDataSet::InternalClose() {
  DetachBlobStreams();
  // A dataset freed in an edit closes without cancelling it; the record lock lives in the
  // session's shared table, which may stay open, so it is released here. Nothing may escape
  // a close on the way out.
  if (std::exchange(cursor_editing_, false)) {
    try {
      cursor_->CancelRecord();
    } catch (...) {
    }
  }
  copy_source_.clear();
  FreeKeyBuffers();
  // The cursor's filters go with it.
  expression_filter_ = callback_filter_ = 0;
  find_filtering_ = false;
  saved_filters_ = {};
  FreeEngineCursor();
  SetCursor(nullptr);
  LoadIndexInfo();
}

void TTavrixDataSet::FreeEngineCursor() {
  std::unique_ptr<TDatasetCursor> cursor = std::move(cursor_);
  SetCursor(nullptr);
  if (cursor && OwnsEngineCursor()) cursor->Close();
}

void TTavrixDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  AddEngineFieldDefs(false);
}

void TTavrixDataSet::SetAutoDisplayLabels(bool on) {
  if (on == auto_display_labels_) return;
  auto_display_labels_ = on;
  if (on && Active()) ApplyDisplayLabels();
}

void TTavrixDataSet::ApplyDisplayLabels() {
  if (!auto_display_labels_ || !cursor_) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField& field = Fields()[i];
    if (field.FieldKind() != TFieldKind::fkData || field.FieldNo() < 1) continue;
    const std::string description = cursor_->GetFieldDef(field.FieldNo()).Description();
    if (!description.empty()) field.SetDisplayLabel(description);
  }
}

void TTavrixDataSet::SetFieldOrigins() {
  if (!cursor_) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField& field = Fields()[i];
    if (field.FieldKind() != TFieldKind::fkData || field.FieldNo() < 1) continue;
    field.SetOrigin(cursor_->GetFieldDef(field.FieldNo()).Origin());
  }
}

TGetResult TTavrixDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  if (!cursor_) return TGetResult::grError;
  uint16_t code = 0;
  std::string message;
  try {
    switch (mode) {
      case TGetMode::gmCurrent: code = cursor_->GetCurRecord(RecordPart(buffer), false); break;
      case TGetMode::gmNext: code = cursor_->GetNextRecord(RecordPart(buffer)); break;
      case TGetMode::gmPrior: code = cursor_->GetPriorRecord(RecordPart(buffer)); break;
    }
  } catch (const ETavrixEngineError& error) {
    code = error.ErrorCode();
    message = error.what();
  } catch (const std::exception& error) {
    code = kNotAnEngineError;
    message = error.what();
  }
  if (code == 0) {
    ++records_read_;
    SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
    SetRecordNumberOf(buffer, cursor_->GetRecordNumber());
    GetCalcFields(buffer);
    cursor_->CopyBookmark(BookmarkArea(buffer));
    return TGetResult::grOK;
  }
  SetRecordNumberOf(buffer, cursor_->GetRecordNumber());
  if (code == kAtBeginning) return TGetResult::grBOF;
  if (code == kAtEnd) return TGetResult::grEOF;
  if (do_check) cursor_->CheckResult(code, message);
  return TGetResult::grError;
}

int TTavrixDataSet::GetNextRecords() {
  if (!cursor_) return TTavrixBaseDataSet::GetNextRecords();
  // As many as the fill takes and no more: a record read ahead beyond it would be shown
  // later as it was now, where a local cursor reads it again.
  const int32_t size = cursor_->ReadSize();
  cursor_->SetReadSize(std::max(size, BufferCount() - BufferRecordCount()));
  int added = 0;
  try {
    added = TTavrixBaseDataSet::GetNextRecords();
  } catch (...) {
    cursor_->SetReadSize(size);
    throw;
  }
  cursor_->SetReadSize(size);
  return added;
}

void TTavrixDataSet::InternalFirst() { cursor_->SetToBegin(); }
void TTavrixDataSet::InternalLast() { cursor_->SetToEnd(); }

void TTavrixDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  cursor_->SetToBookmark(bookmark.data());
}

void TTavrixDataSet::InternalRefresh() { cursor_->Refresh(); }

bool TTavrixDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (!cursor_ || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  UpdateCursorPos();
  return cursor_->GetCurRecord(RecordPart(buffer), false) == 0;
}

int TTavrixDataSet::GetCursorRecordCount() const {
  CheckActive();
  return cursor_ ? static_cast<int>(cursor_->GetRecordCount()) : 0;
}

int TTavrixDataSet::GetRecordCount() const {
  CheckActive();
  if (!cursor_) return 0;
  if (!FilterRecordCountsOn() && cursor_->RoughPositions())
    return static_cast<int>(cursor_->GetTableRecordCount());
  return static_cast<int>(cursor_->GetRecordCount());
}

bool TTavrixDataSet::GetIsSequenced() const {
  if (!FilterRecordCountsOn()) return cursor_ != nullptr;
  if (!cursor_) return false;
  return !cursor_->RoughPositions();
}

void TTavrixDataSet::SetRecNoValue(int recno) {
  CheckBrowseMode();
  if (recno == RecNo()) return;
  DoBeforeScroll();
  cursor_->SetToRecNo(static_cast<uint32_t>(recno));
  Resync(rmCenter);
  DoAfterScroll();
}

void TTavrixDataSet::FlushBuffers() {
  CheckActive();
  cursor_->FlushBuffers();
}

}  // namespace tavrix
