// TDataCursor: field definitions by number or position, and reading and writing one field of
// a record buffer: at the field's offset a has-value byte (1 = a value), then the value's
// storage-size bytes (a BLOB field: its first block number, then its revision). A field
// without a value holds zeros.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Finds field definitions and copies single values between record buffers and caller memory. Reads
// pass from a lookup to ReadFieldValue; writes pass through WriteFieldValue, which decides whether
// the field may be written, to StoreFieldValue, which encodes by type. A write to a field that is
// not computed ends in ComputeFieldDefaults, which comes back through WriteFieldValue with force
// set. The methods named for the table look fields up in table_, the others in fields_.
constexpr uint32_t kBlobReferenceSize = 4;

// These fields lie at fixed places in the record and have no has-value byte, so the general read
// and write paths must not touch them.
bool IsPseudoField(const TFieldDefinition& field) { return field.Number() < 0; }

}  // namespace

// Without FieldsByNumber, n is a position counted from 1: 3 gives fields_[2]. A miss raises in
// both modes.
const TFieldDefinition& TDataCursor::GetFieldDef(int32_t n) const {
  if (FieldsByNumber) {
    for (const TFieldDefinition& field : fields_)
      if (field.Number() == n) return field;
  } else if (n >= 1 && size_t(n) <= fields_.size()) {
    return fields_[size_t(n) - 1];
  }
  Errors().Raise(TAVRIX_OUTOFRANGE, std::to_string(n));
}

// Gives null when the cursor has no table; the callers in this file turn null into
// TAVRIX_OUTOFRANGE.
const TFieldDefinition* TDataCursor::GetTableFieldDef(int32_t n) const {
  if (!table_) return nullptr;
  // An expression's column holds its field number unsigned: 65535 is RecordID, 65534 RecordHash.
  if (n == uint16_t(kRecordIDFieldNumber) || n == uint16_t(kRecordHashFieldNumber)) n = int16_t(n);
  return FieldsByNumber ? table_->FindFieldDefByNumber(int16_t(n)) : table_->GetFieldDefAt(n);
}

void TDataCursor::ReadFieldValue(const TFieldDefinition& field, std::span<const uint8_t> record, bool& is_null,
                                 uint8_t* value) {
  if (IsPseudoField(field)) {
    is_null = false;
    const bool id = field.Number() == kRecordIDFieldNumber;
    // A null value pointer asks for is_null alone.
    if (value)
      std::memcpy(value, record.data() + (id ? record_slot::kRecordID : record_slot::kRecordHash),
                  id ? 4 : sizeof(TMD5Digest));
    return;
  }
  const uint8_t* at = record.data() + field.Offset();
  is_null = at[0] == 0;
  // Copied even when is_null is set: an open BLOB of size 0 has no has-value byte, yet its handle
  // must reach the caller. The BLOB's revision is not handed out.
  if (value) std::memcpy(value, at + 1, field.Type() == FLD_BLOB ? kBlobReferenceSize : field.StorageSize());
}

void TDataCursor::GetFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null, uint8_t* value) const {
  ReadFieldValue(GetFieldDef(n), record, is_null, value);
}

// Reports false where GetFieldDef would raise. The offset is that of the has-value byte, which the
// length leaves out: offset 40 and length 4 mean the value is in bytes 41 to 44.
bool TDataCursor::FieldBytesAt(int32_t n, uint16_t& offset, uint16_t& length) const {
  const TFieldDefinition* field = nullptr;
  if (FieldsByNumber) {
    for (const TFieldDefinition& f : fields_)
      if (f.Number() == n) {
        field = &f;
        break;
      }
  } else if (n >= 1 && size_t(n) <= fields_.size()) {
    field = &fields_[size_t(n) - 1];
  }
  if (field == nullptr || IsPseudoField(*field) || field->Type() == FLD_BLOB) return false;
  offset = field->Offset();
  length = uint16_t(field->StorageSize());
  return true;
}

void TDataCursor::GetTableFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null,
                                    uint8_t* value) const {
  const TFieldDefinition* field = GetTableFieldDef(n);
  if (!field) Errors().Raise(TAVRIX_OUTOFRANGE, std::to_string(n));
  ReadFieldValue(*field, record, is_null, value);
}

void TDataCursor::WriteFieldValue(const TFieldDefinition& field, std::span<uint8_t> record, bool is_null, bool force,
                                  const uint8_t* value) {
  // Only a forced write reaches a computed field; without force it is dropped silently.
  if (IsPseudoField(field) || (field.Computed() && !force)) return;
  StoreFieldValue(field, record, is_null, value, locale_id_);
  // Skipped for computed fields, since their values are written from within ComputeFieldDefaults.
  if (!field.Computed()) ComputeFieldDefaults(record);
}

void TDataCursor::StoreFieldValue(const TFieldDefinition& field, std::span<uint8_t> record, bool is_null,
                                  const uint8_t* value, uint32_t locale_id) {
  if (IsPseudoField(field)) return;
  uint8_t* at = record.data() + field.Offset();
  const uint32_t size = field.StorageSize();
  // A null pointer, not is_null, clears the field; is_null counts only for an open BLOB's handle
  // below.
  if (!value) {
    std::memset(at + 1, 0, field.Type() == FLD_BLOB ? kBlobReferenceSize : size);
    at[0] = 0;
  } else if (field.Type() == FLD_STRING) {
    std::memset(at + 1, 0, size);
    // The last byte stays zero as terminator: a storage size of 11 keeps at most 10 characters.
    const size_t room = size > 0 ? size - 1 : 0;
    const char* text = reinterpret_cast<const char*>(value);
    size_t length = strnlen(text, room);
    // Text of spaces alone shrinks to length 0 here and is then stored as no value; a SUB_FIXED
    // field keeps its spaces.
    if (field.Subtype() != SUB_FIXED)
      while (length > 0 && text[length - 1] == ' ') --length;
    char* stored = reinterpret_cast<char*>(at + 1);
    std::memmove(stored, text, length);
    if (field.CharCase() == 1)
      for (size_t i = 0; i < length; ++i) stored[i] = LowerCaseLocaleChar(locale_id, stored[i]);
    else if (field.CharCase() == 2)
      for (size_t i = 0; i < length; ++i) stored[i] = UpperCaseLocaleChar(locale_id, stored[i]);
    at[0] = length == 0 ? 0 : 1;
  } else if (field.Type() == FLD_BLOB) {
    std::memcpy(at + 1, value, kBlobReferenceSize);
    const int32_t number = int32_t(LoadLE32(value));
    // A negative number is an open handle, whose has-value byte follows is_null; otherwise the
    // block number decides. So -5 with is_null gives 0, 12 gives 1 and 0 gives 0.
    at[0] = number < 0 ? (is_null ? 0 : 1) : (number != 0 ? 1 : 0);
  } else {
    std::memcpy(at + 1, value, size);
    // Any nonzero 16-bit value is stored as 1, so equal booleans have equal bytes.
    if (field.Type() == FLD_BOOLEAN) StoreLE16(at + 1, LoadLE16(value) != 0 ? 1 : 0);
    at[0] = 1;
  }
}

void TDataCursor::SetFieldData(int32_t n, std::span<uint8_t> record, bool is_null, bool force, const uint8_t* value) {
  WriteFieldValue(GetFieldDef(n), record, is_null, force, value);
}

void TDataCursor::SetTableFieldData(int32_t n, std::span<uint8_t> record, bool is_null, const uint8_t* value) {
  const TFieldDefinition* field = GetTableFieldDef(n);
  if (!field) Errors().Raise(TAVRIX_OUTOFRANGE, std::to_string(n));
  // Force is off, so a computed field keeps its value.
  WriteFieldValue(*field, record, is_null, false, value);
}

uint16_t TDataCursor::GetTableFieldCount() const { return table_ ? table_->GetFieldCount() : 0; }
uint16_t TDataCursor::GetBlobFieldCount() const { return table_ ? table_->GetBlobFieldCount() : 0; }
// This and the two count changes below need table_ to be set, unlike the getters, which answer 0
// or false without a table.
void TDataCursor::SetTableRecordCount(uint32_t count) { table_->SetRecordCount(count); }
void TDataCursor::IncRecordCount() { table_->IncRecordCount(); }
void TDataCursor::DecRecordCount() { table_->DecRecordCount(); }
bool TDataCursor::IsInTransaction() const { return table_ && table_->InTransaction(); }

}  // namespace tavrix
