// TDataCursor: what a record gets before it is stored: default values, the constraint
// checks, auto-increment values, its RecordID and its RecordHash.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_hash.h"
#include "engine/lib/bcd.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/collation.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/date_text.h"
#include "engine/lib/dates.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/number_text.h"
#include "engine/lib/text_utils.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {

bool IsKeyword(std::string_view text, std::string_view keyword) { return SameTextAscii(text, keyword); }

// Rounding down with floor keeps the result in [0, 1) for negative values too: -1.25 gives -1.25 -
// (-2) = 0.75, where cutting toward zero would give -0.25.
TDateTime TimeOfDay(TDateTime value) { return value - std::floor(value); }

// A decimal integer within [low, high], else the conversion error.
int64_t IntegerText(std::string_view text, int64_t low, int64_t high) {
  // Text that does not parse and a number outside the limits end in the same error, so callers can
  // narrow the result to their field's width without losing bits.
  int64_t value = 0;
  if (!TextToInt64(text, value) || value < low || value > high) RaiseNotValid(text, "integer value");
  return value;
}

int Compare(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }
// Integers are compared in their own type because a double cannot hold every 64-bit value exactly;
// above 2^53 neighbouring numbers could look equal.
template <typename T>
int CompareNumbers(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// The whole record is zeroed first, so a field for which DefaultFieldValue returns false keeps
// zero bytes. Field numbers start at 1, hence the loop runs up to and including the count.
void TDataCursor::InitNewRecord(std::span<uint8_t> record) {
  std::fill(record.begin(), record.end(), uint8_t(0));
  if (!has_defaults_) return;
  const uint16_t count = GetTableFieldCount();
  std::vector<uint8_t> value;
  for (int32_t n = 1; n <= count; ++n)
    if (DefaultFieldValue(*table_->GetFieldDefAt(n), value)) SetTableFieldData(n, record, false, value.data());
}

// Converts the default's text into the field's stored byte form. False means there is nothing to
// store, and the caller then leaves the field alone; an integer default that does not parse or fit
// raises an error instead.
bool TDataCursor::DefaultFieldValue(const TFieldDefinition& field, std::vector<uint8_t>& value) {
  const std::string text = field.Default();
  if (text.empty() || field.Type() == FLD_BLOB) return false;
  // The caller reuses one vector for all fields, so it is resized and zeroed here; the fixed-size
  // types write into it from the start, while a string replaces the contents altogether.
  value.assign(kBcdSize + 8, 0);
  switch (field.Type()) {
    case FLD_STRING: {
      const std::string chosen = IsKeyword(text, "CURRENT_GUID") ? NewGuidString() : text;
      value.assign(chosen.begin(), chosen.end());
      // The caller passes on only a pointer without a length, so the text needs its terminating
      // zero.
      value.push_back(0);
      return true;
    }
    // The CURRENT_ keywords are evaluated on each call, so a record gets the date or time at which
    // it is initialised.
    case FLD_DATE:
      StoreLE32(value.data(),
                uint32_t(DateTimeToStoredDate(IsKeyword(text, "CURRENT_DATE") ? Today() : IsoTextToDate(text))));
      return true;
    case FLD_TIME:
      StoreLE32(value.data(), uint32_t(DateTimeToStoredTime(IsKeyword(text, "CURRENT_TIME") ? TimeOfDay(Now())
                                                                                           : IsoTextToTime(text))));
      return true;
    case FLD_TIMESTAMP: {
      TDateTime stamp;
      if (IsKeyword(text, "CURRENT_TIMESTAMP"))
        stamp = Now();
      else if (IsKeyword(text, "CURRENT_DATE"))
        stamp = Today();
      else if (IsKeyword(text, "CURRENT_TIME"))
        stamp = TimeOfDay(Now());
      else
        stamp = IsoTextToDateTime(text);
      StoreLEDouble(value.data(), DateTimeToStoredTimestamp(stamp));
      return true;
    }
    case FLD_BOOLEAN:
      StoreLE16(value.data(), TextToBoolean(text) ? 1 : 0);
      return true;
    case FLD_SMALLINT:
      // The range check has to come before the cast: 40000 would otherwise wrap to -25536 in 16
      // bits.
      StoreLE16(value.data(), uint16_t(int16_t(IntegerText(text, INT16_MIN, INT16_MAX))));
      return true;
    case FLD_WORD:
      StoreLE16(value.data(), uint16_t(IntegerText(text, 0, UINT16_MAX)));
      return true;
    case FLD_INTEGER:
      StoreLE32(value.data(), uint32_t(int32_t(IntegerText(text, INT32_MIN, INT32_MAX))));
      return true;
    case FLD_LARGEINT:
      StoreLE64(value.data(), uint64_t(IntegerText(text, INT64_MIN, INT64_MAX)));
      return true;
    case FLD_FLOAT:
      StoreLEDouble(value.data(), InvariantTextToFloat(text));
      return true;
    case FLD_DECIMAL:
      CurrencyToBcd(field.Scale(), std::span<uint8_t, kBcdSize>(value.data(), kBcdSize), InvariantTextToCurrency(text));
      return true;
    default:
      return false;
  }
}

// Stops at the first broken rule, testing each constraint in the order required, minimum, maximum.
// It only reads the record.
void TDataCursor::CheckConstraints(std::span<const uint8_t> record) const {
  // Most values fit the array; a longer one takes the vector.
  std::array<uint8_t, 256> small;
  std::vector<uint8_t> large;
  for (const TFieldConstraint& constraint : constraints_) {
    const TFieldDefinition& field = *table_->GetFieldDefAt(constraint.Field);
    const size_t size = size_t(field.StorageSize()) + 8;
    // A field of up to 248 bytes fits the array, since 248 + 8 = 256. For a larger one the vector
    // is resized before its address is taken, because resizing may move its storage.
    uint8_t* const value = size <= small.size() ? small.data() : (large.assign(size, 0), large.data());
    // The buffer is shared by all constraints, so bytes of the previous field must go; the zeros
    // also let a null string read as empty text.
    std::fill_n(value, size, uint8_t(0));
    bool is_null = true;
    ReadFieldValue(field, record, is_null, value);
    // This test precedes the skip for nulls below, so a required field that is null is reported
    // whatever its type.
    if (constraint.Required && is_null) Errors().Raise(TAVRIX_REQDERR, field.Name());
    // A null string compares as the empty text; other null values are not checked.
    if (is_null && field.Type() != FLD_STRING) continue;
    // An empty bound text means that there is no limit on that side.
    if (!constraint.Minimum.empty() && !CompareConstraintValue(constraint.Minimum, true, field, value))
      Errors().Raise(TAVRIX_MINVALERR, field.Name());
    if (!constraint.Maximum.empty() && !CompareConstraintValue(constraint.Maximum, false, field, value))
      Errors().Raise(TAVRIX_MAXVALERR, field.Name());
  }
}

// Returns true when the value meets the bound. The bound is kept as text and parsed on each call,
// according to the field's type.
bool TDataCursor::CompareConstraintValue(const std::string& bound, bool minimum, const TFieldDefinition& field,
                                         const uint8_t* value) const {
  int order = 0;  // the value against the bound
  switch (field.Type()) {
    case FLD_STRING: {
      // The length is capped at the storage size, so a text that fills its field without a
      // terminator is not read past its end.
      const std::string text(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value),
                                                                           field.StorageSize()));
      order = CompareLocaleStrings(locale_id_, text, bound, false);
      break;
    }
    case FLD_DATE:
      order = Compare(StoredDateToDateTime(int32_t(LoadLE32(value))), IsoTextToDate(bound));
      break;
    case FLD_TIME:
      // Both sides are reduced to the time of day, so a day part in either cannot affect the
      // result.
      order = Compare(TimeOfDay(StoredTimeToDateTime(int32_t(LoadLE32(value)))), TimeOfDay(IsoTextToTime(bound)));
      break;
    case FLD_TIMESTAMP:
      order = Compare(StoredTimestampToDateTime(LoadLEDouble(value)), IsoTextToDateTime(bound));
      break;
    case FLD_SMALLINT:
      // The bound may lie outside the field's own range, so both sides are compared as 64-bit
      // numbers: a maximum of 40000 is accepted for a 16-bit field and every value passes it.
      order = CompareNumbers<int64_t>(int16_t(LoadLE16(value)), IntegerText(bound, INT64_MIN, INT64_MAX));
      break;
    case FLD_WORD:
      order = CompareNumbers<int64_t>(LoadLE16(value), IntegerText(bound, INT64_MIN, INT64_MAX));
      break;
    case FLD_INTEGER:
      order = CompareNumbers<int64_t>(int32_t(LoadLE32(value)), IntegerText(bound, INT64_MIN, INT64_MAX));
      break;
    case FLD_LARGEINT:
      order = CompareNumbers<int64_t>(int64_t(LoadLE64(value)), IntegerText(bound, INT64_MIN, INT64_MAX));
      break;
    case FLD_FLOAT:
      order = Compare(LoadLEDouble(value), InvariantTextToFloat(bound));
      break;
    case FLD_DECIMAL: {
      const auto stored = BcdToCurrency(std::span<const uint8_t, kBcdSize>(value, kBcdSize));
      // A stored decimal that yields no currency value cannot be ordered, and counts as meeting
      // the bound.
      if (!stored) return true;
      // Comparing the scaled integers avoids floating-point rounding.
      order = CompareNumbers(stored->Scaled, InvariantTextToCurrency(bound).Scaled);
      break;
    }
    case FLD_BOOLEAN:
      // False orders before true, as in keys.
      order = CompareNumbers<int>(LoadLE16(value) != 0, TextToBoolean(bound));
      break;
    default:
      return true;
  }
  // Bounds are inclusive: a value of 10 against a bound of 10 gives order 0, which passes as
  // minimum and as maximum.
  return minimum ? order >= 0 : order <= 0;
}

// Without blob fields and outside a statement the record is digested as it stands. Otherwise the
// digest is taken from a scratch copy, so the caller's record is never changed.
TMD5Digest TDataCursor::ComputeRecordHash(std::span<const uint8_t> record) {
  if (GetBlobFieldCount() == 0 && !InStatement) return RecordDigest(record, stored_record_size_);
  std::span<uint8_t> scratch = ScratchRecord();
  // Both buffers must hold the full stored size, as the copy below reads and writes that many
  // bytes; if either is shorter, the field-by-field path is used.
  if (record.size() >= stored_record_size_ && scratch.size() >= stored_record_size_) {
    const uint64_t stamp = table_->GetFieldDefinitionsStamp();
    // The runs depend on the field definitions and the record size, so they are kept between calls
    // and rebuilt when either differs.
    if (stamp != unhashed_runs_stamp_ || stored_record_size_ != unhashed_runs_size_) {
      std::vector<const TFieldDefinition*> fields;
      for (int32_t n = 1; n <= GetTableFieldCount(); ++n) fields.push_back(table_->GetFieldDefAt(n));
      unhashed_runs_ = UnhashedRuns(fields, stored_record_size_);
      unhashed_runs_stamp_ = stamp;
      unhashed_runs_size_ = stored_record_size_;
    }
    if (unhashed_runs_) {
      std::memcpy(scratch.data(), record.data(), stored_record_size_);
      // Zeroing these runs after the copy makes records that differ only there produce the same
      // digest.
      for (const TByteRun& run : *unhashed_runs_) std::memset(scratch.data() + run.Offset, 0, run.Length);
      return RecordDigest(scratch, stored_record_size_);
    }
  }
  // Bytes that no field copy writes still enter the digest, so they must be zero and not whatever
  // the scratch buffer held before.
  std::fill(scratch.begin(), scratch.end(), uint8_t(0));
  const uint16_t count = GetTableFieldCount();
  for (int32_t n = 1; n <= count; ++n) CopyHashedField(*table_->GetFieldDefAt(n), record, scratch);
  return RecordDigest(scratch, stored_record_size_);
}

}  // namespace tavrix
