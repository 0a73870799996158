// A dataset over a plain vector of rows, for the dataset base's tests: every record is a row
// of native values (a has-value byte and the value per field; a BLOB field keeps an index
// into a store of texts), the bookmark is the row's id, and OnFilterRecord filters when
// Filtered is on. It counts fetches so tests can tell how often records were read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/base/dataset.h"

namespace tavrix::testing {

struct TColumn {
  std::string name;
  TFieldType type;
  int32_t size = 0;
  bool required = false;
};

class TVectorDataSet : public TDataSet {
 public:
  explicit TVectorDataSet(std::vector<TColumn> columns, TComponent* owner = nullptr);
  ~TVectorDataSet() override;

  // Appends rows while closed or open (values in column order; Null or Empty for none).
  void AddRow(const std::vector<TVariant>& values);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // A stored row's value, read without moving.
  TVariant RowValue(int row, std::string_view column);
  int Fetches() const { return fetches_; }
  void ResetFetches() { fetches_ = 0; }
  // The next `count` posts, edits or deletes fail with EDatabaseError "Post failed",
  // "Edit failed" or "Delete failed".
  void FailPosts(int count) { fail_posts_ = count; }
  void FailEdits(int count) { fail_edits_ = count; }
  void FailDeletes(int count) { fail_deletes_ = count; }
  // Enters set-key state on the dataset's own key buffer; Post keeps, Cancel restores it.
  void EditKey();
  // The key buffer's value of a field, read in set-key state.
  TVariant KeyValue(std::string_view column);

  void SetFiltered(bool on) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  bool Locate(std::string_view key_fields, const TVariant& key_values, TLocateOptions options) override;
  TVariant Lookup(std::string_view key_fields, const TVariant& key_values, std::string_view result_fields) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  bool IsIndexField(const TField& field) const override;
  int IndexFieldCount() const override { return 1; }

  // Builds every record buffer anew around the current record, as a change of index does.
  void RebuildRing() {
    UpdateCursorPos();
    ReallocateBuffers();
    Resync(rmExact | rmCenter);
  }
  // Told the name of each internal step as it runs ("InternalPost", ...).
  std::function<void(const std::string&)> Trace;
  // Zeroes the calculated fields of the current record's buffer.
  void ClearActiveCalcFields() { ClearCalcFields(ActiveBuffer()); }

  // The store of BLOB texts; the blob stream puts new values here.
  std::vector<std::string>& BlobStore() { return blobs_; }

 protected:
  bool IsCursorOpen() const override { return open_; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  void InternalFirst() override { position_ = -1; }
  void InternalLast() override { position_ = static_cast<int>(visible_.size()); }
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  int GetRecordCount() const override { return static_cast<int>(visible_.size()); }
  bool GetIsSequenced() const override { return true; }
  void SetRecNoValue(int recno) override;
  bool FindRecord(bool restart, bool go_forward) override;
  bool ReadRecordField(const TField& field, TRecordBuffer buffer, void* dest) const override;
  void WriteRecordField(const TField& field, TRecordBuffer buffer, const void* source) override;
  void PostKeyBuffer(bool commit) override;

 private:
  struct Row {
    uint32_t id;
    std::vector<uint8_t> data;
  };
  int32_t SlotSize(int field_no) const;
  uint32_t BookmarkId(const TBookmark& bookmark) const;
  int RowIndexOfId(uint32_t id) const;
  int VisibleIndexOfId(uint32_t id) const;
  void RebuildVisible();
  void StoreNewRow(TRecordBuffer buffer, TBookmarkFlag flag, const TBookmark& before);
  int FindRow(std::string_view key_fields, const TVariant& key_values, TLocateOptions options);

  std::vector<TColumn> columns_;
  std::vector<int32_t> offsets_;  // per field number, from 1
  int32_t record_size_ = 0;
  std::vector<Row> rows_;
  std::vector<int> visible_;  // row indexes in order
  std::vector<std::string> blobs_{std::string()};
  uint32_t next_id_ = 1;
  int position_ = -1;
  bool open_ = false;
  int fetches_ = 0;
  int fail_posts_ = 0;
  int fail_edits_ = 0;
  int fail_deletes_ = 0;
  std::vector<uint8_t> key_store_;
  TRecordBuffer key_buffer_ = nullptr;
  std::vector<uint8_t> saved_key_;
};

}  // namespace tavrix::testing
