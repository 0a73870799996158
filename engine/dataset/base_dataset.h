// TTavrixBaseDataSet: the dataset base of every engine dataset. It holds the engine cursor
// (nullptr while closed), adds field definitions from the engine's, reads and writes data
// fields in the engine's record layout through the cursor, and hands out BLOB streams over
// the cursor's open BLOBs.
//
// TTavrixRecordDataSet: a one-record dataset laid over a record buffer the engine owns (the
// record a trigger sees). Its fields write straight into that buffer, so a before-trigger
// that changes a field changes what the engine goes on to write; posting stores nothing.
// One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/cursor/dataset_cursor.h"
#include "engine/dataset/base/dataset.h"
#include "engine/dataset/tavrix_defs.h"

namespace tavrix {

class TDataCursor;
class TDatasetCursor;
class TLocalDatasetCursor;
class TTavrixBlobStream;

class TTavrixBaseDataSet : public TDataSet {
 public:
  using TDataSet::TDataSet;
  ~TTavrixBaseDataSet() override;

  // The engine cursor while open, else nullptr.
  TDatasetCursor* DataCursor() const { return cursor_; }
  // The local engine cursor beneath while open; nullptr when closed or on a remote table.
  TDataCursor* Cursor() const;
  // A TTavrixBlobStream over the field's BLOB in the active buffer.
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  // The current index's key fields, as LoadIndexInfo read them.
  bool IsIndexField(const TField& field) const override;
  int IndexFieldCount() const override { return static_cast<int>(key_fields_.size()); }
  // The table field number of the i-th key field (65535 RecordID, 65534 RecordHash).
  int IndexFieldNumber(int index) const { return key_fields_.at(static_cast<size_t>(index)); }
  bool IndexCaseInsensitive() const { return key_case_insensitive_; }
  int KeyLength() const { return key_length_; }

 protected:
  // Adds a field definition from the engine's (a field of unknown type is skipped); AutoInc
  // fields are never required. `field_no` is the number the cursor knows the field by.
  virtual void AddFieldDefFromEngine(int field_no, const TEngineFieldAttributes& attributes);
  // Field definitions from `definitions` in field order, the hidden ones skipped.
  void AddEngineFieldDefs(bool by_number);
  void SetCursor(TDatasetCursor* cursor);
  // Whether field reads and writes use the table's definitions rather than the cursor's.
  virtual bool UsesTableFieldDefs() const { return false; }
  bool ReadRecordField(const TField& field, TRecordBuffer buffer, void* dest) const override;
  void WriteRecordField(const TField& field, TRecordBuffer buffer, const void* source) override;
  // Streams still open on this dataset forget it (before its cursor or fields go).
  void DetachBlobStreams();
  // Reads the cursor's current index (at most 128 key fields); cleared without a cursor.
  void LoadIndexInfo();

 private:
  friend class TTavrixBlobStream;
  // Where the cursor keeps a field read as its bytes alone: the short way of ReadRecordField.
  struct TFieldSpot {
    uint16_t Offset = 0;
    uint16_t Length = 0;
    enum : uint8_t { kNotAsked, kBytes, kThroughCursor } Kind = kNotAsked;
  };
  // The spot already asked under the current layout, else null.
  const TFieldSpot* AskedSpot(const TField& field) const {
    const size_t n = size_t(field.FieldNo());
    if (layout_stamp_ != nullptr && *layout_stamp_ == spots_stamp_ && n < spots_.size() &&
        spots_[n].Kind != TFieldSpot::kNotAsked)
      return &spots_[n];
    return nullptr;
  }
  const TFieldSpot& AskFieldSpot(const TField& field) const;
  // ReadRecordField's other reads: a spot not yet asked, bytes of another length, or through the
  // cursor (a call of its own, so that the number or date read keeps no frame).
  bool ReadAtSpot(const TField& field, TRecordBuffer buffer, void* dest) const;

  TDatasetCursor* cursor_ = nullptr;
  // By field number, valid while the cursor's layout stamp is `spots_stamp_`.
  const uint32_t* layout_stamp_ = nullptr;
  mutable uint32_t spots_stamp_ = 0;
  mutable std::vector<TFieldSpot> spots_;
  std::vector<TTavrixBlobStream*> streams_;
  std::vector<int> key_fields_;
  bool key_case_insensitive_ = false;
  int key_length_ = 0;
};

class TTavrixRecordDataSet : public TTavrixBaseDataSet {
 public:
  explicit TTavrixRecordDataSet(TComponent* owner = nullptr) : TTavrixBaseDataSet(owner) {}
  ~TTavrixRecordDataSet() override;

  // Lays the dataset over a record (`old_record` may be nullptr) and opens it.
  void Bind(TDataCursor& cursor, int32_t record_number, uint8_t* record, uint8_t* old_record,
            bool use_table_defs);
  // Leaves the engine's buffers: closes the dataset.
  void Unbind();
  // Ends an edit: posted when a field was written, else cancelled.
  void Release();
  bool GetActiveRecordBuffer(TRecordBuffer& buffer) const override;
  // Writes outside edit, insert and set-key states are ignored (as in an after-trigger).
  void SetFieldData(TField& field, const void* source) override;
  // Called after every field write that reached the record.
  std::function<void()> OnRecordChanged;

 protected:
  bool UsesTableFieldDefs() const override { return use_table_defs_; }
  bool IsCursorOpen() const override { return DataCursor() != nullptr && open_; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = 2; }
  void InternalGotoBookmark(const TBookmark&) override {}
  void InternalSetToRecord(TRecordBuffer) override {}
  void InternalInitRecord(TRecordBuffer) override {}
  void InternalPost() override {}
  void InternalDelete() override {}
  void InternalAddRecord(TRecordBuffer, bool) override {}
  int GetRecordCount() const override { return 1; }
  int GetRecNo() const override { return record_number_; }
  // The engine's buffer is the only buffer; the ring's record information is implied.
  TRecordBuffer AllocRecordBuffer() override { return record_; }
  void FreeRecordBuffer(TRecordBuffer& buffer) override { buffer = nullptr; }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer) const override { return TBookmarkFlag::bfCurrent; }
  void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
  void GetBookmarkData(TRecordBuffer, TBookmark& bookmark) const override { bookmark.clear(); }
  void SetBookmarkData(TRecordBuffer, const TBookmark&) override {}
  void ClearCalcFields(TRecordBuffer) override {}

 private:
  TDataCursor* table_cursor_ = nullptr;
  std::unique_ptr<TLocalDatasetCursor> bound_;
  bool use_table_defs_ = false;
  bool open_ = false;
  int32_t record_number_ = 0;
  uint8_t* record_ = nullptr;
  uint8_t* old_record_ = nullptr;
  int position_ = 0;
};

}  // namespace tavrix
