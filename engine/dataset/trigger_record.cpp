/*
 * Gives access to one record through its new and old buffers and, on demand, through a dataset
 * laid over the same memory. Bind comes first: without a cursor, TableName and DataSet throw,
 * while the buffer spans come back empty. Edit and EndEdit bracket a change, and EndEdit returns
 * true only if the modified flag was set in between.
 */
#include "engine/dataset/trigger_record.h"

#include <stdexcept>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/base_dataset.h"

namespace tavrix {

TTavrixRecord::TTavrixRecord() = default;
TTavrixRecord::~TTavrixRecord() = default;

void TTavrixRecord::Bind(TDataCursor& cursor, uint8_t* record, uint8_t* old_record, int32_t record_number) {
  // The dataset object is kept across records; clearing this flag makes the next DataSet call bind
  // it to the new buffers.
  dataset_bound_ = false;
  cursor_ = &cursor;
  record_ = record;
  old_record_ = old_record;
  record_number_ = record_number;
}

TDataCursor& TTavrixRecord::Cursor() const {
  if (cursor_ == nullptr) throw std::logic_error("The trigger record is not bound to a cursor");
  return *cursor_;
}

const std::string& TTavrixRecord::TableName() const { return Cursor().GetTableName(); }

std::span<uint8_t> TTavrixRecord::Buffer() const {
  if (cursor_ == nullptr || record_ == nullptr) return {};
  return {record_, cursor_->GetRecordSize()};
}

std::span<uint8_t> TTavrixRecord::OldBuffer() const {
  if (cursor_ == nullptr || old_record_ == nullptr) return {};
  return {old_record_, cursor_->GetRecordSize()};
}

void TTavrixRecord::Edit() {
  in_edit_ = true;
  modified_ = false;
}

bool TTavrixRecord::EndEdit() {
  const bool posted = in_edit_ && modified_;
  if (dataset_ && dataset_bound_) dataset_->Release();
  in_edit_ = false;
  modified_ = false;
  return posted;
}

TTavrixRecordDataSet& TTavrixRecord::DataSet() {
  TDataCursor& cursor = Cursor();
  if (!dataset_) {
    dataset_ = std::make_unique<TTavrixRecordDataSet>();
    // The callback captures this, so the record must stay at its address once the dataset exists.
    dataset_->OnRecordChanged = [this] { SetModified(); };
  }
  if (!dataset_bound_) {
    dataset_->Bind(cursor, record_number_, record_, old_record_, false);
    dataset_bound_ = true;
  }
  // Checked on every call, because the dataset may have been bound before Edit was called.
  if (in_edit_ && dataset_->State() != TDataSetState::dsEdit) dataset_->Edit();
  return *dataset_;
}

}  // namespace tavrix
