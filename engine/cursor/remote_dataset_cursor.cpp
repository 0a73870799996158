/*
 * Puts the dataset cursor's interface over a cursor that lives on the server, either one opened
 * here on a table or the result of a statement. Forward reads may fetch several records at once
 * and hand them out from a queue, setting the cursor's position to each record as it is delivered.
 * Calls that move, change or search go through Server(), which drops that queue first. The current
 * index is also described here, so that keys for ranges and bookmark comparisons are made without
 * a request. The index description must therefore follow the server's order, which is why
 * LoadIndex runs after the open and after an index change.
 */
#include "engine/cursor/remote_dataset_cursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/remote_statement.h"
#include "engine/cursor/remote_table_operations.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_stream.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Where the table's data header holds its locale: four bytes, 189 to 192, read as a little-endian
// number.
constexpr size_t kLocaleOffset = 189;
// Server filter handles live above the 32 bits so that none of them reads as "no filter".
constexpr TDatasetCursor::TFilterHandle kFilterMark = TDatasetCursor::TFilterHandle(1) << 32;

// The bytes a BLOB field takes in a record. The 32-bit value at byte 1 is the server's handle
// while the BLOB is open, and all nine bytes are saved and put back as one piece.
constexpr size_t kBlobReference = 9;

// Takes a real copy, because a span would go on showing the record's bytes after an open
// overwrites them. The input must have at least nine bytes, which BlobReference ensures.
std::array<uint8_t, kBlobReference> ToArray(std::span<const uint8_t> bytes) {
  std::array<uint8_t, kBlobReference> copy{};
  std::copy_n(bytes.begin(), kBlobReference, copy.begin());
  return copy;
}

// Takes off the mark again: 0x100000005 here is filter 5 on the server.
uint32_t ServerFilter(TDatasetCursor::TFilterHandle filter) { return uint32_t(filter & 0xFFFFFFFFu); }

bool SameName(std::string_view a, std::string_view b) { return CompareShortTextNoCase(TrimBlanks(a), TrimBlanks(b)) == 0; }

[[noreturn]] void Unsupported(const std::string& what) { RaiseNotOnRemoteTable(what); }

// The remote database `name` of `connection` that tables have open, else one opened now.
std::shared_ptr<TRemoteDatabase> SharedDatabase(TRemoteConnection& connection, const std::string& name) {
  // The lock is held while a database is opened as well, so two threads asking for the same name
  // cannot both open it. The map holds weak pointers: the database closes when its last user lets
  // go, not when the program ends.
  static std::mutex mutex;
  static std::map<std::pair<const TRemoteConnection*, std::string>, std::weak_ptr<TRemoteDatabase>> open;
  std::string key = TrimBlanks(name);
  // Names that differ only in ASCII case or in trimmed blanks share one database, so " Sales" and
  // "SALES" give the same key. The connection is part of the key, since the same name on another
  // connection is another handle.
  for (char& c : key) c = UpperAsciiChar(c);
  std::lock_guard<std::mutex> guard(mutex);
  std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });
  // This adds an empty entry for a new name. If the open below raises, the entry stays empty,
  // counts as expired and is swept out by the next call.
  std::weak_ptr<TRemoteDatabase>& slot = open[{&connection, key}];
  if (std::shared_ptr<TRemoteDatabase> database = slot.lock()) return database;
  auto database = std::make_shared<TRemoteDatabase>(connection, name);
  slot = database;
  return database;
}

}  // namespace

std::shared_ptr<TRemoteDatabase> SharedRemoteDatabase(TDataDirectory& directory) {
  TRemoteConnection* connection = directory.Session().Connection();
  if (connection == nullptr || !directory.RemoteOnServer()) Unsupported("A remote cursor on a local database");
  return SharedDatabase(*connection, directory.DatabaseName());
}

// The description exists only once Open has succeeded, so OpenOverCursor comes last. The cursor is
// owned here, and Close and RoughPositions use that ownership to tell a table from a statement's
// result.
TRemoteDatasetCursor::TRemoteDatasetCursor(TDataDirectory& directory, const std::string& table, bool exclusive,
                                           bool read_only)
    : directory_(&directory), database_name_(directory.DatabaseName()), table_(table), exclusive_(exclusive) {
  database_ = SharedRemoteDatabase(directory);
  own_cursor_ = std::make_unique<TRemoteCursor>(*database_);
  cursor_ = own_cursor_.get();
  cursor_->Open(table, exclusive, read_only);
  OpenOverCursor(read_only);
}

// The name is read before `database` is moved away, and the result is taken after the statement
// has moved in. Members are initialised in the order of their declaration, so this depends on the
// class declaring them in this order. The own cursor stays empty, as the result belongs to the
// statement.
TRemoteDatasetCursor::TRemoteDatasetCursor(std::unique_ptr<TRemoteDatabase> database,
                                           std::unique_ptr<TRemoteStatement> statement, const std::string& name)
    : database_name_(database->Name()),
      table_(name),
      database_(std::move(database)),
      statement_(std::move(statement)),
      cursor_(statement_->Result()) {
  if (cursor_ == nullptr) Unsupported("A statement without a result");
  OpenOverCursor(false);
}

void TRemoteDatasetCursor::OpenOverCursor(bool read_only) {
  const TRemoteTableDescription& description = cursor_->Description();
  // One reason is enough: the caller's wish, either of the table's two flags, or a database that
  // was opened read-only.
  read_only_ = read_only || description.ReadOnly || description.ReadOnlyFiles || database_->ReadOnly();
  locale_id_ = LoadLE32(description.DataHeader.data() + kLocaleOffset);
  // The locale is set before the index is loaded, so that the description has it when keys are
  // built or compared.
  index_.SetLocaleID(locale_id_);
  LoadIndex(cursor_->GetCurrentIndex());
}

TRemoteDatasetCursor::~TRemoteDatasetCursor() = default;

void TRemoteDatasetCursor::Close() {
  // A statement's result goes with the statement.
  if (!own_cursor_ || !cursor_->IsOpen()) return;
  try {
    Server().Close();
  } catch (const ETavrixEngineError&) {
    // A server that is gone closed the cursor with the connection; a refusal is reported.
    if (database_->Connection().Connected()) throw;
  }
}

// The natural order has no index definition, so it is handled before GetIndexDefinition could
// raise for it.
void TRemoteDatasetCursor::LoadIndex(uint8_t number) {
  if (number == kNaturalOrderIndex) {
    index_.Clear();
    return;
  }
  const auto fields = cursor_->FieldDefinitions();
  index_.Load(number, GetIndexDefinition(number), [fields](int16_t field) -> const TFieldDefinition* {
    // Fields are looked up by their number, not by their place in the list. The loop must go by
    // reference, because the address returned has to point into the description and not at a loop
    // copy.
    for (const TFieldDefinition& definition : fields)
      if (definition.Number() == field) return &definition;
    return nullptr;
  });
}

// ---- layout ----

uint16_t TRemoteDatasetCursor::GetRecordSize() const { return cursor_->GetRecordSize(); }
uint16_t TRemoteDatasetCursor::GetFieldCount() const { return uint16_t(cursor_->FieldDefinitions().size()); }

// Positions count from 1: with three fields, 1 to 3 are valid, while 0 and 4 raise with the
// position as the message.
const TFieldDefinition& TRemoteDatasetCursor::GetFieldDefAt(int32_t position) const {
  const auto fields = cursor_->FieldDefinitions();
  if (position < 1 || position > int32_t(fields.size())) {
    TEngineErrorContext context;
    context.ErrorTableName = table_;
    context.ErrorMessage = std::to_string(position);
    RaiseEngineError(TAVRIX_OUTOFRANGE, context);
  }
  return fields[size_t(position - 1)];
}

const TFieldDefinition* TRemoteDatasetCursor::GetSourceFieldDef(std::string_view name) const {
  for (const TFieldDefinition& field : cursor_->FieldDefinitions())
    if (SameName(field.Name(), name)) return &field;
  return nullptr;
}

bool TRemoteDatasetCursor::HasComputedFields() const {
  const auto fields = cursor_->FieldDefinitions();
  return std::any_of(fields.begin(), fields.end(), [](const TFieldDefinition& field) { return field.Computed(); });
}

void TRemoteDatasetCursor::GetFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null,
                                        uint8_t* value) const {
  TDataCursor::ReadFieldValue(GetFieldDefAt(n), record, is_null, value);
}

void TRemoteDatasetCursor::SetFieldData(int32_t n, std::span<uint8_t> record, bool is_null, const uint8_t* value) {
  const TFieldDefinition& field = GetFieldDefAt(n);
  // The server computes its computed fields when the record is written.
  if (field.Computed()) return;
  TDataCursor::StoreFieldValue(field, record, is_null, value, locale_id_);
}

// ---- indexes ----

int32_t TRemoteDatasetCursor::GetIndexCount() const {
  // The primary, the secondaries, then the full-text index.
  return int32_t(cursor_->Description().Indexes.size()) - 2;
}

// The list holds the primary index, the secondaries and last the full-text index. With four
// entries the index count is 2, so numbers 0 to 2 are valid and the fourth entry is reached only
// by the full-text number. An empty list gives a count of -2, so even 0 raises.
const TIndexDescriptor& TRemoteDatasetCursor::GetIndexDefinition(uint8_t index) const {
  const std::vector<TIndexDescriptor>& indexes = cursor_->Description().Indexes;
  if (index == kFullTextIndexNumber && !indexes.empty()) return indexes.back();
  if (int32_t(index) > GetIndexCount()) {
    TEngineErrorContext context;
    context.ErrorTableName = table_;
    context.ErrorMessage = std::to_string(index);
    RaiseEngineError(TAVRIX_INVALIDINDEXNAME, context);
  }
  return indexes[index];
}

// Answers the first match, or -1 when there is none. The full-text index lies beyond the index
// count and is not found by name.
int32_t TRemoteDatasetCursor::FindIndexNumber(std::string_view name) const {
  for (int32_t i = 0; i <= GetIndexCount(); ++i)
    if (SameName(GetIndexDefinition(uint8_t(i)).Name(), name)) return i;
  return -1;
}

void TRemoteDatasetCursor::SetIndexName(std::string_view name) {
  // The result is not acted on until the server has answered, so that for a name neither side
  // knows the caller gets the server's own error.
  const int32_t number = FindIndexNumber(name);
  Server().SetIndexName(std::string(name));
  // The server refused a name it lacks above; a name known there but not here is not ordered by.
  if (number < 0) Unsupported("An index unknown to this client");
  // Reached only after the server has accepted the name, so a refusal leaves the range flag and
  // the index description as they were for the old order.
  range_set_ = false;
  LoadIndex(uint8_t(number));
}

// ---- position ----

void TRemoteDatasetCursor::SetToBegin() { Server().SetToBegin(); }
void TRemoteDatasetCursor::SetToEnd() { Server().SetToEnd(); }
void TRemoteDatasetCursor::SetToRecNo(uint32_t number) { Server().SetToRecNo(number); }
void TRemoteDatasetCursor::Refresh() { Server().Refresh(); }

// Uses the position of the record delivered last, even while later ones wait in the queue, and so
// leaves the queue alone. The key is cut or padded with zeros to the key size, which SetToBookmark
// reads in full.
std::vector<uint8_t> TRemoteDatasetCursor::GetBookmark() const {
  std::vector<uint8_t> key = cursor_->State().Key;
  key.resize(GetKeySize(), 0);
  return key;
}

bool TRemoteDatasetCursor::SetToBookmark(const uint8_t* bookmark) {
  return Server().SetToBookmark({bookmark, GetKeySize()}, false);
}

// In natural order a bookmark starts with the slot as a little-endian number and must be compared
// as one: 255 is FF 00 00 00 and 256 is 00 01 00 00, which byte by byte would come out the wrong
// way round. Both bookmarks must come from the order that is current now.
int TRemoteDatasetCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) const {
  if (index_.IsNaturalOrder()) return TIndexDescription::CompareSlots(int32_t(LoadLE32(a)), int32_t(LoadLE32(b)));
  return index_.CompareKeys(a, b, GetKeySize());
}

// A negative number becomes 0; cast directly, -1 would read as 4294967295.
uint32_t TRemoteDatasetCursor::GetRecordNumber() const { return uint32_t(std::max(cursor_->State().RecordNumber, 0)); }

// Although const, this may send a request, and then it drops the records read ahead.
uint32_t TRemoteDatasetCursor::GetRecordCount() const {
  // A local cursor's count of its records changes only when it works on the table; so does
  // the server cursor's, and each request that does so brings it back. Only after one that did
  // not (a BLOB read, a cancelled edit, a failure) is the server asked again.
  if (!cursor_->StateCurrent()) Server().Refresh();
  return uint32_t(std::max(cursor_->State().RecordCount, 0));
}

uint32_t TRemoteDatasetCursor::GetTableRecordCount() const {
  // The table's own count is shared by the session's cursors, locally and on the server: any
  // request of this connection since may have changed it.
  if (!cursor_->StateLatestOnConnection()) Server().Refresh();
  return uint32_t(std::max(cursor_->State().TableRecordCount, 0));
}

bool TRemoteDatasetCursor::RoughPositions() const {
  // A table's server cursor positions through its record bitmap in natural order and under
  // an active filter, as a local one does; a statement's result is taken as sequenced.
  return own_cursor_ != nullptr && (index_.IsNaturalOrder() || !active_filters_.empty());
}

// ---- records ----

TRemoteCursor& TRemoteDatasetCursor::Server() const {
  // Nothing needs to be sent to undo the read-ahead. If ten records were fetched and three
  // delivered, the other seven are dropped here, and the next positioned request carries the
  // position of the third.
  ahead_.clear();
  return *cursor_;
}

uint16_t TRemoteDatasetCursor::GetCurRecord(std::span<uint8_t> record, bool lock) {
  // A read that locks takes the record as it is now; a plain one leaves the position alone.
  return (lock ? Server() : *cursor_).GetCurRecord(record, lock);
}

uint16_t TRemoteDatasetCursor::GetNextRecord(std::span<uint8_t> record) {
  if (ahead_.empty()) {
    // With a read size of 1 or less the queue is not used and each call is one exchange.
    if (read_size_ <= 1) return cursor_->GetNextRecord(record);
    std::vector<TRemoteCursorState> states;
    auto records = cursor_->GetNextRecords(read_size_, nullptr, &states);
    // Records and states are paired by their place in the lists, so an empty batch or lists of
    // different lengths cannot be used.
    if (records.empty() || states.size() != records.size()) RaiseEngineError(TAVRIX_UNCOMPRESS);
    for (size_t i = 0; i < records.size(); ++i)
      ahead_.push_back({records[i].first, std::move(records[i].second), std::move(states[i])});
  }
  TReadAhead next = std::move(ahead_.front());
  ahead_.pop_front();
  // A nonzero result ends the batch. With a read size of 5 and two records left, the queue gets
  // two records and then the end; after that is delivered, the next call asks the server again.
  // The entry was moved out beforehand, so clearing does not touch it.
  if (next.Result != 0) ahead_.clear();
  // The batch left the cursor at its last record. This sets it to the one being delivered, so that
  // bookmarks, record numbers and the next request agree with what the caller has seen.
  cursor_->ReturnTo(next.State);
  std::copy_n(next.Record.begin(), std::min(next.Record.size(), record.size()), record.begin());
  return next.Result;
}
uint16_t TRemoteDatasetCursor::GetPriorRecord(std::span<uint8_t> record) { return Server().GetPriorRecord(record); }

uint16_t TRemoteDatasetCursor::CloneCurRecord(std::span<uint8_t> record) { return Server().CloneCurRecord(record); }

void TRemoteDatasetCursor::InitNewRecord(std::span<uint8_t> record) {
  // Zeros also make each BLOB reference read as not open, since only a negative handle counts as
  // open.
  std::fill(record.begin(), record.end(), 0);
  std::vector<uint8_t> value;
  for (const TFieldDefinition& field : cursor_->FieldDefinitions())
    if (!field.Computed() && TDataCursor::DefaultFieldValue(field, value))
      TDataCursor::StoreFieldValue(field, record, false, value.data(), locale_id_);
}

void TRemoteDatasetCursor::AppendRecord(std::span<uint8_t> record) { Server().AppendRecord(record, true); }
void TRemoteDatasetCursor::ModifyRecord(std::span<uint8_t> record) { Server().ModifyRecord(record, true, true); }
void TRemoteDatasetCursor::DeleteRecord(std::span<const uint8_t> record) { Server().DeleteRecord(record, true); }
void TRemoteDatasetCursor::CancelRecord() { Server().CancelRecord(); }

void TRemoteDatasetCursor::FreeOpenBlobs(std::span<uint8_t> record) {
  for (int32_t n = 1; n <= GetFieldCount(); ++n) {
    const TFieldDefinition& field = GetFieldDefAt(n);
    if (field.Type() != FLD_BLOB || field.Offset() + kBlobReference > record.size()) continue;
    // An open BLOB's reference is its negated handle.
    const int32_t handle = int32_t(LoadLE32(record.data() + field.Offset() + 1));
    if (handle >= 0) continue;
    // The entry goes whatever its open count, and before the request, so an error from the server
    // leaves no entry behind. Unlike FreeBlob, this puts no saved reference back.
    open_blobs_.erase(handle);
    try {
      cursor_->FreeBlob(n, record);
    } catch (const ETavrixEngineError& error) {
      // The write already let the server's buffer go.
      if (error.ErrorCode() != TAVRIX_INVALIDBLOBHANDLE) throw;
    }
  }
}

void TRemoteDatasetCursor::FreeRecordBlobs(std::span<uint8_t> record) { FreeOpenBlobs(record); }
void TRemoteDatasetCursor::CloseRecordBlobs(std::span<uint8_t> record) { FreeOpenBlobs(record); }

void TRemoteDatasetCursor::CheckResult(uint16_t code, const std::string& message) const {
  if (code == 0) return;
  TEngineErrorContext context;
  context.ErrorTableName = table_;
  context.ErrorDatabaseName = database_name_;
  context.ErrorMessage = message;
  RaiseEngineError(code, context);
}

// ---- BLOBs ----

std::span<uint8_t> TRemoteDatasetCursor::BlobReference(int32_t field, std::span<uint8_t> record) const {
  // Every BLOB call that touches the reference passes this check first: a field at offset 20 needs
  // a record of at least 29 bytes.
  const TFieldDefinition& definition = GetFieldDefAt(field);
  if (definition.Type() != FLD_BLOB || definition.Offset() + kBlobReference > record.size())
    RaiseEngineError(TAVRIX_INVALIDBLOBHANDLE);
  return record.subspan(definition.Offset(), kBlobReference);
}

int32_t TRemoteDatasetCursor::OpenBlob(int32_t field, std::span<uint8_t> record, uint8_t mode) {
  const std::span<uint8_t> reference = BlobReference(field, record);
  // Must come before the open, which overwrites these bytes with the handle.
  const std::array<uint8_t, kBlobReference> stored = ToArray(reference);
  const int32_t size = cursor_->OpenBlob(field, record, mode);
  // The server put its handle into the record; the reference comes back when it lets go.
  const int32_t handle = int32_t(LoadLE32(reference.data() + 1));
  TOpenBlob& open = open_blobs_[handle];
  // Only the first open saves the reference. When a later open answers with the same handle, the
  // record may already hold that handle instead of the stored reference, and saving it would lose
  // the original.
  if (open.Count++ == 0) open.Stored = stored;
  return size;
}

void TRemoteDatasetCursor::FreeBlob(int32_t field, std::span<uint8_t> record) {
  const std::span<uint8_t> reference = BlobReference(field, record);
  // Read before the request, which gets the record writable and may change these bytes.
  const int32_t handle = int32_t(LoadLE32(reference.data() + 1));
  cursor_->FreeBlob(field, record);
  const auto found = open_blobs_.find(handle);
  // A BLOB opened twice goes from 2 to 1 on the first free and keeps its handle in the record; the
  // second free reaches 0 and puts the nine bytes back. A handle not listed, such as one from
  // CloneCurRecord, is freed on the server with nothing to restore.
  if (found == open_blobs_.end() || --found->second.Count > 0) return;
  std::copy(found->second.Stored.begin(), found->second.Stored.end(), reference.begin());
  open_blobs_.erase(found);
}

uint32_t TRemoteDatasetCursor::GetBlob(int32_t field, std::span<const uint8_t> record, uint32_t count,
                                       uint8_t* destination, uint32_t offset) {
  // The request takes a signed count, so a larger one is capped at INT32_MAX. The return value is
  // the number of bytes that came, which may be less than asked for.
  const std::vector<uint8_t> bytes = cursor_->GetBlob(field, record, offset, int32_t(std::min<uint32_t>(count, INT32_MAX)));
  std::copy(bytes.begin(), bytes.end(), destination);
  return uint32_t(bytes.size());
}

// A null source writes `count` zero bytes, for which a buffer of that size is built and sent.
void TRemoteDatasetCursor::PutBlob(int32_t field, std::span<uint8_t> record, uint32_t count, const uint8_t* source,
                                   uint32_t offset) {
  if (source != nullptr) {
    cursor_->PutBlob(field, record, offset, {source, count});
    return;
  }
  const std::vector<uint8_t> zeros(count, 0);
  cursor_->PutBlob(field, record, offset, zeros);
}

void TRemoteDatasetCursor::TruncateBlob(int32_t field, std::span<uint8_t> record, uint32_t size) {
  cursor_->TruncateBlob(field, record, int32_t(size));
}

int32_t TRemoteDatasetCursor::GetBlobSize(int32_t field, std::span<const uint8_t> record) {
  return cursor_->GetBlobSize(field, record);
}

// ---- ranges and searches ----

std::vector<uint8_t> TRemoteDatasetCursor::KeyOf(const uint8_t* record) const {
  // No record means no limit: the empty key leaves that end of the range open.
  if (record == nullptr) return {};
  std::vector<uint8_t> key(GetKeySize(), 0);
  // The key is built from the client's copy of the current index and must match the order the
  // server is in. The record must have the table's full record size.
  index_.BuildKey({record, GetRecordSize()}, key.data());
  return key;
}

void TRemoteDatasetCursor::SetRange(const uint8_t* start, int32_t start_fields, const uint8_t* end,
                                    int32_t end_fields) {
  // Natural order has no keys: the server's cursor keeps its records as a local one does.
  if (index_.IsNaturalOrder()) {
    Server().SetRange({}, 0, {}, 0);
    return;
  }
  Server().SetRange(KeyOf(start), start_fields, KeyOf(end), end_fields);
  range_set_ = true;
}

void TRemoteDatasetCursor::ResetRange() {
  Server().ResetRange();
  range_set_ = false;
}

bool TRemoteDatasetCursor::Locate(std::span<const uint16_t> fields, uint16_t partial_length, bool case_insensitive,
                                  std::span<const uint8_t> search) {
  // The empty span asks for no record: the cursor moves to the match and the caller reads it
  // separately.
  return Server().Locate(fields, {}, partial_length, case_insensitive, search);
}

// ---- table ----

void TRemoteDatasetCursor::FlushBuffers() {
  TRemoteTableOperations operations(Server());
  // The fuller flush needs exclusive use and no active transaction. A statement's result has no
  // directory, so that is tested before the directory is asked, and such a cursor takes the second
  // way.
  if (exclusive_ && directory_ != nullptr && !directory_->TransactionActive())
    operations.FlushBuffers(true, false, true, true, true);
  operations.FlushOSBuffers();
}

void TRemoteDatasetCursor::EmptyTable() {
  TRemoteTableOperations(Server()).EmptyTable();
  range_set_ = false;
}

// ---- filters ----

TDatasetCursor::TFilterHandle TRemoteDatasetCursor::AddExpressionFilter(const std::string& text,
                                                                        bool case_insensitive, bool no_partial) {
  // The text is parsed here and only the tree travels, as a stream. The grade the server gives is
  // not passed on.
  const TExpTreePtr tree = ParseFilterText(text, database_name_, table_);
  std::vector<uint8_t> stream;
  WriteExpressionTree(tree.get(), stream);
  uint8_t grade = 0;
  return kFilterMark | Server().AddExpressionFilter(stream, grade, false, case_insensitive, no_partial);
}

TDatasetCursor::TFilterHandle TRemoteDatasetCursor::AddCallbackFilter(void* owner, TRecordTest* test) {
  // The test runs here while a request is being served, so `owner` must stay valid until the
  // filter is dropped. The slot is not handed on. The mark keeps the result nonzero whatever the
  // server's handle is.
  return kFilterMark | Server().AddCallbackFilter(
                           [owner, test](std::span<const uint8_t> record, uint32_t) { return test(owner, record); });
}

void TRemoteDatasetCursor::DropFilter(TFilterHandle filter) {
  Server().DropFilter(ServerFilter(filter));
  // Taken out only after the server has agreed, so a refusal leaves the active filters as they
  // were.
  active_filters_.erase(filter);
}

// Activations are not counted: one DeactivateFilter ends the filter here, however often it was
// activated. RoughPositions relies on this record of active filters.
void TRemoteDatasetCursor::ActivateFilter(TFilterHandle filter) {
  Server().ActivateFilter(ServerFilter(filter));
  active_filters_.insert(filter);
}

void TRemoteDatasetCursor::DeactivateFilter(TFilterHandle filter) {
  Server().DeactivateFilter(ServerFilter(filter));
  active_filters_.erase(filter);
}

}  // namespace tavrix
