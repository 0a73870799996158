/*
 * Carries the cursor interface that a dataset works through onto a local TDataCursor. The base
 * class supplies what can be built from its own virtual calls: the guard for operations that need
 * local files, the natural order test and a bookmark copy of fixed size. The local class mostly
 * forwards, filling in cursor arguments that the interface does not offer with constants. It keeps
 * state of its own only for ownership of the cursor and for callback filters, whose small heap
 * records must live as long as the cursor may call back through them.
 */
#include "engine/cursor/dataset_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

// Declared [[noreturn]], so callers rely on RaiseEngineError throwing and write no code for a
// return. With `what` as "EmptyTable" the message reads "EmptyTable is not available on a remote
// table".
void RaiseNotOnRemoteTable(std::string_view what) {
  TEngineErrorContext context;
  context.ErrorMessage = std::string(what) + " is not available on a remote table";
  RaiseEngineError(TAVRIX_REMOTEINVREQUEST, context);
}

// Local() is virtual and gives nullptr unless a subclass overrides it, so a new kind of cursor is
// refused here by default. The dereference is reached only with a non-null pointer, because the
// raise does not return.
TDataCursor& TDatasetCursor::RequireLocal(std::string_view what) {
  TDataCursor* local = Local();
  if (local == nullptr) RaiseNotOnRemoteTable(what);
  return *local;
}

// Asks through the virtual CurrentIndex, so each kind of cursor gets this answer from its own
// current index without overriding anything.
bool TDatasetCursor::IsNaturalOrder() const { return CurrentIndex().IsNaturalOrder(); }

// Fallback for cursors that can only return a bookmark as a vector. The result always fills
// `dest`: a 10-byte bookmark in a 16-byte `dest` leaves 6 zero bytes at the end, while a 4-byte
// `dest` gets just the first 4 bytes.
void TDatasetCursor::CopyBookmark(std::span<uint8_t> dest) const {
  const std::vector<uint8_t> bookmark = GetBookmark();
  // Clearing comes before the copy so that no old bytes stay behind a short bookmark, which would
  // matter to anyone comparing or storing the whole buffer.
  std::fill(dest.begin(), dest.end(), uint8_t(0));
  std::memcpy(dest.data(), bookmark.data(), std::min(bookmark.size(), dest.size()));
}

// ---- local ----

TLocalDatasetCursor::TLocalDatasetCursor(std::unique_ptr<TDataCursor> cursor)
    : cursor_(*cursor.release()), owned_(true) {}

// The cursor is held by reference even when owned, so ownership rests on the flag alone; the
// unique_ptr constructor releases its pointer and sets it. This body runs before the members are
// destroyed, so callbacks_ is still intact while an owned cursor is being deleted.
TLocalDatasetCursor::~TLocalDatasetCursor() {
  if (owned_) delete &cursor_;
}

void TLocalDatasetCursor::Close() { cursor_.Close(); }
bool TLocalDatasetCursor::ReadOnly() const { return cursor_.ReadOnly; }
bool TLocalDatasetCursor::Exclusive() const { return cursor_.Exclusive; }
uint16_t TLocalDatasetCursor::GetRecordSize() const { return cursor_.GetRecordSize(); }
uint16_t TLocalDatasetCursor::GetKeySize() const { return cursor_.GetKeySize(); }
uint16_t TLocalDatasetCursor::GetFieldCount() const { return cursor_.GetFieldCount(); }
bool TLocalDatasetCursor::FieldsByNumber() const { return cursor_.FieldsByNumber; }
const TFieldDefinition& TLocalDatasetCursor::GetFieldDefAt(int32_t position) const {
  return cursor_.GetFieldDefAt(position);
}
const TFieldDefinition& TLocalDatasetCursor::GetFieldDef(int32_t n) const { return cursor_.GetFieldDef(n); }
const TFieldDefinition* TLocalDatasetCursor::GetSourceFieldDef(std::string_view name) const {
  return cursor_.GetSourceFieldDef(name);
}
bool TLocalDatasetCursor::HasComputedFields() const { return cursor_.HasComputedFields(); }

void TLocalDatasetCursor::GetFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null,
                                       uint8_t* value) const {
  cursor_.GetFieldData(n, record, is_null, value);
}

bool TLocalDatasetCursor::FieldBytesAt(int32_t n, uint16_t& offset, uint16_t& length) const {
  return cursor_.FieldBytesAt(n, offset, length);
}

// Hands out the address of the cursor's own counter, not a copy, so a caller can keep the pointer
// and notice a change by reading it again. The pointer must not be used after the cursor is gone.
const uint32_t* TLocalDatasetCursor::FieldLayoutStamp() const { return &cursor_.FieldLayoutStamp(); }

void TLocalDatasetCursor::SetFieldData(int32_t n, std::span<uint8_t> record, bool is_null, const uint8_t* value) {
  cursor_.SetFieldData(n, record, is_null, false, value);
}

const TIndexDescription& TLocalDatasetCursor::CurrentIndex() const { return cursor_.CurrentIndex(); }
int32_t TLocalDatasetCursor::GetIndexCount() const { return cursor_.GetIndexCount(); }
const TIndexDescriptor& TLocalDatasetCursor::GetIndexDefinition(uint8_t index) const {
  return cursor_.GetIndexDefinition(index);
}
int32_t TLocalDatasetCursor::FindIndexNumber(std::string_view name) const { return cursor_.FindIndexNumber(name); }
void TLocalDatasetCursor::SetIndexName(std::string_view name) { cursor_.SetIndexName(name); }
void TLocalDatasetCursor::SetToBegin() { cursor_.SetToBegin(); }
void TLocalDatasetCursor::SetToEnd() { cursor_.SetToEnd(); }
void TLocalDatasetCursor::SetToRecNo(uint32_t number) { cursor_.SetToRecNo(number); }
void TLocalDatasetCursor::Refresh() { cursor_.Refresh(); }
std::vector<uint8_t> TLocalDatasetCursor::GetBookmark() const { return cursor_.GetBookmark(); }
// Replaces the base version so that the cursor writes into `dest` itself, without the temporary
// vector made there.
void TLocalDatasetCursor::CopyBookmark(std::span<uint8_t> dest) const { cursor_.CopyBookmark(dest); }
bool TLocalDatasetCursor::SetToBookmark(const uint8_t* bookmark) { return cursor_.SetToBookmark(bookmark, false); }
int TLocalDatasetCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) const {
  return cursor_.CompareBookmarks(a, b);
}
uint32_t TLocalDatasetCursor::GetRecordNumber() const { return cursor_.GetRecordNumber(); }
uint32_t TLocalDatasetCursor::GetRecordCount() const { return cursor_.GetRecordCount(); }
uint32_t TLocalDatasetCursor::GetTableRecordCount() const { return cursor_.GetTableRecordCount(); }
// Either condition is enough. A statement's cursor in natural order is rough even without a
// bitmap; the same cursor on an index is rough only with one, and so is a plain table in natural
// order.
bool TLocalDatasetCursor::RoughPositions() const {
  return cursor_.BitmapPositioning() || (cursor_.InStatement && cursor_.IsNaturalOrder());
}

// The result code goes back to the caller unchanged here and in the calls that follow; turning a
// nonzero one into an error is left to CheckResult.
uint16_t TLocalDatasetCursor::GetCurRecord(std::span<uint8_t> record, bool lock) {
  return cursor_.GetCurRecord(record, lock);
}
uint16_t TLocalDatasetCursor::GetNextRecord(std::span<uint8_t> record) { return cursor_.GetNextRecord(record); }
uint16_t TLocalDatasetCursor::GetPriorRecord(std::span<uint8_t> record) { return cursor_.GetPriorRecord(record); }
uint16_t TLocalDatasetCursor::CloneCurRecord(std::span<uint8_t> record) { return cursor_.CloneCurRecord(record); }
void TLocalDatasetCursor::InitNewRecord(std::span<uint8_t> record) { cursor_.InitNewRecord(record); }
void TLocalDatasetCursor::AppendRecord(std::span<uint8_t> record) { cursor_.AppendRecord(record); }
void TLocalDatasetCursor::ModifyRecord(std::span<uint8_t> record) { cursor_.ModifyRecord(record); }
void TLocalDatasetCursor::DeleteRecord(std::span<const uint8_t> record) { cursor_.DeleteRecord(record); }
void TLocalDatasetCursor::CancelRecord() { cursor_.CancelRecord(); }
void TLocalDatasetCursor::FreeRecordBlobs(std::span<uint8_t> record) { cursor_.FreeRecordBlobs(record); }
void TLocalDatasetCursor::CloseRecordBlobs(std::span<uint8_t> record) { cursor_.CloseRecordBlobs(record); }
void TLocalDatasetCursor::CheckResult(uint16_t code, const std::string& message) const {
  cursor_.CheckResult(code, message);
}

// The three flags fixed at false have no counterpart in the interface, so a dataset cannot choose
// them. The other BLOB calls below fix their extra flags in the same way.
int32_t TLocalDatasetCursor::OpenBlob(int32_t field, std::span<uint8_t> record, uint8_t mode) {
  return cursor_.OpenBlob(field, record, false, false, false, mode);
}
void TLocalDatasetCursor::FreeBlob(int32_t field, std::span<uint8_t> record) {
  cursor_.FreeBlob(field, record, false, false);
}
uint32_t TLocalDatasetCursor::GetBlob(int32_t field, std::span<const uint8_t> record, uint32_t count,
                                      uint8_t* destination, uint32_t offset) {
  return cursor_.GetBlob(field, record, false, count, destination, offset);
}
void TLocalDatasetCursor::PutBlob(int32_t field, std::span<uint8_t> record, uint32_t count, const uint8_t* source,
                                  uint32_t offset) {
  cursor_.PutBlob(field, record, false, count, source, offset);
}
void TLocalDatasetCursor::TruncateBlob(int32_t field, std::span<uint8_t> record, uint32_t size) {
  cursor_.TruncateBlob(field, record, false, size);
}
int32_t TLocalDatasetCursor::GetBlobSize(int32_t field, std::span<const uint8_t> record) {
  return cursor_.GetBlobSize(field, record, false);
}

void TLocalDatasetCursor::SetRange(const uint8_t* start, int32_t start_fields, const uint8_t* end,
                                   int32_t end_fields) {
  cursor_.SetRange(false, start, start_fields, end, end_fields);
}
void TLocalDatasetCursor::ResetRange() { cursor_.ResetRange(); }
bool TLocalDatasetCursor::RangeSet() const { return cursor_.RangeSet(); }
// The cursor takes a second argument after the field numbers; it is passed empty, so the search is
// described by `fields` alone.
bool TLocalDatasetCursor::Locate(std::span<const uint16_t> fields, uint16_t partial_length, bool case_insensitive,
                                 std::span<const uint8_t> search) {
  return cursor_.Locate(fields, {}, partial_length, case_insensitive, search);
}

// The filter is given as text with no routine, so nothing is added to callbacks_. The handle is
// the TFilter pointer held as an integer, which the drop, activate and deactivate calls cast back.
TDatasetCursor::TFilterHandle TLocalDatasetCursor::AddExpressionFilter(const std::string& text,
                                                                       bool case_insensitive, bool no_partial) {
  return reinterpret_cast<TFilterHandle>(
      cursor_.AddFilter(this, &text, nullptr, false, nullptr, false, false, case_insensitive, no_partial));
}

// Adapter between the cursor's filter signature and TRecordTest. `owner` is the TCallback
// registered in AddCallbackFilter, not the dataset's own owner, which is taken from inside it. The
// pointer and size are joined into a span over the cursor's bytes without copying, and the last
// argument is not used.
bool TLocalDatasetCursor::FilterRoutine(void* owner, uint16_t record_size, const uint8_t* record, uint32_t) {
  const auto* callback = static_cast<const TCallback*>(owner);
  return callback->Test(callback->Owner, {record, record_size});
}

TDatasetCursor::TFilterHandle TLocalDatasetCursor::AddCallbackFilter(void* owner, TRecordTest* test) {
  // Allocated on its own because the cursor keeps this address as the filter's owner: growing or
  // erasing in callbacks_ moves only the unique_ptrs, never the TCallback. Owner and Test are set
  // before AddFilter, so the routine could already run during that call; Filter stays 0 until the
  // handle is known.
  auto callback = std::make_unique<TCallback>(TCallback{0, owner, test});
  TFilter* filter =
      cursor_.AddFilter(callback.get(), nullptr, nullptr, false, &FilterRoutine, false, false, false, false);
  callback->Filter = reinterpret_cast<TFilterHandle>(filter);
  callbacks_.push_back(std::move(callback));
  // Read back from the vector because the local `callback` is empty after the move.
  return callbacks_.back()->Filter;
}

void TLocalDatasetCursor::DropFilter(TFilterHandle filter) {
  // The cursor lets go of the filter first, and only then is the TCallback freed, so the cursor
  // never holds a filter whose owner is already deleted. For an expression filter the erase finds
  // no match and changes nothing.
  cursor_.DropFilter(reinterpret_cast<TFilter*>(filter));
  std::erase_if(callbacks_, [&](const auto& callback) { return callback->Filter == filter; });
}
void TLocalDatasetCursor::ActivateFilter(TFilterHandle filter) {
  cursor_.ActivateFilter(reinterpret_cast<TFilter*>(filter));
}
void TLocalDatasetCursor::DeactivateFilter(TFilterHandle filter) {
  cursor_.DeactivateFilter(reinterpret_cast<TFilter*>(filter));
}
double TLocalDatasetCursor::GetLastActivationTime() const { return cursor_.GetLastActivationTime(); }

// The cursor's buffers are written only when the table is held exclusively and no transaction is
// open, so a shared table or a pending transaction skips that step. FlushOSBuffers runs in every
// case, and comes second so that it also covers what was just written.
void TLocalDatasetCursor::FlushBuffers() {
  if (cursor_.Exclusive && !cursor_.IsInTransaction()) cursor_.FlushBuffers(true, false, true, true, true);
  cursor_.FlushOSBuffers();
}

void TLocalDatasetCursor::EmptyTable() { cursor_.EmptyTable(); }

}  // namespace tavrix
