/*
 * Connects dataset fields to the records of an engine cursor: it builds field definitions from the
 * cursor and moves values between record buffers and callers. Reads use a table of known byte
 * positions where possible and otherwise ask the cursor; writes go through the cursor. SetCursor
 * has to come before field definitions, index information and record access, because all of them
 * use the cursor it stores. The record dataset presents one record held in its caller's memory,
 * opened by Bind over a local cursor of its own and closed by Unbind.
 */
#include "engine/dataset/base_dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/dataset_cursor.h"
#include "engine/dataset/blob_stream.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

// ---- TTavrixBaseDataSet ----

TTavrixBaseDataSet::~TTavrixBaseDataSet() { DetachBlobStreams(); }

TDataCursor* TTavrixBaseDataSet::Cursor() const { return cursor_ != nullptr ? cursor_->Local() : nullptr; }

std::unique_ptr<TStream> TTavrixBaseDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TTavrixBlobStream>(field, mode);
}

void TTavrixBaseDataSet::AddFieldDefFromEngine(int field_no, const TEngineFieldAttributes& attributes) {
  // A field of unknown type gets no definition, so the dataset does not show it.
  if (attributes.DataType == TFieldType::ftUnknown) return;
  TFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    TFieldDef& def = defs.AddFieldDef();
    def.SetName(attributes.Name);
    def.SetDataType(attributes.DataType);
    def.SetSize(attributes.Size);
    // Auto-increment fields are not marked required even if the engine says so, so a blank one is
    // not demanded from the user.
    def.SetRequired(attributes.Required && attributes.DataType != TFieldType::ftAutoInc);
    def.SetFieldNo(field_no);
  } catch (...) {
    // BeginUpdate must be matched even when a setter throws, so the update is ended here before
    // the error goes on.
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

void TTavrixBaseDataSet::AddEngineFieldDefs(bool table_defs) {
  FieldDefs().Clear();
  if (cursor_ == nullptr) return;
  TDataCursor* local = cursor_->Local();
  // For table definitions RequireLocal runs before the loop, ahead of the first use of local.
  const int count = table_defs ? cursor_->RequireLocal("table fields").GetTableFieldCount() : cursor_->GetFieldCount();
  for (int position = 1; position <= count; ++position) {
    const TFieldDefinition* definition =
        table_defs ? local->GetTableFieldDefAt(position) : &cursor_->GetFieldDefAt(position);
    // A hidden field is skipped but still uses up its position: with the second of three hidden,
    // numbering by position gives 1 and 3.
    if (definition == nullptr || definition->HiddenMark()) continue;
    // The cursor reads fields by number when so opened, else by position.
    const int field_no = cursor_->FieldsByNumber() ? definition->Number() : position;
    AddFieldDefFromEngine(field_no, GetEngineFieldAttributes(*definition));
  }
}

namespace {

// The engine keeps variable bytes as the field's size in bytes; the dataset's value carries a
// 16-bit length in front.
constexpr int32_t kVarBytesLength = 2;

bool IsVarBytes(const TField& field) { return field.DataType() == TFieldType::ftVarBytes; }

}  // namespace

void TTavrixBaseDataSet::SetCursor(TDatasetCursor* cursor) {
  cursor_ = cursor;
  // Keeps the address of the cursor's stamp, not its value, so later layout changes are noticed.
  // The cursor must therefore stay alive until another one, or null, is set.
  layout_stamp_ = cursor != nullptr ? cursor->FieldLayoutStamp() : nullptr;
  // Byte positions found for the previous cursor do not apply to the new one, even if both stamps
  // hold the same number.
  spots_.clear();
}

// Finds how a field can be read and remembers the answer until the layout stamp changes. The
// returned reference points into spots_, which a later call may clear or enlarge, so it must be
// used at once.
const TTavrixBaseDataSet::TFieldSpot& TTavrixBaseDataSet::AskFieldSpot(const TField& field) const {
  static constexpr TFieldSpot kThroughCursor{0, 0, TFieldSpot::kThroughCursor};
  if (layout_stamp_ == nullptr) return kThroughCursor;
  if (*layout_stamp_ != spots_stamp_) {
    spots_.clear();
    spots_stamp_ = *layout_stamp_;
  }
  const size_t n = size_t(field.FieldNo());
  // The field number is the index, so field 5 needs six slots. Callers have already refused
  // numbers below 1.
  if (n >= spots_.size()) spots_.resize(n + 1);
  TFieldSpot& spot = spots_[n];
  if (spot.Kind == TFieldSpot::kNotAsked) {
    // Variable-length bytes carry their length before the value; the table's own definitions
    // are read through the cursor's table.
    spot.Kind = !IsVarBytes(field) && !UsesTableFieldDefs() && cursor_->FieldBytesAt(int32_t(n), spot.Offset, spot.Length)
                    ? TFieldSpot::kBytes
                    : TFieldSpot::kThroughCursor;
  }
  return spot;
}

bool TTavrixBaseDataSet::ReadRecordField(const TField& field, TRecordBuffer buffer, void* dest) const {
  if (cursor_ == nullptr || buffer == nullptr || field.FieldNo() < 1) return false;
  // Numbers and dates are 4 or 8 bytes: copies of a known size, not a call.
  if (const TFieldSpot* spot = AskedSpot(field);
      spot != nullptr && spot->Kind == TFieldSpot::kBytes && (spot->Length == 8 || spot->Length == 4)) {
    // A field starts with a flag byte, zero meaning null, and its value follows. With Offset 10
    // and Length 4 the flag is at 10 and the value at 11 to 14. A null dest only asks whether
    // there is a value.
    const uint8_t* at = buffer + spot->Offset;
    if (dest != nullptr) {
      if (spot->Length == 8)
        std::memcpy(dest, at + 1, 8);
      else
        std::memcpy(dest, at + 1, 4);
    }
    return at[0] != 0;
  }
  // Reached for other lengths, for fields read through the cursor and for fields whose spot is not
  // known yet.
  return ReadAtSpot(field, buffer, dest);
}

bool TTavrixBaseDataSet::ReadAtSpot(const TField& field, TRecordBuffer buffer, void* dest) const {
  if (const TFieldSpot& spot = AskFieldSpot(field); spot.Kind == TFieldSpot::kBytes) {
    const uint8_t* at = buffer + spot.Offset;
    if (dest != nullptr) std::memcpy(dest, at + 1, spot.Length);
    return at[0] != 0;
  }
  const std::span<const uint8_t> record(buffer, cursor_->GetRecordSize());
  auto* value = static_cast<uint8_t*>(dest);
  if (value != nullptr && IsVarBytes(field)) {
    // The engine does not keep the length that was written, so the full field size is reported: a
    // field of size 10 reads as 0x0A, 0x00 and then 10 bytes, padding included.
    StoreLE16(value, uint16_t(field.Size()));
    value += kVarBytesLength;
  }
  bool is_null = true;
  if (UsesTableFieldDefs())
    cursor_->RequireLocal("table fields").GetTableFieldData(field.FieldNo(), record, is_null, value);
  else
    cursor_->GetFieldData(field.FieldNo(), record, is_null, value);
  return !is_null;
}

void TTavrixBaseDataSet::WriteRecordField(const TField& field, TRecordBuffer buffer, const void* source) {
  if (cursor_ == nullptr || buffer == nullptr || field.FieldNo() < 1) return;
  const std::span<uint8_t> record(buffer, cursor_->GetRecordSize());
  const auto* value = static_cast<const uint8_t*>(source);
  // Declared outside the block because value may point into it until the cursor call at the end.
  std::vector<uint8_t> bytes;
  if (value != nullptr && IsVarBytes(field)) {
    const size_t size = static_cast<size_t>(field.Size());
    bytes.assign(size, 0);
    // Drops the length in front and pads with zeros to the field's size: length 3 in a field of 10
    // gives 3 bytes and 7 zeros. The smaller of the two lengths is copied, so an overlong one
    // cannot overrun the buffer.
    std::memcpy(bytes.data(), value + kVarBytesLength, std::min<size_t>(LoadLE16(value), size));
    value = bytes.data();
  }
  if (UsesTableFieldDefs())
    cursor_->RequireLocal("table fields").SetTableFieldData(field.FieldNo(), record, source == nullptr, value);
  else
    cursor_->SetFieldData(field.FieldNo(), record, source == nullptr, value);
}

bool TTavrixBaseDataSet::IsIndexField(const TField& field) const {
  return std::find(key_fields_.begin(), key_fields_.end(), field.FieldNo()) != key_fields_.end();
}

void TTavrixBaseDataSet::LoadIndexInfo() {
  constexpr int kMaxKeyFields = 128;
  // Cleared before the cursor test, so calling this without a cursor wipes the old key
  // information; InternalClose relies on that.
  key_fields_.clear();
  key_case_insensitive_ = false;
  key_length_ = 0;
  if (cursor_ == nullptr) return;
  const TIndexDescription& index = cursor_->CurrentIndex();
  key_case_insensitive_ = index.CaseInsensitive();
  key_length_ = index.KeyLength();
  for (int i = 0; i < index.KeyFieldCount() && i < kMaxKeyFields; ++i) key_fields_.push_back(index.KeyField(i).Number);
}

void TTavrixBaseDataSet::DetachBlobStreams() {
  std::vector<TTavrixBlobStream*> streams;
  // The list is emptied before any stream is detached, so changes to streams_ during Detach cannot
  // disturb the loop, and a second call finds nothing to do.
  streams.swap(streams_);
  for (TTavrixBlobStream* stream : streams) stream->Detach();
}

// ---- TTavrixRecordDataSet ----

TTavrixRecordDataSet::~TTavrixRecordDataSet() { CloseOnDestroy(); }

void TTavrixRecordDataSet::Bind(TDataCursor& cursor, int32_t record_number, uint8_t* record, uint8_t* old_record,
                                bool use_table_defs) {
  // Opened afresh for every record: a cursor freed and another made at the same address
  // must not inherit the fields of the first.
  Close();
  table_cursor_ = &cursor;
  // The earlier local cursor is destroyed here, which is why Close has to come first. The record
  // pointers set below are not owned and must stay valid until Unbind.
  bound_ = std::make_unique<TLocalDatasetCursor>(cursor, false);
  record_number_ = record_number;
  record_ = record;
  old_record_ = old_record;
  use_table_defs_ = use_table_defs;
  Open();
}

void TTavrixRecordDataSet::Unbind() { Close(); }

// Ends an edit left open: changes are posted, an untouched record is cancelled. In any other state
// nothing happens.
void TTavrixRecordDataSet::Release() {
  if (State() != TDataSetState::dsEdit) return;
  if (Modified())
    Post();
  else
    Cancel();
}

bool TTavrixRecordDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) const {
  // While old values are being read, the fields look at the old record. Without one the result is
  // false.
  buffer = State() == TDataSetState::dsOldValue ? old_record_ : record_;
  return buffer != nullptr;
}

void TTavrixRecordDataSet::SetFieldData(TField& field, const void* source) {
  // Outside the edit states a write is dropped without an error, and OnRecordChanged is not
  // called.
  if (!IsEditModeState(State())) return;
  TDataSet::SetFieldData(field, source);
  if (OnRecordChanged) OnRecordChanged();
}

void TTavrixRecordDataSet::InternalOpen() {
  // The order matters: definitions come from the cursor, default fields from the definitions, and
  // binding needs the fields to exist.
  SetCursor(bound_.get());
  InitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  LoadIndexInfo();
  SetRecordLayout(table_cursor_->GetRecordSize(), 0);
  position_ = 0;
  open_ = true;
}

void TTavrixRecordDataSet::InternalClose() {
  // Streams are detached while the cursor is still set.
  DetachBlobStreams();
  open_ = false;
  SetCursor(nullptr);
  LoadIndexInfo();
}

void TTavrixRecordDataSet::InternalInitFieldDefs() {
  // Set here as well, so the definitions can be built without InternalOpen having run first.
  SetCursor(bound_.get());
  AddEngineFieldDefs(use_table_defs_);
}

// Moves over three places: 0 before the record, 1 on it, 2 after it. From 0, gmNext gives grOK,
// another gives grEOF, and gmPrior then gives grOK again. The buffer is not filled, as fields read
// the bound record through GetActiveRecordBuffer.
TGetResult TTavrixRecordDataSet::GetRecord(TRecordBuffer, TGetMode mode, bool) {
  if (DataCursor() == nullptr) return TGetResult::grError;
  switch (mode) {
    case TGetMode::gmCurrent:
      break;
    case TGetMode::gmNext:
      ++position_;
      // Held at 2, so however often the caller moves past the end, one step back returns to the
      // record.
      if (position_ > 1) position_ = 2;
      break;
    case TGetMode::gmPrior:
      --position_;
      if (position_ < 1) position_ = 0;
      break;
  }
  if (position_ == 1) return TGetResult::grOK;
  return position_ > 1 ? TGetResult::grEOF : TGetResult::grBOF;
}

}  // namespace tavrix
