// TDataCursor: altering a table's structure (the run itself is TTableAlter), the comparisons
// that decide how much of the table a new definition rewrites, and the field numbering of a
// rebuilt table.
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_alter.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Treats texts that differ only in letter case as equal, so changing a default from "abc" to "ABC"
// does not count as a changed field.
bool SameTextNoCase(const std::string& a, const std::string& b) { return CompareShortTextNoCase(a, b) == 0; }

bool IsPseudoField(int16_t number) { return number == kRecordIDFieldNumber || number == kRecordHashFieldNumber; }

const TFieldDefinition* NewFieldByNumber(std::span<const TFieldDefinition> fields, int16_t number) {
  for (const TFieldDefinition& field : fields)
    if (field.Number() == number) return &field;
  return nullptr;
}

}  // namespace

// The pending transaction is committed before the checks, so it stays committed even when one of
// them then refuses the alteration.
void TDataCursor::AlterTable(const TTableStructure& s, bool no_backup) {
  CommitPendingTransaction();
  CheckTableClosed();
  CheckExclusive();
  CheckWritable();
  TTableAlter(*this, s, no_backup).Run();
}

bool TDataCursor::FieldDefinitionChanged(const TFieldDefinition& o, const TFieldDefinition& n) {
  // The subtype test works one way: going from 0 to SUB_AUTOINC is a change, while going from
  // SUB_AUTOINC to 0 is not one by itself.
  return o.Number() != n.Number() || o.Type() != n.Type() || (n.Subtype() == SUB_AUTOINC && o.Subtype() == 0) ||
         o.StorageSize() != n.StorageSize() || o.Scale() != n.Scale() || o.Required() != n.Required() ||
         o.CharCase() != n.CharCase() || o.Compression() != n.Compression() ||
         !SameTextNoCase(o.Default(), n.Default()) || !SameTextNoCase(o.Minimum(), n.Minimum()) ||
         !SameTextNoCase(o.Maximum(), n.Maximum());
}

bool TDataCursor::IndexDefinitionChanged(const TIndexDescriptor& o, const TIndexDescriptor& n,
                                         std::span<const TFieldDefinition> new_fields) const {
  if (o.KeyLength() != n.KeyLength() || o.KeyFieldCount() != n.KeyFieldCount() ||
      o.CaseInsensitive() != n.CaseInsensitive() || o.Unique() != n.Unique() || o.Compression() != n.Compression())
    return true;
  // A field number of 0 ends the key list early; a full key stops at kMaxKeyFieldCount.
  for (int32_t i = 0; i < kMaxKeyFieldCount && o.FieldNumber(i) != 0; ++i) {
    const int16_t old_number = o.FieldNumber(i);
    const int16_t new_number = n.FieldNumber(i);
    if (old_number != new_number || o.FieldDescending(i) != n.FieldDescending(i)) return true;
    // Pseudo fields have no definition to compare, so an equal number and direction is enough.
    if (IsPseudoField(new_number)) continue;
    const TFieldDefinition* new_field = NewFieldByNumber(new_fields, new_number);
    // A key field absent from the new definitions is an error, not a change.
    if (!new_field) Errors().Raise(TAVRIX_OUTOFRANGE, std::to_string(new_number));
    const TFieldDefinition* old_field = GetTableFieldDefAt(old_number);
    // The old field is fetched by position; if that position holds a field with another number,
    // the numbers differ and the index counts as changed.
    if (!old_field || FieldDefinitionChanged(*old_field, *new_field)) return true;
  }
  return false;
}

// Changes only the caller's descriptor, which must be stored afterwards. With fields numbered 1,
// 3, 4, a key on 4 becomes a key on 3. A number that matches no field is left as it is.
void TDataCursor::MapIndexFieldNumbersToPositions(TIndexDescriptor& descriptor) const {
  const uint16_t count = GetTableFieldCount();
  for (int32_t i = 0; i < kMaxKeyFieldCount && descriptor.FieldNumber(i) != 0; ++i) {
    const int16_t number = descriptor.FieldNumber(i);
    if (IsPseudoField(number)) continue;
    for (uint16_t position = 1; position <= count; ++position) {
      if (GetTableFieldDefAt(position)->Number() == number) {
        descriptor.SetFieldNumber(i, int16_t(position));
        break;
      }
    }
  }
}

void TDataCursor::RenumberFieldsByPosition() {
  // Every key field is mapped while the fields still carry their old numbers.
  const int32_t count = GetIndexCount();
  // The bound is inclusive: index 0 is mapped as well as 1 to count.
  for (int32_t i = 0; i <= count; ++i) {
    TIndexDescriptor descriptor = GetIndexDefinition(uint8_t(i));
    MapIndexFieldNumbersToPositions(descriptor);
    UpdateIndexDefinition(uint8_t(i), descriptor);
  }
  TIndexDescriptor text = GetIndexDefinition(uint8_t(kFullTextIndexNumber));
  MapIndexFieldNumbersToPositions(text);
  UpdateIndexDefinition(uint8_t(kFullTextIndexNumber), text);
  // Renumbering first would misdirect keys: with fields 1, 3, 4 turned into 1, 2, 3, an unmapped
  // key on 3 would match the field that used to be 4.
  for (uint16_t position = 1; position <= GetTableFieldCount(); ++position) {
    TFieldDefinition field = *GetTableFieldDefAt(position);
    field.SetNumber(int16_t(position));
    SetFieldDefinition(position, field);
  }
  CopyTableFieldDefinitions();
}

}  // namespace tavrix
