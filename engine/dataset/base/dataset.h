// TDataSet: the abstract dataset that every dataset of the suite derives from. It keeps the
// ring of record buffers that controls show, the dataset state, the fields and their
// definitions, and the events, and it runs navigation, editing and posting in a fixed order;
// an heir supplies the records (GetRecord and the Internal... steps) and the field values of
// its own record layout (ReadRecordField, WriteRecordField).
//
// Record buffers. The ring holds BufferCount buffers (the most any attached data link asks
// for, at least 1) plus one spare that fetches land in. RecordCount of the ring is how many
// hold records; ActiveRecord is the index of the current one. A buffer is laid out as
//   [record part: RecordSize bytes, the heir's]
//   [calculated fields: per calculated or lookup field a has-value byte and the value]
//   [record information: uint32 record number, uint8 bookmark flag, 3 bytes zero]
//   [bookmark: BookmarkSize bytes]
// Heirs set RecordSize and BookmarkSize when they open (SetRecordLayout); one with another
// layout overrides the buffer routines.
//
// Field access is routed by state to one buffer (GetActiveRecordBuffer): browse, block read,
// edit, insert and new value read the active buffer; calc fields the calculation buffer;
// filter the record being filtered; old value the old record buffer (the heir fills it when
// editing begins); set key the current key buffer; other states have none.
//
// BOF and EOF: both are true on an empty dataset. First sets BOF, Last sets EOF; a move that
// reaches no further record sets the flag of its direction and leaves the current record
// where it was; any move away from an end clears that end's flag.
//
// Events run in the class library's order:
//   Edit:   BeforeEdit, InternalEdit (OnEditError), state edit, AfterEdit
//   Insert: BeforeInsert, BeforeScroll, InternalInsert, state insert, OnNewRecord, AfterInsert,
//           AfterScroll (Append the same)
//   Post:   BeforePost, required-field check and InternalPost (OnPostError), state browse,
//           AfterPost
//   Cancel: BeforeCancel, (BeforeScroll of an insert), InternalCancel, state browse,
//           AfterCancel, (AfterScroll)
//   Delete: BeforeDelete, BeforeScroll, InternalDelete (OnDeleteError), AfterDelete,
//           AfterScroll
// An error event answers fail (the error passes on), abort (a silent EAbort) or retry.
//
// Heirs call CloseOnDestroy in their own destructors (the base cannot reach their steps from
// its own). One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dataset/base/component.h"
#include "engine/dataset/base/dataset_types.h"
#include "engine/dataset/base/field.h"
#include "engine/dataset/base/field_defs.h"
#include "engine/dataset/base/variant.h"

namespace tavrix {

class TDataSource;
class TDataLink;
class TStream;
class TCustomConnection;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, const std::exception& error, TDataAction& action)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  // --- Opening and state
  bool Active() const { return state_ != TDataSetState::dsInactive && state_ != TDataSetState::dsOpening; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  // A field of the current record was written since editing began.
  bool Modified() const { return modified_; }
  bool IsEmpty() const { return active_record_count_ == 0; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool CanModify() const { return GetCanModify(); }
  // "Cannot perform this operation on a closed dataset" unless open.
  void CheckActive() const;
  // "Cannot perform this operation on an open dataset" while open.
  void CheckInactive() const;

  // --- Fields
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  TFieldDefs& FieldDefs() { return field_defs_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(std::string_view name) const { return fields_.FindField(name); }
  TField& FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
  // The values of fields named by a ";" list: one value, or an array for several.
  TVariant FieldValues(std::string_view names) const;
  void SetFieldValues(std::string_view names, const TVariant& values);
  // The fields named by a ";" list; "Field '%s' not found" for a missing one.
  std::vector<TField*> GetFieldList(std::string_view names) const;
  // The names of the fields, in order.
  std::vector<std::string> GetFieldNames() const;
  // Fields made from the definitions at open (none were declared).
  bool DefaultFields() const { return default_fields_; }
  // Reads the field definitions when they are out of date.
  void UpdateFieldDefs();
  // Refreshes index definitions; heirs with indexes override.
  virtual void UpdateIndexDefs() {}
  // Whether `field` belongs to the current index; heirs with indexes override.
  virtual bool IsIndexField(const TField& field) const;
  // Number of key fields of the current index (0: none; set-key state then takes any field).
  virtual int IndexFieldCount() const { return 0; }
  int CalcFieldsSize() const { return calc_fields_size_; }
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool on) { auto_calc_fields_ = on; }

  // --- Navigation
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves by up to `distance` records; returns how far it moved (negative backwards).
  int MoveBy(int distance);
  // 1-based number of the current record, 0 when unknown; heirs decide.
  int RecNo() const { return GetRecNo(); }
  void SetRecNo(int recno) { SetRecNoValue(recno); }
  int RecordCount() const { return GetRecordCount(); }
  // Whether RecNo and RecordCount are meaningful.
  bool IsSequenced() const { return GetIsSequenced(); }
  void Refresh();
  // Refills the ring around the record the cursor stands on: rmExact insists that record
  // still exists ("Record not found"); rmCenter puts it in the middle of the ring, else it
  // keeps its place.
  void Resync(TResyncModes modes);

  // --- Editing
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // A new record with these values (Empty leaves a field's default, Null clears it), posted.
  void InsertRecord(const std::vector<TVariant>& values);
  void AppendRecord(const std::vector<TVariant>& values);
  // Writes the values in field order into the current record, putting it in edit first.
  void SetFields(const std::vector<TVariant>& values);
  void ClearFields();
  // Posts a modified edit, cancels an unmodified one, posts a key edit; requires open.
  void CheckBrowseMode();
  // Asks the controls to write their pending edits ("Dataset not in edit or insert mode"
  // outside editing).
  void UpdateRecord();

  // --- Bookmarks
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkAvailable() const;
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1 in the dataset's order; an empty bookmark sorts after any other.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // --- Searching and filtering (the base only forwards; heirs search and filter)
  bool FindFirst();
  bool FindLast();
  bool FindNext();
  bool FindPrior();
  bool Found() const { return found_; }
  virtual bool Locate(std::string_view key_fields, const TVariant& key_values, TLocateOptions options);
  virtual TVariant Lookup(std::string_view key_fields, const TVariant& key_values, std::string_view result_fields);
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(std::string_view text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool on) { filtered_ = on; }
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions options) { filter_options_ = options; }
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) { on_filter_record_ = std::move(handler); }

  // --- Block reading: while BlockReadSize is above 0 the dataset is in block-read state,
  // moves send no scroll events and heirs may fetch ahead.
  int BlockReadSize() const { return block_read_size_; }
  virtual void SetBlockReadSize(int size);

  // --- Controls and data events
  void DisableControls();
  // Ends one DisableControls; the last one sends one state event (when the state changed
  // meanwhile) and one data-set change.
  void EnableControls();
  // Ends one DisableControls after moves that were undone (the same record current again,
  // the state unchanged), as a grid reading rows off screen does: the last one tells the
  // controls nothing, so that reading is no change to them.
  void EnableControlsUnchanged();
  bool ControlsDisabled() const { return disable_count_ > 0; }
  // Tells the data sources, or notes it for EnableControls while controls are disabled.
  void DataEvent(TDataEvent event, intptr_t info = 0) {
    // No source to tell and nothing of the dataset's own to do (a scroll without controls).
    if (disable_count_ == 0 && data_sources_.empty() && event != TDataEvent::deFieldChange &&
        event != TDataEvent::dePropertyChange)
      return;
    HandleDataEvent(event, info);
  }
  // The cursor was moved behind the ring's back; the next step repositions it.
  void CursorPosChanged() { current_record_ = -1; }
  // Puts the cursor on the active record.
  void UpdateCursorPos();
  // The master data source, for datasets linked to one (circular-link checks).
  virtual TDataSource* DataSource() const { return nullptr; }
  // Whether this dataset is `source`'s dataset or, through masters, linked to it.
  bool IsLinkedTo(const TDataSource* source) const;
  // How many master links IsLinkedTo follows at most.
  static constexpr int kMaxLinkHops = 256;
  // The connection this dataset is registered with (nullptr when none).
  TCustomConnection* Connection() const { return connection_; }

  // --- BLOBs: a stream over `field`'s value in the active buffer.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // --- Ring access for data links and heirs
  int BufferCount() const { return buffer_count_; }
  int ActiveRecord() const { return active_record_; }
  int BufferRecordCount() const { return active_record_count_; }
  TRecordBuffer ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(active_record_)];
  }
  TRecordBuffer BufferAt(int index) const { return buffers_.at(static_cast<size_t>(index)); }
  // The state's buffer (see the header); false when the state has none. An override gives
  // the active buffer while browsing: GetFieldData reads a data field there without asking.
  virtual bool GetActiveRecordBuffer(TRecordBuffer& buffer) const;

  // --- Events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // --- Field data, called by TField
  // Reads `field`'s native value from the state's buffer into `dest` (nullptr: only whether
  // it has one); false for Null or when the state has no buffer.
  virtual bool GetFieldData(const TField& field, void* dest) const;
  // Writes `field`'s native value (nullptr: Null) into the state's buffer, with the state,
  // index and read-only checks, validation and the change event.
  virtual void SetFieldData(TField& field, const void* source);
  // A field's value in a temporary state (old, new or current value).
  TVariant GetStateFieldValue(TDataSetState state, const TField& field) const;
  void SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value);

 protected:
  // --- Heir protocol: records
  virtual bool IsCursorOpen() const = 0;
  // Opens the heir's cursor; it calls InitFieldDefs, CreateFields (when DefaultFields),
  // BindFields(true) and SetRecordLayout.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  // A property the data depends on changed; heirs with definitions of their own mark them out
  // of date (the field definitions already are).
  virtual void PropertyChanged() {}
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Puts the cursor on the record of `buffer` (its bookmark by default).
  virtual void InternalSetToRecord(TRecordBuffer buffer);
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalRefresh() {}
  virtual void InternalHandleException() { HandleException(this); }
  // Clears a buffer's record part for a new record (zeros by default).
  virtual void InternalInitRecord(TRecordBuffer buffer);
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // Stores the active buffer: a modification in edit state, a new record in insert state.
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  // Stores `buffer` as a new record (InsertRecord, AppendRecord); InternalPost by default.
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  virtual int GetRecordCount() const { return -1; }
  // Reads the active record afresh into `buffer`; false when there is none (the base).
  virtual bool GetCurrentRecord(TRecordBuffer buffer);
  virtual int GetRecNo() const;
  virtual void SetRecNoValue(int recno);
  virtual bool GetIsSequenced() const { return false; }
  virtual bool GetCanModify() const { return true; }
  virtual bool FindRecord(bool restart, bool go_forward);
  // Heirs' read of a data field from their record part; false for Null.
  virtual bool ReadRecordField(const TField& field, TRecordBuffer buffer, void* dest) const;
  // Heirs' write of a data field into their record part (nullptr: Null).
  virtual void WriteRecordField(const TField& field, TRecordBuffer buffer, const void* source);
  // Leaves set-key state after Post (`commit`) or Cancel; the base returns to browse.
  virtual void PostKeyBuffer(bool commit);
  // The message when a field is written outside the writing states.
  virtual std::string NotEditingText() const { return "Dataset not in edit or insert mode"; }

  // --- Heir protocol: buffers
  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer& buffer);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag);
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const;
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark);
  // Zeroes the calculated-fields part of `buffer`.
  virtual void ClearCalcFields(TRecordBuffer buffer);
  virtual void SetFilterText(std::string_view text) { filter_text_ = std::string(text); }

  // Closes without the close events, as a dataset that is going away; heirs' destructors
  // call it first.
  void CloseOnDestroy() {
    MarkDestroying();
    SetActive(false);
  }
  // An Active stored while loading takes effect here; at design time a failure goes to the
  // exception hook instead of out.
  void Loaded() override;

  // --- Helpers for heirs
  void SetRecordLayout(int32_t record_size, int32_t bookmark_size);
  int32_t RecordSize() const { return record_size_; }
  int32_t BookmarkSize() const { return bookmark_size_; }
  // The bookmark part of `buffer` (BookmarkSize bytes), for a heir that writes it in place.
  std::span<uint8_t> BookmarkArea(TRecordBuffer buffer) const {
    return {buffer + record_size_ + calc_fields_size_ + kRecordInfoSize, size_t(bookmark_size_)};
  }
  int32_t RecordBufferSize() const { return record_size_ + calc_fields_size_ + kRecordInfoSize + bookmark_size_; }
  uint32_t RecordNumberOf(TRecordBuffer buffer) const;
  void SetRecordNumberOf(TRecordBuffer buffer, uint32_t recno);
  // Fills the field definitions (InternalInitFieldDefs) and marks them up to date.
  void InitFieldDefs();
  // Makes a default field per visible field definition.
  void CreateFields();
  // Binds (or unbinds) fields: field numbers from the definitions, calculated-field offsets
  // and the size of the calculated-fields part.
  void BindFields(bool binding);
  void DestroyFields();
  // A new field object for a definition; heirs may choose other classes.
  virtual TField* CreateFieldFromDef(const TFieldDef& def);
  // Computes the calculated and lookup fields of a fetched record (once per fetch).
  void GetCalcFields(TRecordBuffer buffer);
  void CalculateFields(TRecordBuffer buffer);
  // The values of the fields named by a ";" list (one value, or an array) of a record that is
  // not in the ring, with its calculated fields computed first: what Lookup returns.
  TVariant CalculatedValues(TRecordBuffer buffer, std::string_view fields);
  // Runs OnFilterRecord for `candidate` in a temporary filter state; an exception in the
  // handler goes to the exception hook and leaves the answer as it was.
  bool RunFilterRecord(TRecordBuffer candidate);
  // A temporary state for field access; no events reach controls while it holds.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  // Holds a temporary state for a scope and, for the calc-fields, filter and set-key states,
  // points that state's buffer at `buffer`; both come back when the scope ends.
  class TTempState {
   public:
    TTempState(TDataSet& dataset, TDataSetState state, TRecordBuffer buffer = nullptr);
    ~TTempState();
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

   private:
    TDataSet& dataset_;
    TDataSetState saved_state_;
    TRecordBuffer* slot_ = nullptr;
    TRecordBuffer saved_buffer_ = nullptr;
  };
  void SetState(TDataSetState state);
  void SetModified(bool on) { modified_ = on; }
  void SetFound(bool found) { found_ = found; }
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  TRecordBuffer TempBuffer() const { return temp_buffer_; }
  TRecordBuffer OldRecordBuffer() const { return old_buffer_; }
  // The key buffer that set-key state edits (heirs with keys set it before entering it).
  void SetCurrentKeyBuffer(TRecordBuffer buffer) { key_buffer_ = buffer; }
  void ClearBuffers();
  // Frees and allocates every record buffer again with the same count (after the record
  // layout changed, such as the bookmark size with another index); the ring is then empty
  // and the caller resynchronises.
  void ReallocateBuffers();
  // Fill the ring forward or backward from the cursor while it has room; heirs may wrap them
  // (to fetch ahead). They return the records added.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  // The events as the dataset raises them; heirs may add steps around them.
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  // Raises the dataset's own errors with its name in front.
  [[noreturn]] void Error(std::string_view message) const { DatabaseError(message, this); }

  static constexpr int32_t kRecordInfoSize = 8;

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TCustomConnection;

  // DataEvent's work where there is any.
  void HandleDataEvent(TDataEvent event, intptr_t info);
  // GetFieldData of a field in any other state or kind than a data field while browsing.
  bool GetStateFieldData(const TField& field, void* dest) const;

  void Fire(const TDataSetNotifyEvent& handler) {
    if (handler) handler(*this);
  }
  void CloseCursor();
  void DoInternalOpen();
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void AllocateRing(int count);
  void FreeRing();
  void MoveBuffer(int from, int to);
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  void BeginInsertAppend();
  void EndInsertAppend();
  void PrepareInsertBuffer();
  void PrepareAppendBuffer();
  void InitRecord(TRecordBuffer buffer);
  void CheckRequiredFields();
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& error_event);
  void CheckCanModify() const;
  void AddRecordWithValues(const std::vector<TVariant>& values, bool append);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void AddField(TField* field);
  void RemoveField(TField* field);

  TDataSetState state_ = TDataSetState::dsInactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool default_fields_ = false;
  bool internal_open_complete_ = false;
  bool auto_calc_fields_ = true;
  bool has_calc_fields_ = false;
  bool loaded_active_ = false;

  TFields fields_;
  TFieldDefs field_defs_;
  std::vector<std::unique_ptr<TField>> default_field_objects_;

  int32_t record_size_ = 0;
  int32_t bookmark_size_ = 0;
  int32_t calc_fields_size_ = 0;

  // The ring: buffer_count_ buffers plus the spare at index buffer_count_.
  std::vector<TRecordBuffer> buffers_;
  int buffer_count_ = 0;
  int active_record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  TRecordBuffer calc_buffer_ = nullptr;
  TRecordBuffer temp_buffer_ = nullptr;
  TRecordBuffer old_buffer_ = nullptr;
  TRecordBuffer key_buffer_ = nullptr;
  TRecordBuffer filter_buffer_ = nullptr;

  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_ = 0;
  TFilterRecordEvent on_filter_record_;
  int block_read_size_ = 0;

  int disable_count_ = 0;
  TDataSetState disable_state_ = TDataSetState::dsInactive;
  TDataEvent enable_event_ = TDataEvent::deDataSetChange;

  std::vector<TDataSource*> data_sources_;
  TCustomConnection* connection_ = nullptr;
};

}  // namespace tavrix
