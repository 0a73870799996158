// TDataCursor: life, names, open and close, field definition copies, change detection,
// callbacks.
#include "engine/cursor/data_cursor.h"

#include <algorithm>
#include <exception>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/closed_table_header.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/first_failure.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Binds a cursor to one table at a time. Opening takes the table from the directory, attaches its
// files to the storage base, copies the field definitions, and then selects an order and a
// position; closing undoes this and raises the first kept failure only once the cursor is closed.
// In between, a saved set of change counters is compared with the table's, and a difference makes
// the cursor recalculate its range and filters before it finds its position again. The read lock
// is tracked by one flag per cursor, so taking and releasing it may be repeated. Header values
// come from the table while it is held, otherwise from the closed table's header.
constexpr int32_t kRecordBufferCount = 4;
constexpr int32_t kMaxOriginLength = 100;

// What the tables' caches ask of the cursor that reads through them.
class TCursorCacheLink final : public TTableCursorLink {
 public:
  bool ReadLockTableOnly(TDataCursor* cursor) override { return cursor->ReadLockTableOnly(); }
  int32_t CollectReadAhead(TDataCursor* cursor, const TBufferedFile& file, uint8_t direction,
                           int32_t maximum) override {
    // Only the data file needs a direction; a request for another file is answered with the BLOB
    // block count.
    if (dynamic_cast<const TDataFile*>(&file) != nullptr) return cursor->CollectReadAhead(maximum, direction);
    return int32_t(cursor->BlobReadAheadCount(uint32_t(maximum)));
  }
};

// It holds no state and each call names its cursor, so one object serves all cursors; static
// storage keeps the installed pointer valid after a cursor is gone.
TCursorCacheLink cache_link;

std::string CursorName(std::string_view text, const TDataEngine& engine) {
  return StrLeft(TableNameFromPath(text, engine.TableDataExtension), kMaxCursorTableName);
}

}  // namespace

// The base receives the pointer while this object is still being built, which works because it
// only stores it.
TDataCursor::TDataCursor(TDataDirectory& directory, bool /*result_cursor*/)
    : TCursorStorage(this), directory_(directory) {
  SetTableCursorLink(&cache_link);
  directory_.AddCursor(this);
  stop_words_.SetSorted(true);
  stop_words_.SetDuplicates(TDuplicates::dupIgnore);
}

// Close needs the directory to give the table back, so the cursor leaves the directory's list only
// afterwards, and the directory must outlive the cursor.
TDataCursor::~TDataCursor() {
  try {
    Close(true);
  } catch (...) {
    // A destructor cannot report; Close has released the table before passing an error.
  }
  directory_.RemoveCursor(this);
}

TDataSession& TDataCursor::GetSession() const { return directory_.Session(); }
TDataEngine& TDataCursor::Engine() const { return directory_.Engine(); }

// The comparison uses the shortened name, so setting the same table through another path form
// keeps the full-text parameters already loaded.
void TDataCursor::SetTableName(std::string_view text) {
  CheckTableClosed();
  const std::string name = CursorName(text, Engine());
  if (name == table_name_) return;
  table_name_ = name;
  // Another table has its own full-text parameters; ones set and not yet written stay.
  if (!text_params_changed_) text_params_loaded_ = false;
}

void TDataCursor::SetDisplayName(std::string_view text) { display_name_ = CursorName(text, Engine()); }

uint32_t TDataCursor::GetLocaleID() const { return open_ ? locale_id_ : GetTableLocaleID(); }

// ---- open and close ----

void TDataCursor::Open(bool /*already_opened_by_server*/) {
  if (open_) return;
  fields_.clear();
  // The stamp moves whenever the field list or its offsets change, so anything derived from the
  // old layout can be recognised as stale.
  ++field_layout_stamp_;
  SetCurrentIndex(kNoIndexSelected);
  TDataTable* table = directory_.OpenTable(table_name_, display_name_, Exclusive, ResultTable, InStatement,
                                           CommitAllowed, PrivateOpen, !(VerifyOpen || FieldsByNumber));
  table_ = table;
  // Set before the try block because Close returns at once on a cursor that is not open; otherwise
  // the cleanup below would do nothing and the table would stay held.
  open_ = true;
  try {
    CopyReadOnlyFlags();
    AttachTable(*table);
    locale_id_ = table->GetLocaleID();
    index_description_.SetLocaleID(locale_id_);
    Engine().GetLocaleSortOrder(locale_id_, sort_order_);
    // Saved before the definitions and counts are read, so a change arriving during the rest of
    // the open still shows as a difference later.
    SaveChangeCounters();
    CopyTableFieldDefinitions();
    for (int32_t i = 0; i < kRecordBufferCount; ++i) record_buffers_.push_back(CreateRecordBuffer());
    page_buffer_ = CreatePageBuffer();
    page_copy_held_ = false;
    leaf_copy_pending_ = false;
    ResetPositionState();
    current_entry_ = 1;
    current_ordinal_ = 1;
    range_first_ = 1;
    // The range starts as the whole table: 250 records give 1 to 250, an empty table gives 1 to 0.
    range_last_ = GetTableRecordCount();
    // A recreated index file holds no keys yet; its primary descriptor is still empty until
    // the first cursor has built the default indexes.
    if (table->IndexRecreated() && table->GetIndexDefinition(0).KeyLength() == 0) {
      RecreateDefaultIndexes();
      range_first_ = 1;
      range_last_ = GetTableRecordCount();
    }
    // A verifying open ends with files, fields and buffers ready, but without the index selection,
    // filters and positioning below.
    if (VerifyOpen) return;
    SelectIndex(CommitAllowed ? kNaturalOrderIndex : 0);
    RecalcRangeAndFilters();
    SetToBegin();
  } catch (...) {
    Close(true);
    throw;
  }
}

// ReadOnly is only raised here, never lowered, so a cursor the caller made read-only stays so on a
// writable table. Read-only files go further: they also switch off locking and the comparison of
// the data, index and BLOB counters.
void TDataCursor::CopyReadOnlyFlags() {
  if (table_->ReadOnly()) ReadOnly = true;
  read_only_files_ = table_->ReadOnlyFiles();
  if (read_only_files_) ReadOnly = true;
}

// Used by both Open and CreateTable. What was cached about the indexes of an earlier table is
// dropped first.
void TDataCursor::AttachTable(TDataTable& table) {
  loaded_indexes_.clear();
  write_key_bytes_ = {};
  write_text_fields_ = {};
  AttachFiles(table.DataFile(), table.IndexFile(), table.HasBlobFields() ? &table.BlobFile() : nullptr);
  // The storage base keeps only a raw pointer to this object, so it must live until ReleaseTable
  // clears that pointer.
  errors_ = std::make_unique<TTableErrors>(Errors());
  SetErrorContext(errors_.get());
}

// Leaves the range at 0 to 0, which is no usable range; Open sets it to the whole table right
// after. Both range keys get their full buffer length, filled with zeros.
void TDataCursor::ResetPositionState() {
  current_entry_ = current_ordinal_ = range_first_ = range_last_ = 0;
  bof_ = eof_ = false;
  current_slot_ = 0;
  key_list_position_ = 0;
  range_set_ = false;
  range_start_key_.assign(kKeyBufferSize, 0);
  range_end_key_.assign(kKeyBufferSize, 0);
  bitmap_positioning_ = false;
  visible_.SetCount(0);
  visible_count_ = 0;
  pending_filter_ = nullptr;
}


// The flag is passed on to the directory and concerns temporary tables: true on destruction and
// after a failed open or create, false when a finished create must be kept.
void TDataCursor::Close(bool close_temporary_unwritten) {
  if (!open_) return;
  std::exception_ptr failure;
  try {
    // Comes first because writing the parameters needs the files still attached; a failure is kept
    // so that the table is released all the same.
    SaveTextIndexParams();
  } catch (...) {
    failure = std::current_exception();
  }
  FreeAllBlobs(true, true);
  record_buffers_.clear();
  page_buffer_.reset();
  page_copy_held_ = false;
  leaf_copy_pending_ = false;
  ResetPositionState();
  // A failure to release the table is raised once the cursor is closed all the same.
  KeepFirstFailure(failure, [&] { ReleaseTable(close_temporary_unwritten); });
  locale_id_ = 0;
  index_description_.Clear();
  FreeFieldDefinitions();
  record_size_ = stored_record_size_ = 0;
  has_auto_increment_ = has_constraints_ = has_defaults_ = has_computed_fields_ = false;
  constraints_.clear();
  // These callbacks last for one open only and must be set again after reopening; the server
  // record callback is left in place.
  step_progress_ = {};
  log_ = {};
  progress_ = {};
  data_lost_ = {};
  // Cleared before the rethrow, so a later Close, such as the destructor's, finds nothing left to
  // do.
  open_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataCursor::ReleaseTable(bool close_temporary_unwritten) {
  if (!table_) return;
  // A local copy is needed because the member is cleared before the directory closes the table; if
  // that call fails, the cursor no longer points at the table.
  TDataTable* table = table_;
  // The record locks this cursor still holds (an edit left open) go with it; other cursors of
  // the table keep theirs. Inside a transaction they last to its end, as any unlock does there.
  std::exception_ptr failure;
  KeepFirstFailure(failure, [&] { table->UnlockRecordsOf(this); });
  if (read_locked_) {
    // The flag falls before the release, so a failing release is not tried a second time.
    read_locked_ = false;
    table->ReleaseRead();
  }
  SetErrorContext(nullptr);
  // The files may close with the table, so the storage base must let go of them first.
  DetachFiles();
  loaded_indexes_.clear();
  write_key_bytes_ = {};
  write_text_fields_ = {};
  table_ = nullptr;
  directory_.CloseTable(table, close_temporary_unwritten, InStatement, CommitAllowed, PrivateOpen);
  if (failure) std::rethrow_exception(failure);
}

// ---- field definitions ----

void TDataCursor::CopyTableFieldDefinitions() {
  has_auto_increment_ = has_constraints_ = has_defaults_ = has_computed_fields_ = false;
  constraints_.clear();
  fields_.clear();
  ++field_layout_stamp_;
  const uint16_t count = table_->GetFieldCount();
  fields_.reserve(count);
  for (int32_t i = 1; i <= count; ++i) {
    TFieldDefinition copy = *table_->GetFieldDefAt(i);
    copy.Expression = nullptr;
    if (copy.Type() == FLD_INTEGER && copy.Subtype() == SUB_AUTOINC) has_auto_increment_ = true;
    // Only fields with something to check get an entry, stored with the field's number counted
    // from 1.
    if (copy.Required() || !copy.Minimum().empty() || !copy.Maximum().empty()) {
      constraints_.push_back({i, copy.Required(), copy.Minimum(), copy.Maximum()});
      has_constraints_ = true;
    }
    if (!copy.Default().empty()) has_defaults_ = true;
    // Outside a statement a field gets its full origin, for example "orders.id" for field id of
    // table orders, cut to 100 characters. Inside a statement that may not commit only the number
    // is set; in the remaining case the origin is left as copied.
    if (!InStatement) {
      copy.SetOrigin(StrLeft(table_name_ + "." + copy.Name(), kMaxOriginLength));
      copy.SetOriginFieldNumber(copy.Number());
      copy.SetOriginDatabase(StrLeft(GetSession().UsesDatabaseNames() ? directory_.DatabaseName()
                                                                      : directory_.GetPath(),
                                     kMaxOriginLength));
    } else if (!CommitAllowed) {
      copy.SetOriginFieldNumber(copy.Number());
    }
    fields_.push_back(copy);
  }
  stored_record_size_ = record_size_ = uint16_t(table_->GetRecordSize());
}

void TDataCursor::FreeFieldDefinitions() {
  fields_.clear();
  ++field_layout_stamp_;
}

// All checks run on copies before anything is replaced, so a refused set leaves the old
// definitions intact. The copies also allow the span to view this cursor's own fields, which are
// cleared before the new ones move in.
void TDataCursor::InstallFieldDefinitions(std::span<const TFieldDefinition> fields) {
  std::vector<TFieldDefinition> copies(fields.begin(), fields.end());
  CheckFieldDefinitions(Errors(), false, copies, true);
  // Computed fields go after the stored record, where 16-bit offsets must still reach them.
  uint32_t size = stored_record_size_;
  // Each computed field takes its storage size plus one byte: a stored record of 100 with computed
  // fields of 4 and 20 gives 100 + 5 + 21 = 126. The sum is 32 bits wide so that an excess is seen
  // before PlaceComputedFields narrows it to 16.
  for (const TFieldDefinition& field : copies)
    if (field.Computed()) size += field.StorageSize() + 1u;
  if (RecordSizeTooLarge(size)) RaiseError(TAVRIX_RECTOOBIG);
  FreeFieldDefinitions();
  fields_ = std::move(copies);
  PlaceComputedFields();
}

// Starts again from the stored size each time, so repeated calls give the same layout. With 100
// stored bytes and computed fields of 4 and 20, the offsets are 100 and 105 and the record size
// becomes 126.
void TDataCursor::PlaceComputedFields() {
  ++field_layout_stamp_;
  record_size_ = stored_record_size_;
  has_computed_fields_ = false;
  for (TFieldDefinition& field : fields_) {
    if (!field.Computed()) continue;
    field.SetOffset(record_size_);
    record_size_ = uint16_t(record_size_ + field.StorageSize() + 1);
    has_computed_fields_ = true;
  }
}

void TDataCursor::SetFieldOrigins() {
  PlaceComputedFields();
  const std::string database =
      GetSession().UsesDatabaseNames() ? directory_.DatabaseName() : directory_.GetPath();
  for (TFieldDefinition& field : fields_) {
    field.SetOrigin(StrLeft(table_name_ + "." + field.Name(), kMaxOriginLength));
    field.SetOriginFieldNumber(field.Number());
    field.SetOriginDatabase(StrLeft(database, kMaxOriginLength));
  }
}

uint32_t TDataCursor::GetTableRecordCount() const { return table_ ? table_->GetRecordCount() : 0; }
uint32_t TDataCursor::GetRecordSlotCount() const { return table_ ? uint32_t(table_->GetRecordSlotCount()) : 0; }
uint32_t TDataCursor::GetIndexPageCountOfTable() const { return table_ ? uint32_t(table_->GetIndexPageCount()) : 0; }
uint32_t TDataCursor::GetBlobBlockCount() const { return table_ ? uint32_t(table_->GetBlobBlockCount()) : 0; }

// ---- change detection ----

TDataCursor::TChangeCounters TDataCursor::TableCounters() const {
  // Needs a table; callers check for null first.
  return {table_->GetDataChangeCounter(), table_->GetIndexChangeCounter(), table_->GetBlobChangeCounter(),
          table_->GetDiscardCounter()};
}

void TDataCursor::SaveChangeCounters() {
  if (!table_) return;
  counters_ = TableCounters();
}

bool TDataCursor::TableChanged() const {
  if (!table_) return false;
  // A rollback takes back what this cursor wrote too, also on a table nobody else has open.
  if (table_->GetDiscardCounter() != counters_.Discard) return true;
  // With no other writer possible, the remaining counters could only report this cursor's own
  // work.
  if (Exclusive || read_only_files_) return false;
  // Tested for inequality, not for growth, so a counter that has wrapped round still counts as
  // changed.
  return table_->GetDataChangeCounter() != counters_.Data || table_->GetIndexChangeCounter() != counters_.Index ||
         table_->GetBlobChangeCounter() != counters_.Blob;
}

void TDataCursor::ResyncIfChanged() {
  // While HoldResync is set the saved counters stay old, so the change is still noticed at the
  // first check after it is lifted.
  if (HoldResync || !TableChanged()) return;
  Resync();
}

void TDataCursor::Resync() {
  // The reads may take the table's read lock: it is not kept past the resync.
  const bool held = read_locked_;
  try {
    // Saved before the reads, so a change made while they run is found by the next check instead
    // of being lost.
    SaveChangeCounters();
    RecalcRangeAndFilters();
    ResyncPosition();
  } catch (...) {
    if (!held) ReadUnlockTable();
    throw;
  }
  if (!held) ReadUnlockTable();
}

// With strict detection the read lock is still held on return and must be given back through
// ReadUnlockTable; otherwise only the counters are compared.
void TDataCursor::PrepareRead() {
  if (GetSession().StrictChangeDetection())
    ReadLockTable();
  else
    ResyncIfChanged();
  SettleVisibleSet();
}

// The result tells whether the table's own lock call reported a change. False does not mean that
// nothing moved: a difference in the counters, or a rollback seen by an exclusive cursor, also
// resyncs.
bool TDataCursor::ReadLockTable() {
  // A read byte still owed since this session's write ended is taken now, with the change
  // check of a new read lock.
  if (!table_ || (read_locked_ && !table_->ReadOwed())) return false;
  if (Exclusive || read_only_files_) {
    // Nobody else writes the table; a rollback may still have taken back this cursor's writes.
    ResyncIfChanged();
    return false;
  }
  const bool changed = table_->ReadLock();
  // Noted before the resync, so reads inside it that ask for the lock again find it held.
  NoteReadLocked();
  if (!HoldResync && (changed || TableChanged())) {
    SaveChangeCounters();
    RecalcRangeAndFilters();
    ResyncPosition();
  }
  return changed;
}

void TDataCursor::ReadUnlockTable() {
  if (!read_locked_) return;
  read_locked_ = false;
  table_->ReleaseRead();
}

// Holds the table's read once per cursor however often it is called, matching the single
// ReleaseRead in ReadUnlockTable or ReleaseTable.
void TDataCursor::NoteReadLocked() {
  if (read_locked_ || !table_) return;
  read_locked_ = true;
  table_->HoldRead();
}

void TDataCursor::Refresh() {
  ReadLockTable();
  ReadUnlockTable();
}

// ---- callbacks ----

void TDataCursor::DoStepProgress(const std::string& step, int32_t percent) {
  if (step_progress_) step_progress_.Call(step_progress_.Owner, step, percent);
}

void TDataCursor::DoLog(const std::string& text) {
  if (log_) log_.Call(log_.Owner, text);
}

void TDataCursor::DoProgress(int32_t percent) {
  if (progress_) progress_.Call(progress_.Owner, percent);
}

// The result only says whether a callback was asked; its decision comes back in continue_work and
// stop_asking.
bool TDataCursor::DoDataLost(TDataLossCause cause, const std::string& context, bool& continue_work,
                             bool& stop_asking, uint32_t record_id) {
  if (!data_lost_) {
    // Nobody agreed to lose anything: the work stops.
    continue_work = false;
    return false;
  }
  // The record number is available only while the callback runs and returns to 0 on both ways out.
  data_lost_record_id_ = record_id;
  try {
    data_lost_.Call(data_lost_.Owner, cause, context, continue_work, stop_asking);
  } catch (...) {
    data_lost_record_id_ = 0;
    throw;
  }
  data_lost_record_id_ = 0;
  return true;
}

void TDataCursor::DoServerCallback(uint32_t slot, uint8_t* work_record, uint8_t& action, uint8_t repeated_try,
                                   uint8_t change_kind, const std::exception_ptr& error, uint8_t* record_copy) {
  // Cleared first, so without a callback the caller sees action 0.
  action = 0;
  if (!server_record_) return;
  // The routine may open BLOBs through the record copy: they are closed again, also when it fails.
  const auto close_copy_blobs = [&] {
    // The copy must hold at least record_size_ bytes, computed fields included. BLOBs opened
    // through the work record are not closed here.
    if (record_copy && GetBlobFieldCount() != 0) CloseRecordBlobs(std::span(record_copy, record_size_));
  };
  try {
    server_record_.Call(server_record_.Owner, slot, record_size_, action, repeated_try, change_kind, error,
                        record_copy, work_record);
  } catch (...) {
    close_copy_blobs();
    throw;
  }
  close_copy_blobs();
}

// Callbacks that are not set are skipped, so the owner has to be given after they are installed;
// the server record callback keeps its own.
void TDataCursor::SetCallbackOwner(void* owner) {
  if (step_progress_) step_progress_.Owner = owner;
  if (log_) log_.Owner = owner;
  if (progress_) progress_.Owner = owner;
  if (data_lost_) data_lost_.Owner = owner;
}

uint16_t TDataCursor::GetProgressStep() const { return GetSession().GetProgressStepPercent(); }

// ---- header values ----

std::array<uint8_t, kTableHeaderSize> TDataCursor::ReadClosedDataHeader() const {
  return ReadClosedTableHeader(directory_, table_name_, Errors());
}

std::string TDataCursor::GetDescription() const {
  if (table_) return table_->GetDescription();
  const auto header = ReadClosedDataHeader();
  // The text follows its length byte; a stored length of 200 is cut to 100, which keeps the read
  // within the description.
  const size_t length = std::min<size_t>(header[data_header::kDescription], 100);
  return std::string(reinterpret_cast<const char*>(header.data() + data_header::kDescription + 1), length);
}

double TDataCursor::GetLastUpdated() const {
  if (table_) return table_->GetLastUpdated();
  const auto header = ReadClosedDataHeader();
  return LoadLEDouble(header.data() + data_header::kLastUpdate) + kLastUpdateBias;
}

bool TDataCursor::IsEncrypted() const {
  if (table_) return table_->IsEncrypted();
  // Only the value 1 counts as encrypted.
  return ReadClosedDataHeader()[data_header::kEncrypted] == 1;
}

std::string TDataCursor::GetTablePassword() const {
  if (table_) return table_->GetPassword();
  std::array<uint8_t, kTableHeaderSize> header{};
  std::string password;
  GetDataHeader(header, password);
  return password;
}

}  // namespace tavrix
