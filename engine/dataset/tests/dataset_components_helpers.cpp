/*
 * Makes, fills and counts test tables through engine cursors instead of the dataset components, so
 * a test can check a component against what the engine itself holds. Each table helper uses a
 * cursor of its own that ends with the call, and CreateItemsTable fills its table through
 * AppendItem.
 */
#include "engine/dataset/tests/dataset_components_helpers.h"

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"

namespace tavrix {

void CreateItemsTable(TDataDirectory& directory, const std::string& table, int count) {
  {
    // The block ends the exclusive cursor before AppendItem opens another one on the same table.
    TDataCursor cursor(directory);
    cursor.SetTableName(table);
    cursor.Exclusive = true;
    TTableStructure structure = ItemsWithThreeIndexes();
    cursor.CreateTable(structure);
  }
  for (int i = 1; i <= count; ++i) AppendItem(directory, table, i);
}

void AppendItem(TDataDirectory& directory, const std::string& table, int32_t code) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.Open();
  TRecordBytes record = NewRecord(cursor);
  SetInt(cursor, record, "CODE", code);
  SetText(cursor, record, "NAME", "item " + std::to_string(code));
  cursor.AppendRecord(record);
}

uint32_t TableRecordCount(TDataDirectory& directory, const std::string& table) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.Open();
  return cursor.GetTableRecordCount();
}

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(nothing raised)";
}

void TestDBDataSet::OpenCursor() {
  ++CursorOpens;
  InitFieldDefs();
  SetRecordLayout(0, 0);
  open_ = true;
}

}  // namespace tavrix
