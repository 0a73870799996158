// Reads of the only table of a SELECT that an index answers in place of every record: DISTINCT
// over columns the index leads with (one record per distinct key, found by seeking past each
// key), and TOP with an ORDER BY the index serves (its first records, and those that tie with
// the last of them).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor_storage.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/key_padding.h"
#include "engine/lib/field_types.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/locale_list.h"
#include "engine/sql/data_query.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

namespace {

// Types whose equal index keys hold equal values: a key run then holds one distinct value.
// Texts only where the locale orders bytes (other collations can rank different texts alike);
// floating values not (the two zeros).
bool KeyEqualityIsValueEquality(uint8_t type, uint32_t locale) {
  switch (type) {
    case FLD_SMALLINT:
    case FLD_WORD:
    case FLD_INTEGER:
    case FLD_LARGEINT:
    case FLD_BOOLEAN:
    case FLD_DATE:
    case FLD_TIME:
      return true;
    case FLD_STRING:
      return locale == 0;
    default:
      return false;
  }
}

// The record a key of a non-unique index stands for, as far as the key holds it: each key
// field's has-value byte and value (of the types KeyEqualityIsValueEquality admits) and the
// RecordID of the key's suffix; every other byte zero.
void RecordFromKey(const TIndexDescription& index, const uint8_t* key, std::vector<uint8_t>& record) {
  std::fill(record.begin(), record.end(), uint8_t(0));
  int32_t at = 0;
  for (int32_t i = 0; i < index.KeyFieldCount(); ++i) {
    const TKeyField& field = index.KeyField(i);
    const uint8_t* data = key + at + 1;
    uint8_t* value = record.data() + field.Offset + 1;
    record[size_t(field.Offset)] = key[at];
    if (key[at] != 0) {
      switch (field.Type) {
        case FLD_SMALLINT:
          StoreLE16(value, uint16_t(DecodeSmallIntKey(data)));
          break;
        case FLD_WORD:
        case FLD_BOOLEAN:
          StoreLE16(value, DecodeWordKey(data));
          break;
        case FLD_INTEGER:
        case FLD_DATE:
        case FLD_TIME:
          StoreLE32(value, uint32_t(DecodeIntegerKey(data)));
          break;
        case FLD_LARGEINT:
          StoreLE64(value, uint64_t(DecodeInt64Key(data)));
          break;
        default:  // a text, byte for byte
          std::memcpy(value, data, size_t(field.KeyWidth));
          break;
      }
    }
    at += field.KeyWidth + 1;
  }
  StoreLE32(record.data() + record_slot::kRecordID, uint32_t(DecodeIntegerKey(key + at)));
}

// The current record, or the next visible one after it; empty at the end.
std::span<const uint8_t> VisibleRecord(TDataCursor& cursor) {
  cursor.ReadCurrentRecord(kReadForward);
  cursor.SkipInvisible(1);
  if (cursor.AtEnd()) return {};
  return std::as_const(cursor).GetRecordBuffer();
}

}  // namespace

void SortByRecordID(std::vector<std::vector<uint8_t>>& records) {
  const auto added_before = [](const auto& a, const auto& b) {
    return TCursorStorage::GetRecordID(a) < TCursorStorage::GetRecordID(b);
  };
  if (!std::is_sorted(records.begin(), records.end(), added_before))
    std::stable_sort(records.begin(), records.end(), added_before);
}

void PutInAddedOrder(std::vector<std::vector<TSelectValue>>& rows, const std::vector<uint32_t>& record_ids) {
  if (std::is_sorted(record_ids.begin(), record_ids.end())) return;
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return record_ids[a] < record_ids[b]; });
  std::vector<std::vector<TSelectValue>> sorted;
  sorted.reserve(rows.size());
  for (const size_t at : order) sorted.push_back(std::move(rows[at]));
  rows = std::move(sorted);
}

void ReadThroughIndex(TDataCursor& cursor, uint8_t index, const std::function<void()>& read) {
  cursor.SelectIndex(index);
  cursor.PrepareRead();
  try {
    read();
  } catch (...) {
    cursor.ReadUnlockTable();
    cursor.SelectIndex(kNaturalOrderIndex);
    throw;
  }
  cursor.ReadUnlockTable();
  cursor.SelectIndex(kNaturalOrderIndex);
}

// The current record, or the next visible one after it, kept as a row of the table; empty at
// the end.
std::span<const uint8_t> TSelectExecution::TakeVisibleRecord(TTableRun& run) {
  const std::span<const uint8_t> record = VisibleRecord(*run.Cursor);
  if (record.empty()) return {};
  ++counters_.RecordsRead;
  run.Records.emplace_back(record.begin(), record.end());
  return record;
}

// DISTINCT alone over one table whose whole WHERE became filters of its cursor, every column a
// bare column of the table, and an index whose key fields are exactly those columns (in any
// order; case-sensitive for text): that index's number, else none. Equal keys then run in
// RecordID order, so each run's first record is the one added first.
std::optional<uint8_t> TSelectExecution::DistinctThroughIndex() const {
  if (!query_.Distinct || aggregated_ || tables_.size() != 1 || !where_in_filters_ || query_.MaxRowCount >= 0 ||
      !query_.SubQueries.empty())
    return std::nullopt;
  TDataCursor& cursor = *tables_.front()->Cursor;
  std::vector<int16_t> fields;
  bool text = false;
  for (const auto& column : columns_) {
    const TExpToken* e = column->Expression;
    if (e == nullptr || e->Kind != EXP_COLUMN || aggregate_nodes_.count(e) != 0 ||
        e->SourceTable != tables_.front()->Source)
      return std::nullopt;
    const int16_t number = int16_t(e->FieldNumber);
    if (number <= 0 || !KeyEqualityIsValueEquality(e->Type, cursor.GetLocaleID())) return std::nullopt;
    text = text || e->Type == FLD_STRING;
    if (std::find(fields.begin(), fields.end(), number) == fields.end()) fields.push_back(number);
  }
  if (fields.empty()) return std::nullopt;
  std::sort(fields.begin(), fields.end());
  const int32_t count = cursor.GetIndexCount();
  for (int32_t i = 0; i <= count; ++i) {
    if (i == 0 && cursor.IsDefaultPrimaryIndex()) continue;
    const TIndexDescriptor& index = cursor.GetIndexDefinition(uint8_t(i));
    // A key that goes on past the columns would order each run by the further fields, and
    // its first record need not be the one added first.
    if (index.KeyFieldCount() != int32_t(fields.size()) || (text && index.CaseInsensitive())) continue;
    std::vector<int16_t> leading;
    for (size_t k = 0; k < fields.size(); ++k) leading.push_back(index.FieldNumber(int32_t(k)));
    std::sort(leading.begin(), leading.end());
    if (leading == fields) return uint8_t(i);
  }
  return std::nullopt;
}

// The first visible record of each run of equal keys, then in RecordID order: the order in
// which the rows were first added.
void TSelectExecution::ReadDistinctKeys(TTableRun& run, uint8_t index) {
  TDataCursor& cursor = *run.Cursor;
  std::vector<int16_t> fields;
  for (const auto& column : columns_) {
    const int16_t number = int16_t(column->Expression->FieldNumber);
    if (std::find(fields.begin(), fields.end(), number) == fields.end()) fields.push_back(number);
  }
  ReadThroughIndex(cursor, index, [&] {
    const TIndexDescription& description = cursor.CurrentIndex();
    const int32_t length = PartialKeyLength(description, int32_t(fields.size()), 0);
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    cursor.PositionFirst();
    // Without conditions every entry of the index is a visible record, and the key of a
    // non-unique index holds the values and the RecordID: no record is read.
    if (query_.Where == nullptr && !cursor.RangeSet() && !description.Unique()) {
      std::vector<uint8_t> record(cursor.GetRecordSize());
      for (const uint8_t* entry = cursor.GetCurrentKey(); !cursor.AtEnd() && entry != nullptr;
           entry = cursor.GetCurrentKey()) {
        RecordFromKey(description, entry, record);
        run.KeepRecord(record);
        std::memcpy(key.data(), entry, size_t(cursor.GetKeySize()));
        PadKeyHigh(description, cursor.GetSortOrder(), key.data(), length);
        cursor.SeekKey(key.data(), true, false);
      }
      return;
    }
    for (;;) {
      const std::span<const uint8_t> record = TakeVisibleRecord(run);
      if (record.empty()) break;
      // Past every key that shares this one's leading fields.
      std::fill(key.begin(), key.end(), 0);
      cursor.BuildKey(record, key.data());
      PadKeyHigh(description, cursor.GetSortOrder(), key.data(), length);
      cursor.SeekKey(key.data(), true, false);
    }
  });
  SortByRecordID(run.Records);
}

// TOP with an ORDER BY an index of the only table serves, every WHERE condition a filter of its
// cursor: that index, whose first TOP records are the rows (a MaxRowCount takes its rows in
// that order too).
std::optional<uint8_t> TSelectExecution::TopThroughIndex() const {
  if (query_.Top < 0 || order_columns_.empty() || aggregated_ || query_.Distinct || tables_.size() != 1 ||
      !where_in_filters_ || !query_.SubQueries.empty() || !operands_.empty())
    return std::nullopt;
  uint8_t index = 0;
  if (!OrderByIndex(*tables_.front()->Cursor, index)) return std::nullopt;
  return index;
}

// The first `count` records of the index and every further one whose ORDER BY columns equal
// the last of them, in RecordID order: among equal ORDER BY values the rows added first stay,
// as when every record is read, whatever further fields the index orders them by.
void TSelectExecution::ReadFirstRecords(TTableRun& run, uint8_t index, size_t count) {
  TDataCursor& cursor = *run.Cursor;
  ReadThroughIndex(cursor, index, [&] {
    cursor.PositionFirst();
    while (run.Records.size() < count && !TakeVisibleRecord(run).empty()) cursor.MoveBy(1);
    // An index keyed by the ORDER BY columns alone runs equal ones in RecordID order already.
    if (run.Records.size() < count || run.Records.empty() ||
        cursor.GetIndexDefinition(index).KeyFieldCount() <= int32_t(order_columns_.size()))
      return;
    const int32_t length = PartialKeyLength(cursor.CurrentIndex(), int32_t(order_columns_.size()), 0);
    std::vector<uint8_t> last(kKeyBufferSize, 0);
    std::vector<uint8_t> next(kKeyBufferSize, 0);
    cursor.BuildKey(run.Records.back(), last.data());
    for (;;) {
      const std::span<const uint8_t> record = VisibleRecord(cursor);
      if (record.empty()) break;
      cursor.BuildKey(record, next.data());
      if (cursor.CompareKeys(last.data(), next.data(), length) != 0) break;
      TakeVisibleRecord(run);
      cursor.MoveBy(1);
    }
  });
  SortByRecordID(run.Records);
}

}  // namespace tavrix
