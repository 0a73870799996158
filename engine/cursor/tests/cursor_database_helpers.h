// Test fixture: an active engine with one local session and a database folder in a temporary
// directory, and cursors made on it. Tables are created through a cursor as the engine does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "test_support/temp_folder.h"

namespace tavrix {

struct CursorDatabaseFixture : ::testing::Test {
  CursorDatabaseFixture();
  ~CursorDatabaseFixture() override;

  // A closed cursor on `table` (in `in`, else the fixture's database).
  TDataCursor& NewCursor(const std::string& table, TDataDirectory* in = nullptr);
  // Creates the table (the structure is completed in place) and returns it.
  TTableStructure Create(const std::string& table, TTableStructure s);
  // A cursor on `table`, opened.
  TDataCursor& Open(const std::string& table);
  // The whole of a file in the database folder.
  std::string Bytes(const std::string& name) const;

  testing::TempFolder folder;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> cursors;
};

// The table "Items" (ItemsWithThreeIndexes) holding `rows` rows appended in turn, the i-th with
// the CODE and NAME `row(i)` gives; no journal step hook a test set outlives it.
struct FilledItemsFixture : CursorDatabaseFixture {
  using TRowValues = std::function<std::pair<int32_t, std::string>(int32_t)>;
  FilledItemsFixture(int32_t rows, const TRowValues& row);
  ~FilledItemsFixture() override;

  // Appends a row with this CODE and NAME.
  static void AppendItem(TDataCursor& cursor, const std::pair<int32_t, std::string>& values);
};

// For a racer among processes: `run(cursor, n)` for n = 0 .. runs - 1 through an exclusive,
// closed cursor on the table "racer<racer>" of `folder`, in an engine of its own (its session's
// work tables in `work` unless empty), until one run throws or returns false; the failure is
// told on standard error. 0 when every run passed, else 1.
int RunAsRacer(const std::string& folder, int racer, int runs, const std::string& work,
               const std::function<bool(TDataCursor&, int)>& run);

// A secondary index descriptor over `fields`.
TIndexDescriptor SecondaryIndex(const std::string& name, std::vector<int16_t> fields, bool unique = false);

}  // namespace tavrix
