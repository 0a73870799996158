// The table component's table operations: create, delete, empty and exists.
#include <memory>

#include "engine/core/data_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/table_component.h"

namespace tavrix {

namespace {

// A cursor on the held database's directory with the table's name, left closed.
std::unique_ptr<TDataCursor> TableCursor(TTavrixDatabase& database, const std::string& table_name, bool exclusive,
                                         bool read_only) {
  auto cursor = std::make_unique<TDataCursor>(*database.EngineDirectory());
  cursor->SetTableName(table_name);
  cursor->Exclusive = exclusive;
  cursor->ReadOnly = read_only;
  return cursor;
}

}  // namespace

void TTavrixTable::CreateTable(const TTableCreateOptions& options) {
  CheckInactive();
  if (TableFieldDefs().Count() == 0) {
    // Otherwise the dataset's own definitions.
    for (int i = 0; i < FieldDefs().Count(); ++i) TableFieldDefs().AddFieldDef().Assign(FieldDefs()[i]);
  }
  TDatabaseUse use(*this, kUseTableOperation);
  if (table_name_.empty()) Error("Missing table name");
  for (int i = 0; i < TableFieldDefs().Count(); ++i) TableFieldDefs()[i].SetFieldNo(i + 1);
  TTableStructure structure = BuildTableStructure(options, TableFieldDefs(), IndexDefs());
  auto cursor = TableCursor(*Database(), table_name_, true, false);
  cursor->CreateTable(structure);
  // Read back from the engine the next time they are asked for.
  index_defs_.SetUpdated(false);
}

void TTavrixTable::DeleteTable() {
  CheckInactive();
  TDatabaseUse use(*this, kUseTableOperation);
  if (table_name_.empty()) Error("Missing table name");
  TableCursor(*Database(), table_name_, true, false)->DeleteTable();
}

void TTavrixTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    TDatabaseUse use(*this, kUseTableOperation);
    Cursor()->EmptyTable();
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  TDatabaseUse use(*this, kUseTableOperation);
  if (table_name_.empty()) Error("Missing table name");
  auto cursor = TableCursor(*Database(), table_name_, true, read_only_);
  cursor->Open();
  try {
    cursor->EmptyTable();
  } catch (...) {
    cursor->Close();
    throw;
  }
  cursor->Close();
}

bool TTavrixTable::Exists() {
  if (Active()) return true;
  if (table_name_.empty()) return false;
  TDatabaseUse use(*this, kUseTableOperation);
  TDataDirectory* directory = Database()->EngineDirectory();
  return directory != nullptr && directory->TableExists(table_name_, false, false);
}

}  // namespace tavrix
