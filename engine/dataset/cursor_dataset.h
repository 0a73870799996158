// TTavrixDataSet: the dataset over one engine cursor. The dataset base keeps the ring of
// record buffers, fields, states and events; this class fills the buffers from the cursor,
// moves the cursor, and carries editing down to it. Tables and queries supply the cursor
// (CreateEngineCursor).
//
// Record buffer: [record: the cursor's record size][calculated fields][record number u32,
// bookmark flag u8, 3 zero bytes][bookmark: the cursor's key size]. The bookmark is the
// record's key in the current index (its slot in natural order).
//
// Editing: Edit reads the record again asking for its lock (by the session's lock protocol:
// 10258 when another holds it, 8708 when it changed since it was read); Post modifies or
// appends through the cursor, which detects a record changed meanwhile (8708) and duplicate
// keys (9729); Cancel releases the lock. Failures are ETavrixEngineError and reach the
// dataset's error events.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/base_dataset.h"

namespace tavrix {

class TTavrixDataSet : public TTavrixBaseDataSet {
 public:
  explicit TTavrixDataSet(TComponent* owner = nullptr) : TTavrixBaseDataSet(owner) {}
  ~TTavrixDataSet() override;

  bool AutoDisplayLabels() const { return auto_display_labels_; }
  // Turning it on labels the fields with their engine descriptions; off changes no label.
  void SetAutoDisplayLabels(bool on);
  // A new record starts as a copy of the current one (its BLOBs copied too).
  bool CopyOnAppend() const { return copy_on_append_; }
  void SetCopyOnAppend(bool on) { copy_on_append_ = on; }
  // Records a remote cursor fetches at once; positive changed values only (no effect on
  // local cursors).
  int RemoteReadSize() const { return remote_read_size_; }
  void SetRemoteReadSize(int size) {
    if (size > 0) remote_read_size_ = size;
  }

  // Writes the table's dirty buffers when it is held exclusively outside a transaction, then
  // asks the system to flush its files.
  void FlushBuffers();
  bool BookmarkValid(const TBookmark& bookmark) override;
  // Nil bookmarks: both 0, only the first 1, only the second -1; else by the current index.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  // A data field written over a live result with computed columns reports every computed
  // field changed too: the cursor computed them again.
  void SetFieldData(TField& field, const void* source) override;
  // Records the dataset read from its cursor since it opened (each fetch counts one).
  int64_t RecordsRead() const { return records_read_; }

 protected:
  // The heir's open cursor, or nullptr ("Error creating table handle").
  virtual std::unique_ptr<TDataCursor> CreateEngineCursor() { return nullptr; }
  // Closes and frees the cursor.
  virtual void FreeEngineCursor();
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }
  // Run at open once the fields exist; tables choose their index here.
  virtual void ReapplyIndex() {}
  virtual void ApplyDisplayLabels();
  virtual void SetFieldOrigins();
  int GetCursorRecordCount() const;

  bool IsCursorOpen() const override { return Cursor() != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalRefresh() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  int GetRecordCount() const override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  void SetRecNoValue(int recno) override;
  bool GetIsSequenced() const override;
  bool GetCanModify() const override { return can_modify_; }
  std::string NotEditingText() const override { return "Table is not in edit or insert mode"; }
  void DoBeforeScroll() override;
  void DoOnNewRecord() override;

 private:
  std::span<uint8_t> RecordPart(TRecordBuffer buffer) const;
  // The open's steps once the cursor is there.
  void OpenOverCursor();
  // Ends the BLOB changes of an edit in the fields' eyes.
  void ClearBlobModified();
  void CancelCursorEdit();

  std::unique_ptr<TDataCursor> cursor_;
  bool auto_display_labels_ = false;
  bool copy_on_append_ = false;
  bool can_modify_ = false;
  int remote_read_size_ = 1;
  int64_t records_read_ = 0;
  // An edit began through the cursor and has not ended: its record lock is held.
  bool cursor_editing_ = false;
  // The record current when an insert began: what a copy-on-append copies.
  TBookmark copy_source_;
};

}  // namespace tavrix
