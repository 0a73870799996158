// Test helpers for datasets over engine cursors: a dataset on a named table of a database
// component (optionally filtered, optionally with fields hidden the way the SQL engine hides
// its auxiliary columns), and the "Notes" table with a memo and a picture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/dataset/cursor_dataset.h"
#include "engine/dataset/tests/dataset_components_helpers.h"

namespace tavrix {

class TestCursorDataSet : public TTavrixDataSet {
 public:
  TestCursorDataSet(TTavrixDatabase& database, std::string table) : database_(database), table_(std::move(table)) {}
  ~TestCursorDataSet() override { CloseOnDestroy(); }

  // An expression filter the cursor activates when it opens (empty: none).
  std::string FilterExpression;
  // Fields (by position) the cursor marks hidden when it opens.
  std::vector<int> HiddenFields;
  // The index (by name) chosen when the dataset opens, as tables choose theirs; empty: the
  // primary.
  std::string IndexName;
  // Computed columns (name, type) added after the table's, as a live result has them.
  std::vector<std::pair<std::string, uint8_t>> ComputedFields;
  // Opens the cursor read-only.
  bool ReadOnlyCursor = false;
  // CreateEngineCursor answers nullptr.
  bool FailCursor = false;

 protected:
  std::unique_ptr<TDatasetCursor> CreateEngineCursor() override;
  void ReapplyIndex() override;

 private:
  TTavrixDatabase& database_;
  std::string table_;
};

// "Notes": ID autoinc (primary), NAME varchar(20), NOTE memo, PIC graphic; rows 1..count
// named "note i" with the memo "memo i".
void CreateNotesTable(TDataDirectory& directory, int count);

// A fixture with the database "Work" open on the test folder.
struct CursorDataSetFixture : DatasetLibraryFixture {
  CursorDataSetFixture();
  TDataDirectory& Directory() { return *database.EngineDirectory(); }
  TTavrixDatabase database;
};

// Another process's side of a test that forks: an engine of its own on `folder`, refused
// locks answered at once, and a cursor open on `table`.
struct OtherProcess {
  explicit OtherProcess(const std::string& folder, const std::string& table = "Items");
  ~OtherProcess();
  // Puts the cursor on the record whose CODE is `code`, read into `record`.
  bool OnCode(int code, TRecordBytes& record);
  TDataEngine engine;
  std::unique_ptr<TDataCursor> cursor;
};

// The engine error code `action` raises, 0 for none, -1 for another exception.
int EngineErrorOf(const std::function<void()>& action);

}  // namespace tavrix
