/*
 * Sets up the table and random rows for find tests, moves rows between TFindRow and record bytes,
 * and works out how an index orders and matches rows by comparing field values directly. Rows get
 * their RecordID when appended; Sorted then uses it to break ties, and NearestPlace needs its rows
 * in Sorted's order. kIndexFields, the descending rule and the case-insensitive rule restate by
 * index number what FindTable sets up, so a change on one side has to be made on the other.
 */
#include "engine/cursor/filter/tests/find_model_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Key fields of each index: table field numbers.
const std::vector<std::vector<int>> kIndexFields = {{1}, {2, 3}, {2}, {4, 2}, {3, 2}};

std::string Upper(std::string text) {
  UpperCaseLocale(kTurkishLocaleId, text);
  return text;
}

// Any field but 2 yields City, so callers must pass a text field, 2 or 4. The reference points
// into the row.
const std::optional<std::string>& TextOf(const TFindRow& row, int field) { return field == 2 ? row.Name : row.City; }

int32_t IntOf(const TFindRow& row, int field) { return field == 1 ? row.Id : row.Num; }

// Takes 64 bits so that the difference of two 32-bit values cannot overflow: 2147483647 - (-1)
// arrives as 2147483648 and gives 1.
int Sign(int64_t x) { return (x > 0) - (x < 0); }

}  // namespace

TTableStructure FindTable() {
  TTableStructure s;
  s.LocaleID = kTurkishLocaleId;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 10));
  s.Fields.push_back(TFieldDefinition::Make(3, "NUM", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(4, "CITY", FLD_STRING, 0, 6));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = SecondaryIndex("ByName", {2, 3});
  s.Indexes[2] = SecondaryIndex("ByNameCI", {2});
  s.Indexes[2].SetCaseInsensitive(true);
  s.Indexes[3] = SecondaryIndex("ByCityDesc", {4, 2});
  // Part 0, CITY, descends; NAME within one city still ascends. Descending() repeats this for the
  // model.
  s.Indexes[3].SetFieldDescending(0, true);
  s.Indexes[4] = SecondaryIndex("ByNumName", {3, 2});
  s.SecondaryCount = 4;
  s.IndexPageSize = 1024;
  return s;
}

// Draws a length from 0 to max inclusive, then one byte at a time. With max 6, a length of 0 comes
// up about once in seven draws and returns nullopt.
std::optional<std::string> RandomText(std::mt19937& random, int32_t max) {
  static const std::string kAlphabet = "SsATt\xDD\xFDiI\xDF\xE6\x9C\x99\x85\xBC\xAD\x01\x07";
  const int32_t length = int32_t(random() % uint32_t(max + 1));
  std::string text;
  for (int32_t i = 0; i < length; ++i) text += kAlphabet[random() % kAlphabet.size()];
  // Trailing spaces would be trimmed by the field write; the alphabet has none.
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<uint8_t> FindRecordOf(TDataCursor& cursor, const TFindRow& row) {
  TRecordBytes record = NewRecord(cursor);
  SetInt(cursor, record, "ID", row.Id);
  SetInt(cursor, record, "NUM", row.Num);
  SetTextOrNull(cursor, record, "NAME", row.Name);
  SetTextOrNull(cursor, record, "CITY", row.City);
  return record;
}

void AppendFindRow(TDataCursor& cursor, TFindRow& row) {
  TRecordBytes record = FindRecordOf(cursor, row);
  cursor.AppendRecord(record);
  // The cursor stands on the new record.
  row.RecordID = LoadLE32(cursor.GetRecordBuffer().data() + 5);
}

// Reverses FindRecordOf and also picks up the RecordID, which FindRecordOf does not write. A NULL
// text stays nullopt.
TFindRow FindRowOf(const TDataCursor& cursor, std::span<const uint8_t> record) {
  TFindRow row;
  row.Id = GetInt(cursor, record, "ID");
  row.Num = GetInt(cursor, record, "NUM");
  if (!IsNull(cursor, record, "NAME")) row.Name = GetText(cursor, record, "NAME");
  if (!IsNull(cursor, record, "CITY")) row.City = GetText(cursor, record, "CITY");
  row.RecordID = LoadLE32(record.data() + 5);
  return row;
}

int32_t TFindModel::FieldCount() const { return int32_t(kIndexFields[index_].size()); }

bool TFindModel::Descending(int32_t field) const { return index_ == 3 && field == 0; }

int TFindModel::CompareField(const TFindRow& a, const TFindRow& b, int32_t j) const {
  const int field = kIndexFields[index_][size_t(j)];
  int r = 0;
  if (field == 2 || field == 4) {
    const auto& x = TextOf(a, field);
    const auto& y = TextOf(b, field);
    if (!x || !y) {
      // NULL sorts below any text and equals another NULL. The sign flip at the end therefore puts
      // NULL cities last in index 3.
      r = x ? 1 : (y ? -1 : 0);
    } else {
      const bool ci = index_ == 2;
      r = CompareLocaleStrings(kTurkishLocaleId, ci ? Upper(*x) : *x, ci ? Upper(*y) : *y, false);
    }
  } else {
    r = Sign(int64_t(IntOf(a, field)) - IntOf(b, field));
  }
  return Descending(j) ? -r : r;
}

int TFindModel::Compare(const TFindRow& a, const TFindRow& b, int32_t fields, bool with_id) const {
  for (int32_t j = 0; j < std::min(fields, FieldCount()); ++j)
    if (const int r = CompareField(a, b, j)) return r;
  // Equal keys fall back on the RecordID, ascending even in index 3; index 0 has no such
  // tie-break.
  if (with_id && index_ != 0) return Sign(int64_t(a.RecordID) - int64_t(b.RecordID));
  return 0;
}

bool TFindModel::Matches(const TFindRow& row, const TFindRow& search, int32_t fields, int32_t partial) const {
  if (Compare(row, search, fields, false) != 0) return false;
  if (partial == 0 || fields >= FieldCount()) return true;
  // The count of whole fields is also the zero-based position of the next one, which must be a
  // text: 1 on index 4 picks NAME, but on index 1 it picks NUM, for which TextOf would return
  // City.
  const int field = kIndexFields[index_][size_t(fields)];
  const auto& x = TextOf(row, field);
  const auto& y = TextOf(search, field);
  if (!x || !y) return !x && !y;
  const bool ci = index_ == 2;
  return CompareLocaleStrings(kTurkishLocaleId, ci ? Upper(*x) : *x, ci ? Upper(*y) : *y, false, size_t(partial)) == 0;
}

std::vector<TFindRow> TFindModel::Sorted(std::vector<TFindRow> rows) const {
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const TFindRow& a, const TFindRow& b) { return Compare(a, b, FieldCount(), true) < 0; });
  return rows;
}

std::optional<TFindRow> TFindModel::NearestPlace(const std::vector<TFindRow>& sorted, const TFindRow& search,
                                                 int32_t fields, int32_t partial) const {
  for (const TFindRow& row : sorted) {
    int r = Compare(row, search, fields, false);
    // The partial text counts only when the whole fields tie; otherwise r is already decided.
    if (r == 0 && partial > 0 && fields < FieldCount()) {
      const int field = kIndexFields[index_][size_t(fields)];
      const auto& x = TextOf(row, field);
      const auto& y = TextOf(search, field);
      if (!x || !y) {
        r = x ? 1 : (y ? -1 : 0);
      } else {
        const bool ci = index_ == 2;
        // Only the search text is cut, the row's text stays whole: with partial 2 the search SATI
        // becomes SA, and a row SAT compares above it.
        const std::string prefix = (ci ? Upper(*y) : *y).substr(0, size_t(partial));
        r = CompareLocaleStrings(kTurkishLocaleId, ci ? Upper(*x) : *x, prefix, false);
      }
    }
    // Rows below the search come first in sorted order, so the first one not below it is the
    // place.
    if (r >= 0) return row;
  }
  return std::nullopt;
}

}  // namespace tavrix
