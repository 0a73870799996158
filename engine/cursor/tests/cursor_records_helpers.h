// Test helpers for record operations: field values written into a cursor's record buffers
// by field name, records appended and found again, and a check of every index of a table
// against its live records that reads the trees independently of the write code.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_evaluator.h"

namespace tavrix {

using TRecordBytes = std::vector<uint8_t>;

// "Items": ID autoinc (primary), CODE integer ("ByCode", unique), NAME varchar(20) ("ByName").
TTableStructure ItemsWithThreeIndexes();

// The field's number (1-based position) by name; fails the test when there is none.
int32_t FieldNumberOf(const TDataCursor& cursor, const std::string& name);
void SetInt(TDataCursor& cursor, TRecordBytes& record, const std::string& field, int32_t value);
void SetText(TDataCursor& cursor, TRecordBytes& record, const std::string& field, const std::string& value);
void SetNull(TDataCursor& cursor, TRecordBytes& record, const std::string& field);
// The value, or NULL without one.
void SetIntOrNull(TDataCursor& cursor, TRecordBytes& record, const std::string& field, std::optional<int32_t> value);
void SetTextOrNull(TDataCursor& cursor, TRecordBytes& record, const std::string& field,
                   const std::optional<std::string>& value);
int32_t GetInt(const TDataCursor& cursor, std::span<const uint8_t> record, const std::string& field);
std::string GetText(const TDataCursor& cursor, std::span<const uint8_t> record, const std::string& field);
bool IsNull(const TDataCursor& cursor, std::span<const uint8_t> record, const std::string& field);

// The evaluator's columns read from the record it is handed, in the cursor's table's layout.
class TRecordColumns final : public TExpValueFetcher {
 public:
  explicit TRecordColumns(TDataCursor& cursor) : cursor_(cursor) {}
  bool FetchColumnValue(const void* record, TExpToken& column) override;

 private:
  TDataCursor& cursor_;
};

// The stored bytes of each value (a field's value as the record holds it after its NULL flag).
template <typename T>
std::vector<TRecordBytes> AllBytes(std::initializer_list<T> values) {
  std::vector<TRecordBytes> all;
  for (const T v : values) {
    TRecordBytes bytes(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
    all.push_back(bytes);
  }
  return all;
}

// A field of a test table and the stored bytes of the values its rows take in turn.
struct TStoredColumn {
  const char* Name;
  uint8_t Type;
  uint8_t Subtype;
  std::vector<TRecordBytes> Values;
};

// The fields of the columns, numbered from 1 in their order.
void AddColumnFields(TTableStructure& s, const std::vector<TStoredColumn>& columns);
// Appends `rows` records: row r takes each column's value r (in turn), or NULL where
// (r + the field's index) is a multiple of `null_every`; then walks the table in slot order.
void AppendColumnRows(TDataCursor& cursor, const std::vector<TStoredColumn>& columns, int32_t rows,
                      int32_t null_every);

// Every slot's record bytes, in slot order.
std::vector<TRecordBytes> RecordsBySlot(TDataCursor& cursor);

// A new record buffer with the table's defaults.
TRecordBytes NewRecord(TDataCursor& cursor);
// Makes the record with that RecordID current; false when there is none.
bool GoToRecordID(TDataCursor& cursor, uint32_t id);
// Reads the current record into `record` and begins its edit: the result code.
uint16_t BeginEdit(TDataCursor& cursor, TRecordBytes& record);
// RecordIDs of the live records in slot order.
std::vector<uint32_t> LiveRecordIDs(TDataCursor& cursor);

// Every index holds exactly the live records: each tree verifies with the record count,
// each live record's key is found with its slot, and the record count equals the live
// slots. Adds failures and returns false on the first fault.
bool AllIndexesVerify(TDataCursor& cursor);

// While it lives, `write` (a write through another cursor) runs before each update and delete
// by `writing`, from the engine's trigger callback, so the lock the write takes finds the
// table changed. `Calls` counts the runs.
class TWriteBeforeEachChange {
 public:
  TWriteBeforeEachChange(TDataEngine& engine, const TDataCursor& writing, std::function<void()> write);
  ~TWriteBeforeEachChange();
  int32_t Calls = 0;

 private:
  static void BeforeChange(void* owner, const TTriggerCall& call);
  TDataEngine& engine_;
  const TDataCursor& writing_;
  std::function<void()> write_;
};

}  // namespace tavrix
