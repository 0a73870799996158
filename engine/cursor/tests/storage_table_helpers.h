// Test helper: a cursor's storage access attached to a table's files in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "engine/core/tests/table_file_helpers.h"
#include "engine/cursor/cursor_storage.h"
#include "test_support/temp_folder.h"

namespace tavrix {

struct TStorageTable {
  // Creates the table "stok" with these fields and sizes on an active engine.
  TStorageTable(std::vector<TFieldDefinition> fields, uint32_t page_size, uint32_t block_size);
  // Writes everything and opens the files again, as another process would find them.
  void Reopen();

  testing::TempFolder folder;
  TDataEngine engine;
  TTestTableFiles files;
  TCursorStorage storage{nullptr};
};

}  // namespace tavrix
