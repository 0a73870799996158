// TDataCursor: field definitions and index descriptors by number, position and name.
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/os/name_fold.h"

namespace tavrix {

// Looks up field definitions in the cursor's own list and in the table beneath it, which may be
// absent. Searches of the cursor's list that return a reference raise TAVRIX_OUTOFRANGE on a miss,
// while the table lookups give null or 0 when there is no table.
const TFieldDefinition& TDataCursor::FindFieldDefByNumber(int32_t number) const {
  for (const TFieldDefinition& field : fields_)
    if (field.Number() == number) return field;
  Errors().Raise(TAVRIX_OUTOFRANGE, std::to_string(number));
}

const TFieldDefinition& TDataCursor::GetFieldDefAt(int32_t position) const {
  // Positions count from 1: with three fields, 3 reads element 2, and 0 or 4 raises. Testing for
  // less than 1 first keeps negatives out of the unsigned cast.
  if (position < 1 || size_t(position) > fields_.size()) Errors().Raise(TAVRIX_OUTOFRANGE, std::to_string(position));
  return fields_[size_t(position) - 1];
}

const TFieldDefinition* TDataCursor::FindTableFieldDefByNumber(int32_t number) const {
  return table_ ? table_->FindFieldDefByNumber(int16_t(number)) : nullptr;
}

const TFieldDefinition* TDataCursor::GetTableFieldDefAt(int32_t position) const {
  return table_ ? table_->GetFieldDefAt(position) : nullptr;
}

// Ignores case; if names repeat, the first in list order wins.
const TFieldDefinition& TDataCursor::FieldByName(std::string_view name) const {
  for (const TFieldDefinition& field : fields_)
    if (CompareShortTextNoCase(field.Name(), name) == 0) return field;
  Errors().Raise(TAVRIX_OUTOFRANGE, name);
}

bool TDataCursor::FieldExists(std::string_view name) const {
  for (const TFieldDefinition& field : fields_)
    if (CompareShortTextNoCase(field.Name(), name) == 0) return true;
  return false;
}

const TFieldDefinition* TDataCursor::GetSourceFieldDef(std::string_view name) const {
  const int16_t origin = FieldByName(name).OriginFieldNumber();
  // Origin 0 yields null, but an unknown name has already raised in FieldByName.
  return origin == 0 ? nullptr : GetTableFieldDef(origin);
}

const TFieldDefinition* TDataCursor::FindFieldDef(std::string_view name) const {
  return table_ ? table_->FindFieldDef(name) : nullptr;
}

int32_t TDataCursor::GetFieldNumber(std::string_view name) const { return table_ ? table_->GetFieldNumber(name) : 0; }

void TDataCursor::SetFieldDefinition(int32_t position, const TFieldDefinition& definition) {
  // The limit is the table's field count, not the size of fields_; the null test must precede it.
  if (!table_ || position < 1 || position > table_->GetFieldCount())
    Errors().Raise(TAVRIX_OUTOFRANGE, std::to_string(position));
  table_->SetFieldDefinition(position, definition);
}

}  // namespace tavrix
