// Test fixture: an active engine with one local session and a database folder in a temporary
// directory, and cursors made on it. Tables are created through a cursor as the engine does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

// A secondary index descriptor over `fields`.
TIndexDescriptor SecondaryIndex(const std::string& name, std::vector<int16_t> fields, bool unique = false);

}  // namespace tavrix
