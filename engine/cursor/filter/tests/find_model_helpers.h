// Test helpers for finds, locates and ranges: a Turkish table of short texts and numbers with
// several indexes, random rows full of characters the collation expands or ignores, and a
// model of each index's order and of its matches built from the collation routines alone
// (no key bytes, no trees).
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

// ID INTEGER (primary), NAME VARCHAR(10), NUM INTEGER, CITY VARCHAR(6); locale 1055;
// 1 "ByName" (NAME, NUM), 2 "ByNameCI" (NAME) case-insensitive, 3 "ByCityDesc" (CITY DESC,
// NAME), 4 "ByNumName" (NUM, NAME); all secondary indexes non-unique.
TTableStructure FindTable();

struct TFindRow {
  int32_t Id = 0;
  std::optional<std::string> Name;  // Windows-1254 bytes
  int32_t Num = 0;
  std::optional<std::string> City;
  uint32_t RecordID = 0;
};

// Texts of 0..max bytes over an alphabet of S s A T İ ı i I ß æ œ ™ … ¼, the soft hyphen and
// control bytes; an empty text stands for NULL.
std::optional<std::string> RandomText(std::mt19937& random, int32_t max);
// Appends the row; its RecordID is filled in.
void AppendFindRow(TDataCursor& cursor, TFindRow& row);
TFindRow FindRowOf(const TDataCursor& cursor, std::span<const uint8_t> record);
std::vector<uint8_t> FindRecordOf(TDataCursor& cursor, const TFindRow& row);

// Model of an index of FindTable: rows in its order, and the first row matching a search
// cut after `field_count` fields and `partial` text bytes.
class TFindModel {
 public:
  explicit TFindModel(uint8_t index) : index_(index) {}
  // -1, 0, 1 over the first `fields` key fields, then the RecordID when asked (non-unique).
  int Compare(const TFindRow& a, const TFindRow& b, int32_t fields, bool with_id) const;
  int32_t FieldCount() const;
  // Matches over `fields` whole fields, then the next field's first `partial` bytes.
  bool Matches(const TFindRow& row, const TFindRow& search, int32_t fields, int32_t partial) const;
  std::vector<TFindRow> Sorted(std::vector<TFindRow> rows) const;
  // The key order place of the padded search (ascending partial fields only): first row
  // not below it; nullopt past every row.
  std::optional<TFindRow> NearestPlace(const std::vector<TFindRow>& sorted, const TFindRow& search, int32_t fields,
                                       int32_t partial) const;
  bool Descending(int32_t field) const;

 private:
  int CompareField(const TFindRow& a, const TFindRow& b, int32_t field) const;
  uint8_t index_;
};

}  // namespace tavrix
