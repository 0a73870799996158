// TDataCursor: locating a record by the values of some of its fields. An index whose leading
// fields are exactly those fields answers through a find on it; without one the records are
// scanned in the current order and compared as a filter's '=' compares them.
#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

// The field's value in `record` as an expression node of the field's type.
void LoadFieldNode(TDataCursor& cursor, const TFieldDefinition& field, std::span<const uint8_t> record,
                   TExpToken& node) {
  node.FieldNumber = field.Number();
  node.Type = field.Type();
  node.SubType = field.Subtype();
  node.Scale = uint8_t(field.Scale());
  node.NullFlag = 0;
  cursor.ReadFieldForCompute(record, node);
}

}  // namespace

// Fields are compared position by position, so their order counts: fields 3, 5 match an index on
// 3, 5, 7 when allow_longer is set, but not one on 5, 3.
bool TDataCursor::IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                                     bool check_descending, bool allow_longer) const {
  bool has_text = false;
  for (int32_t i = 0; i < wanted.KeyFieldCount(); ++i) {
    const TFieldDefinition* field = GetTableFieldDef(wanted.FieldNumber(i));
    has_text = has_text || (field && field->Type() == FLD_STRING);
  }
  if (!allow_longer && index.KeyFieldCount() != wanted.KeyFieldCount()) return false;
  if (index.KeyFieldCount() < wanted.KeyFieldCount()) return false;
  if (check_descending && index.Descending() != wanted.Descending()) return false;
  // Case sensitivity decides only when a wanted field is text; for number fields alone an index of
  // either kind will do.
  if (has_text && index.CaseInsensitive() != wanted.CaseInsensitive()) return false;
  for (int32_t i = 0; i < wanted.KeyFieldCount(); ++i) {
    if (wanted.FieldNumber(i) != index.FieldNumber(i)) return false;
    if (check_descending && wanted.FieldDescending(i) != index.FieldDescending(i)) return false;
  }
  return true;
}

// The lowest-numbered matching index wins, even over a later one with exactly these fields.
// `index` is written only on success.
bool TDataCursor::FindIndexForFields(std::span<const uint16_t> fields, uint8_t& index, bool check_descending,
                                     bool case_insensitive) {
  // The upper bound also keeps the field numbers within the descriptor's key fields.
  if (fields.empty() || fields.size() > size_t(kMaxKeyFieldCount)) return false;
  TIndexDescriptor wanted{};
  wanted.SetKeyFieldCount(uint8_t(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) wanted.SetFieldNumber(int32_t(i), int16_t(fields[i]));
  wanted.SetCaseInsensitive(case_insensitive);
  // Both ends count: index 0 and the one numbered GetIndexCount() are tried too.
  for (int32_t i = 0; i <= GetIndexCount(); ++i) {
    if (IndexMatchesFields(wanted, GetIndexDefinition(uint8_t(i)), check_descending, true)) {
      index = uint8_t(i);
      return true;
    }
  }
  return false;
}

// An empty `search` or `fields` returns false without moving the cursor. partial_length applies to
// the last field alone; the fields before it must match whole.
bool TDataCursor::Locate(std::span<const uint16_t> fields, std::span<uint8_t> out, uint16_t partial_length,
                         bool case_insensitive, std::span<const uint8_t> search) {
  bool found = false;
  UnderReadPreparation([&] {
    if (search.empty() || fields.empty()) return;
    uint8_t index = 0;
    bool by_index = FindIndexForFields(fields, index, false, case_insensitive);
    // While a range is set only the current index may answer; if another one matches, the scan in
    // the current order does the work.
    if (by_index && range_set_ && index != GetCurrentIndex()) by_index = false;
    // With fields 3, 5 and partial_length 2, field_count is 1: field 3 is compared whole, then the
    // first 2 bytes of field 5. Passing nearest as true only keeps SeekSearchKey from restoring
    // the position on a miss; its result still tells a real match.
    if (by_index && partial_length > 0)
      found = LocateByIndex(index, search, out, partial_length, true, int32_t(fields.size()) - 1);
    else if (by_index)
      found = LocateByIndex(index, search, out, 0, false, int32_t(fields.size()));
    else
      found = LocateByScan(fields, out, partial_length, case_insensitive, search);
  });
  return found;
}

// The find runs on `index`, then the caller's index is selected again and the cursor put on the
// same record in that order. BuildKey and SeekKey work on the current index, so each key is good
// only while the index it was built for is selected.
bool TDataCursor::LocateByIndex(uint8_t index, std::span<const uint8_t> record, std::span<uint8_t> out,
                                uint16_t partial_length, bool nearest, int32_t field_count) {
  const uint8_t remembered = GetCurrentIndex();
  const TSavedPosition saved = SavePosition();
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  int32_t length = 0;
  bool result = false;
  try {
    SelectIndex(index);
    BuildKey(record, key.data());
    result = SeekSearchKey(key.data(), field_count, partial_length, nearest, length);
    ReadFoundRecord();
  } catch (...) {
    SelectIndex(remembered);
    throw;
  }
  SelectIndex(remembered);
  if (result) {
    if (index == remembered) {
      // ReadFoundRecord may have skipped an invisible record and landed on one with another key,
      // so the match is tested again over the same bytes. A length of 0 means the key was not cut
      // and is compared whole.
      result = CurrentRecordMatchesKey(key.data(), length > 0 ? length : GetKeySize());
    } else if (IsNaturalOrder()) {
      // The record found, by its slot.
      const uint32_t slot = GetCurrentSlot();
      GotoSlot(slot);
      ReadCurrentRecord(kReadNoDirection);
      result = !(bof_ && eof_) && GetCurrentSlot() == slot;
    } else {
      // `key` is laid out for the other index, so a new key is built from the found record. This
      // must come before the seek and read, which may change the record buffer.
      std::vector<uint8_t> again(kKeyBufferSize, 0);
      BuildKey(GetRecordBuffer(), again.data());
      SeekKey(again.data(), true, false);
      ReadCurrentRecord(kReadNoDirection);
      result = CurrentRecordMatchesKey(again.data(), GetKeySize());
    }
  }
  if (result) {
    if (!out.empty()) {
      std::span<const uint8_t> current = GetRecordBuffer();
      std::memcpy(out.data(), current.data(), std::min(out.size(), current.size()));
    }
  } else {
    // Not found: where it stood, and in the order it stands in.
    RestorePosition(saved);
  }
  return result;
}

// The fields are joined by AND, and the first one that differs or is unknown to the table ends the
// test.
bool TDataCursor::RecordMatchesSearch(std::span<const uint8_t> record, std::span<const uint16_t> fields,
                                      std::span<const uint8_t> search, uint16_t partial_length,
                                      bool case_insensitive) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition* field = GetTableFieldDef(fields[i]);
    if (!field) return false;
    TExpToken left, right, result;
    LoadFieldNode(*this, *field, record, left);
    LoadFieldNode(*this, *field, search, right);
    result.Type = FLD_BOOLEAN;
    result.SetSize(2);
    result.NullFlag = 0;
    if (field->Type() == FLD_STRING) {
      // Only the last field may match by prefix; earlier text fields get a length of 0.
      const bool last = i + 1 == fields.size();
      EvaluatePrefixComparison(OP_EQUAL, last ? partial_length : 0, case_insensitive, GetLocaleID(), result, right,
                               left);
    } else {
      EvaluateBinaryOperator(OP_EQUAL, left, right, GetLocaleID(), result);
    }
    // A NULL outcome counts as no match, just like false.
    if (result.NullFlag != 0 || result.Data()[0] == 0) return false;
  }
  return true;
}

// On success the cursor stays on the first match in the current order; on failure it returns to
// where it stood.
bool TDataCursor::LocateByScan(std::span<const uint16_t> fields, std::span<uint8_t> out, uint16_t partial_length,
                               bool case_insensitive, std::span<const uint8_t> search) {
  const TSavedPosition saved = SavePosition();
  bool found = false;
  PositionFirst();
  if (!(bof_ && eof_)) {
    ReadCurrentRecord(kReadForward);
    // The first record, like each one reached by a later step, may be invisible to the filter;
    // skipping can run to the end, which the loop condition catches.
    SkipInvisible(1);
    while (!eof_) {
      if (RecordMatchesSearch(GetRecordBuffer(), fields, search, partial_length, case_insensitive)) {
        found = true;
        break;
      }
      MoveBy(1);
      // At the end there is no further record to test, so the read is spared.
      if (eof_) break;
      ReadCurrentRecord(kReadForward);
      SkipInvisible(1);
    }
  }
  if (!found) {
    RestorePosition(saved);
    return false;
  }
  if (!out.empty()) {
    std::span<const uint8_t> current = GetRecordBuffer();
    std::memcpy(out.data(), current.data(), std::min(out.size(), current.size()));
  }
  return true;
}

}  // namespace tavrix
