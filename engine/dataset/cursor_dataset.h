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

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/dataset_cursor.h"
#include "engine/dataset/base/streams.h"
#include "engine/dataset/base/string_list.h"
#include "engine/dataset/base_dataset.h"
#include "engine/dataset/dataset_events.h"
#include "engine/dataset/update_object.h"
#include "engine/lib/engine_error.h"

namespace tavrix {

class TTavrixRecord;
class TRemoteCursor;

// Raises an import's error again with the line of the file it met added to its message (a
// local import's, or one a server reported); any other error as it stands. Called while
// `error` is being handled.
[[noreturn]] void RaiseWithImportLine(const ETavrixEngineError& error);

// How ImportTable and ExportTable read and write delimited text.
struct TTextTransferOptions {
  char Delimiter = ',';
  // Import: the file's first line names the fields; export: a names line is written.
  bool Headers = false;
  // The fields in column order (nullptr: all of them, in field order). Import leaves a column
  // whose name the table lacks unread; export refuses one (engine error 9985) before it writes
  // anything. At most 1024 names.
  const TStringList* Fields = nullptr;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:nn:ss.zzz";
  char DecSeparator = '.';
};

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
    if (size <= 0) return;
    remote_read_size_ = size;
    if (cursor_) cursor_->SetReadSize(size);
  }
  // Block reading sets the remote read size as well.
  void SetBlockReadSize(int size) override {
    TTavrixBaseDataSet::SetBlockReadSize(size);
    SetRemoteReadSize(size);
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

  // ---- File and stream transfer, operation events, update support (cursor_dataset_transfer.cpp) ----
  // The engine reports progress, steps and log lines only to assigned events.
  TProgressEvent OnCopyProgress, OnOptimizeProgress, OnAlterProgress, OnIndexProgress;
  TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  // Without it, an alter that would lose data stops with an error and changes nothing.
  TDataLostEvent OnDataLost;

  // Appends the records of a delimited text file (Windows-1254, CR LF line ends); the number
  // appended. Outside a transaction of the caller's the import is one transaction of its own:
  // a failure leaves none of the file's records, and the error (11309) names the line. Inside
  // the caller's transaction the records so far stay in it for the caller to roll back.
  // Here on the open cursor; tables also work while closed.
  virtual uint32_t ImportTable(const std::string& file_name, const TTextTransferOptions& options = {});
  // Writes the records the dataset's cursor sees into a new file (an existing one is
  // replaced); the number written.
  virtual uint32_t ExportTable(const std::string& file_name, const TTextTransferOptions& options = {});
  // Adds the records of a table stream: all of `stream` from position 0, whatever its
  // position. Like an import, all or nothing outside a transaction of the caller's.
  virtual void LoadFromStream(TStream& stream);
  // Replaces the contents of `stream` with the table stream of the records.
  virtual void SaveToStream(TStream& stream);

  using TUpdateRecordEvent = std::function<void(TDataSet& dataset, TUpdateKind kind, TUpdateAction& action)>;
  using TCachedUpdateErrorEvent = std::function<void(TTavrixDataSet&, TTavrixRecord* current, const std::exception& e,
                                                     TUpdateKind kind, TUpdateAction& action)>;
  TUpdateRecordEvent OnUpdateRecord;
  TCachedUpdateErrorEvent OnCachedUpdateError;
  TTavrixDataSetUpdateObject* UpdateObject() const { return update_object_; }
  // One object serves one dataset: taking it from another leaves that one without.
  void SetUpdateObject(TTavrixDataSetUpdateObject* object);

  // ---- provider answers ----
  bool PSIsSQLSupported() const { return true; }
  // The cursor reads the table afresh.
  void PSReset();
  // Without OnUpdateRecord false; with it, whether the handler answered uaApplied (it starts
  // at uaFail) for the record of `delta`.
  bool PSUpdateRecord(TUpdateKind kind, TDataSet& delta);
  // The update error of `error`: an engine error keeps its code, with `previous`'s code as the
  // previous one (0 without).
  static EUpdateError PSGetUpdateException(const std::exception& error, const EUpdateError* previous);

  // ---- Index keys and ranges (cursor_dataset_keys.cpp). Key buffers: 8-byte header
  // (modified flag, u32 key field count) and one record; kinds below.
  enum TKeyKind : int { kkLookup, kkRangeStart, kkRangeEnd, kkAppliedStart, kkAppliedEnd, kkSaved };
  static constexpr int kKeyKinds = 6;
  // The i-th key field of the current index ("Field index out of range", "Cannot access
  // index field '%s'").
  TField& GetIndexField(int index) const;
  // The name of a key field number: "RecordID" (65535), "RecordHash" (65534) or the table's.
  static std::string KeyFieldName(const TDatasetCursor& cursor, uint16_t number);
  void SetIndexField(int index, const TVariant& value) { GetIndexField(index).SetValue(value); }
  // Puts the dataset in set-key state on the buffer of `kind` (cleared first with `clear`).
  void SetKeyBuffer(TKeyKind kind, bool clear);
  // Sets the cursor's range from the range buffers; false when it is already in force.
  bool ApplyRange();
  // Removes the cursor's range; false when there was none.
  bool CancelRange();
  // The range start and end both become the values of `fields` on the first key fields.
  void SetLinkRange(const std::vector<TField*>& fields);
  // Makes the named index current (empty: the primary), dropping the range.
  void SwitchToIndex(const std::string& index_name);
  // Put the filters and range aside (both stay off the cursor until restored), clear them,
  // and bring them back; Clear and Restore answer whether the range changed.
  virtual void SaveFilterAndRange();
  bool ClearFilterAndRange();
  virtual bool RestoreFilterAndRange();
  // Times the cursor's range was set through ApplyRange since the dataset opened.
  int RangeApplications() const { return range_applications_; }

  // ---- Filters, find, locate and lookup (cursor_dataset_filters.cpp): the filter text and
  // the filter event are filters of the cursor.
  void SetFiltered(bool on) override;
  void SetFilterOptions(TFilterOptions options) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  bool Locate(std::string_view key_fields, const TVariant& key_values, TLocateOptions options) override;
  TVariant Lookup(std::string_view key_fields, const TVariant& key_values, std::string_view result_fields) override;
  // Milliseconds the cursor spent activating the filters last.
  double FilterActivationTime() const { return filter_activation_ms_; }

 protected:
  // The transfers over `cursor` (the dataset's own or a table's temporary one). An open
  // dataset must be in browse mode and is put back on its cursor's position afterwards.
  uint32_t ImportFromFile(TDataCursor& cursor, const std::string& file_name, const TTextTransferOptions& options);
  uint32_t ExportToFile(TDataCursor& cursor, const std::string& file_name, const TTextTransferOptions& options);
  // Table streams of `mode` (0 values, 1 with record headers, 2 every slot; the datasets'
  // own transfers use 0).
  void LoadCursorFromStream(TDataCursor& cursor, TStream& stream, uint8_t mode = 0);
  void SaveCursorToStream(TDataCursor& cursor, TStream& stream, uint8_t mode = 0);
  // The same on a server cursor of the table: the text file is one of the server's (in its
  // database folder or transfer folder), the stream travels in the messages.
  // A load or an import runs in a transaction of `Directory` over `Table` unless one runs or
  // the table is read-only; without a directory (a statement's result) the server runs it as
  // one.
  struct TServerTable {
    TRemoteCursor& Cursor;
    TDataDirectory* Directory = nullptr;
    std::string Table;
    bool ReadOnly = false;
  };
  uint32_t ImportOnServer(const TServerTable& table, const std::string& file_name, const TTextTransferOptions& options);
  uint32_t ExportOnServer(const TServerTable& table, const std::string& file_name, const TTextTransferOptions& options);
  void LoadServerStream(const TServerTable& table, TStream& stream);
  void SaveServerStream(const TServerTable& table, TStream& stream);
  // The heir's open cursor, or nullptr ("Error creating table handle").
  virtual std::unique_ptr<TDatasetCursor> CreateEngineCursor() { return nullptr; }
  // Closes and frees the cursor; one the dataset does not own is only let go.
  virtual void FreeEngineCursor();
  // False when CreateEngineCursor hands out a cursor that another object (a query's
  // statement) owns, closes and frees.
  virtual bool OwnsEngineCursor() const { return true; }
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }
  // Run at open once the fields exist; tables choose their index here.
  virtual void ReapplyIndex() {}
  virtual void ApplyDisplayLabels();
  virtual void SetFieldOrigins();
  int GetCursorRecordCount() const;

  bool IsCursorOpen() const override { return DataCursor() != nullptr; }
  // A freed update object is forgotten.
  void Notification(TComponent* component, TOperation operation) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  // A fill of several buffers reads the records it lacks at once (the read size, when larger).
  int GetNextRecords() override;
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
  void PostKeyBuffer(bool commit) override;
  bool FindRecord(bool restart, bool go_forward) override;
  void SetFilterText(std::string_view text) override;

 private:
  // Key buffers and filters at open and close.
  void AllocateKeyBuffers();
  void FreeKeyBuffers();
  void InitKeyBuffer(std::vector<uint8_t>& buffer);
  TRecordBuffer KeyRecord(int kind) { return key_buffers_[size_t(kind)].data() + kKeyHeaderSize; }
  void ActivateFilters();
  void DeactivateFilters();
  void SetFindFiltering(bool on);
  void ChangeFilter(std::string_view text, TFilterOptions options);
  using TFilterHandle = TDatasetCursor::TFilterHandle;
  void ReplaceFilter(TFilterHandle& slot, TFilterHandle filter);
  TFilterHandle MakeExpressionFilter(const std::string& text, TFilterOptions options);
  TFilterHandle MakeCallbackFilter();
  static bool FilterRecordCallback(void* owner, std::span<const uint8_t> record);
  bool LocateRecord(std::string_view key_fields, const TVariant& key_values, TLocateOptions options);

  std::span<uint8_t> RecordPart(TRecordBuffer buffer) const;
  // After a transfer moved the cursor: back on the active record, the view read again with
  // `resync`; a failure here leaves it for the next move.
  void ReturnToCursor(bool resync);
  // Runs an import's `work`, then puts the view back; an import error names its file's line.
  void RunImport(const std::function<void()>& work);
  // The open's steps once the cursor is there.
  void OpenOverCursor();
  // Ends the BLOB changes of an edit in the fields' eyes.
  void ClearBlobModified();
  // After a post or an add with values: the record's BLOBs freed, the fields' changes ended.
  void EndCursorWrite(TRecordBuffer buffer);
  void CancelCursorEdit();

  std::unique_ptr<TDatasetCursor> cursor_;
  TTavrixDataSetUpdateObject* update_object_ = nullptr;
  bool auto_display_labels_ = false;
  bool copy_on_append_ = false;
  bool can_modify_ = false;
  int remote_read_size_ = 1;
  int64_t records_read_ = 0;
  // An edit began through the cursor and has not ended: its record lock is held.
  bool cursor_editing_ = false;
  // The record current when an insert began: what a copy-on-append copies.
  TBookmark copy_source_;

  static constexpr int kKeyHeaderSize = 8;
  // The six key buffers, then their saved copies.
  std::array<std::vector<uint8_t>, 2 * kKeyKinds> key_buffers_;
  int current_key_kind_ = -1;
  int range_applications_ = 0;
  TFilterHandle expression_filter_ = 0;
  TFilterHandle callback_filter_ = 0;
  bool find_filtering_ = false;
  double filter_activation_ms_ = 0;
  struct TSavedFilters {
    bool filtered = false, find_filtering = false;
    std::string text;
    TFilterOptions options = 0;
    TFilterHandle expression = 0;
    TFilterHandle callback = 0;
    double activation_ms = 0;
    TFilterRecordEvent on_filter_record;
  } saved_filters_;
};

}  // namespace tavrix
