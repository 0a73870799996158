/*
 * Carries stream calls to a field's BLOB through the dataset's cursor, passing the field number
 * and the record buffer taken at construction. The constructor opens the BLOB, unless the edit
 * already holds it open, and registers the stream with the dataset; the destructor undoes both and
 * reports a change. Calls that reach the cursor first test `opened_`, which stays false without an
 * active buffer and turns false on detaching.
 */
#include "engine/dataset/blob_stream.h"

#include <algorithm>

#include "engine/cursor/dataset_cursor.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base_dataset.h"
#include "engine/dataset/cursor_dataset.h"

namespace tavrix {

namespace {

bool ReadsOtherBuffer(TDataSetState state) {
  return state == TDataSetState::dsFilter || state == TDataSetState::dsOldValue;
}

}  // namespace

TTavrixBlobStream::TTavrixBlobStream(TField& field, TBlobStreamMode mode) : field_(&field) {
  dataset_ = dynamic_cast<TTavrixBaseDataSet*>(field.DataSet());
  if (dataset_ == nullptr) DatabaseError("Invalid class typecast");
  blob_field_ = dynamic_cast<TBlobField*>(&field);
  field_no_ = field.FieldNo();
  // Returning here leaves the stream unregistered and `opened_` false, so the destructor frees no
  // BLOB.
  if (!dataset_->GetActiveRecordBuffer(buffer_) || dataset_->DataCursor() == nullptr) {
    buffer_ = nullptr;
    return;
  }
  if (mode != TBlobStreamMode::bmRead) {
    if (field.ReadOnly()) DatabaseErrorFmt("Field '%s' cannot be modified", {field.DisplayName()}, dataset_);
    // Outside an edit, a cursor dataset raises an error, while another one, such as a record
    // dataset, falls back to reading, which also skips the truncation below.
    if (!IsEditModeState(dataset_->State())) {
      if (dynamic_cast<TTavrixDataSet*>(dataset_) != nullptr)
        DatabaseError("Table is not in edit or insert mode", dataset_);
      mode = TBlobStreamMode::bmRead;
    }
  }
  const bool field_modified = blob_field_ != nullptr && blob_field_->Modified();
  // A modified field's BLOB is still open from an earlier stream of the edit, so it is not opened
  // again. In filter and old-value states the field's flag doesn't count and the BLOB is opened
  // regardless.
  const bool opens = ReadsOtherBuffer(dataset_->State()) || !field_modified;
  if (opens)
    dataset_->DataCursor()->OpenBlob(field_no_, Record(), mode == TBlobStreamMode::bmRead ? kBlobRead : kBlobReadWrite);
  if (mode == TBlobStreamMode::bmWrite) {
    try {
      dataset_->DataCursor()->TruncateBlob(field_no_, Record(), 0);
    } catch (...) {
      // Frees only what this constructor opened; a BLOB held by the edit must survive the failure.
      if (opens) dataset_->DataCursor()->FreeBlob(field_no_, Record());
      throw;
    }
    modified_ = true;
  }
  opened_ = true;
  dataset_->streams_.push_back(this);
}

TTavrixBlobStream::~TTavrixBlobStream() {
  if (dataset_ == nullptr) return;
  auto& streams = dataset_->streams_;
  streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
  if (!opened_) return;
  try {
    // Must precede the test below: a field marked modified keeps its BLOB open for the post.
    if (modified_ && blob_field_ != nullptr) blob_field_->SetModified(true);
    const bool field_modified = blob_field_ != nullptr && blob_field_->Modified();
    if (ReadsOtherBuffer(dataset_->State()) || !field_modified)
      dataset_->DataCursor()->FreeBlob(field_no_, Record());
    if (modified_) dataset_->DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (...) {
    HandleException(dataset_);
  }
}

void TTavrixBlobStream::Detach() {
  dataset_ = nullptr;
  field_ = nullptr;
  blob_field_ = nullptr;
  buffer_ = nullptr;
  opened_ = false;
}

std::span<uint8_t> TTavrixBlobStream::Record() const {
  return {buffer_, dataset_->DataCursor()->GetRecordSize()};
}

size_t TTavrixBlobStream::Read(void* buffer, size_t count) {
  // A negative position would turn into a huge offset in the unsigned cast.
  if (!opened_ || position_ < 0) return 0;
  const uint32_t got = dataset_->DataCursor()->GetBlob(field_no_, Record(), static_cast<uint32_t>(count),
                                                       static_cast<uint8_t*>(buffer), static_cast<uint32_t>(position_));
  position_ += got;
  return got;
}

size_t TTavrixBlobStream::Write(const void* buffer, size_t count) {
  if (!opened_ || position_ < 0) return 0;
  dataset_->DataCursor()->PutBlob(field_no_, Record(), static_cast<uint32_t>(count),
                                  static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(position_));
  position_ += static_cast<int64_t>(count);
  modified_ = true;
  return count;
}

int64_t TTavrixBlobStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekPosition(position_, offset, origin); }

int64_t TTavrixBlobStream::Size() {
  if (!opened_) return 0;
  return dataset_->DataCursor()->GetBlobSize(field_no_, Record());
}

// From 40 bytes, a size of 100 puts zero bytes at offset 100, and 25 truncates. An equal size
// returns before `modified_` is set; `position_` never moves.
void TTavrixBlobStream::SetSize(int64_t size) {
  if (!opened_ || size < 0) return;
  const int64_t current = Size();
  if (size == current) return;
  TDatasetCursor& cursor = *dataset_->DataCursor();
  if (size > current)
    cursor.PutBlob(field_no_, Record(), 0, nullptr, static_cast<uint32_t>(size));
  else
    cursor.TruncateBlob(field_no_, Record(), static_cast<uint32_t>(size));
  modified_ = true;
}

}  // namespace tavrix
