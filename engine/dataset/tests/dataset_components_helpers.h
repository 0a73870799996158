// Test helpers for the dataset components: the library started for each test, tables made
// and counted through engine cursors, and a minimal dataset over the database binding.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/db_dataset.h"
#include "engine/dataset/engine_component.h"
#include "engine/dataset/session_component.h"
#include "test_support/temp_folder.h"

namespace tavrix {

class TDataDirectory;

// Starts the library (engine component and "Default") and stops it afterwards.
struct DatasetLibraryFixture : ::testing::Test {
  DatasetLibraryFixture() { StartTavrixDatasets(); }
  ~DatasetLibraryFixture() override { StopTavrixDatasets(); }
  TTavrixEngine& Engine() { return *GetEngineComponent(); }

  testing::TempFolder folder;
};

// Creates the table "Items"-shaped (ID autoinc primary, CODE unique, NAME) as `table` and
// appends `count` records with codes 1..count.
void CreateItemsTable(TDataDirectory& directory, const std::string& table, int count);
// Appends one record with `code` (raises what the engine raises).
void AppendItem(TDataDirectory& directory, const std::string& table, int32_t code);
uint32_t TableRecordCount(TDataDirectory& directory, const std::string& table);

// The message of what `action` raises, "(nothing raised)" when it raises nothing.
std::string MessageOf(const std::function<void()>& action);

// A dataset with no records: it only opens and closes over the database binding.
class TestDBDataSet : public TTavrixDBDataSet {
 public:
  using TTavrixDBDataSet::TTavrixDBDataSet;
  ~TestDBDataSet() override { CloseOnDestroy(); }
  int CursorOpens = 0;

 protected:
  void OpenCursor() override;
  void CloseCursor() override { open_ = false; }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {}
  TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return TGetResult::grEOF; }
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalGotoBookmark(const TBookmark&) override {}
  void InternalPost() override {}
  void InternalDelete() override {}

 private:
  bool open_ = false;
};

}  // namespace tavrix
