// TTavrixRecord: the record a trigger or trigger-error handler sees. It is bound, for each
// call, to the engine cursor that writes the record, the record's buffer and its record
// number (-1 before an insert), and it carries the edit state the trigger protocol needs:
// a before-trigger puts it in edit, the matching after-trigger or error hook ends the edit
// (posted when a handler changed the record, else cancelled). Handlers read and write the
// record's fields through DataSet(), the record as a one-record dataset (or through the
// cursor's field access on Buffer()).
//
// Made by the engine component once per cursor; used on the thread the engine calls from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tavrix {

class TDataCursor;
class TTavrixRecordDataSet;

class TTavrixRecord {
 public:
  TTavrixRecord();
  ~TTavrixRecord();
  TTavrixRecord(const TTavrixRecord&) = delete;
  TTavrixRecord& operator=(const TTavrixRecord&) = delete;

  // Binds the record to `cursor`, its buffer and the stored record it replaces (an update's
  // old record, whose BLOBs are open for reading in a before-trigger; the record itself for
  // a delete; nullptr for an insert). The edit state stays as it is.
  void Bind(TDataCursor& cursor, uint8_t* record, uint8_t* old_record, int32_t record_number);
  bool Bound() const { return cursor_ != nullptr; }
  TDataCursor& Cursor() const;
  const std::string& TableName() const;
  int32_t RecordNumber() const { return record_number_; }
  // The record's bytes (the cursor's record size); empty while unbound.
  std::span<uint8_t> Buffer() const;
  // The stored record's bytes; empty for an insert.
  std::span<uint8_t> OldBuffer() const;

  bool InEdit() const { return in_edit_; }
  void Edit();
  bool Modified() const { return modified_; }
  // A handler that changed the record's bytes says so, so that ending the edit posts it.
  void SetModified() { modified_ = in_edit_; }
  // Ends an edit: posted when modified, else cancelled; returns whether it was posted.
  bool EndEdit();
  // The bound record as a dataset of one record, in edit while the record is; a field it
  // writes marks the record modified. Unbound: a logic error.
  TTavrixRecordDataSet& DataSet();

 private:
  TDataCursor* cursor_ = nullptr;
  uint8_t* record_ = nullptr;
  uint8_t* old_record_ = nullptr;
  int32_t record_number_ = -1;
  bool in_edit_ = false;
  bool modified_ = false;
  std::unique_ptr<TTavrixRecordDataSet> dataset_;
  bool dataset_bound_ = false;
};

}  // namespace tavrix
