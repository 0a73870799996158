// The trigger record as a dataset: a before-update handler that changes a field changes the
// stored row, an after-trigger's write is ignored, and the record iterates as one record.
#include <gtest/gtest.h>

#include <string>

#include "engine/dataset/base_dataset.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/dataset/trigger_record.h"

namespace tavrix {
namespace {

struct TriggerRecordTest : CursorDataSetFixture {
  TriggerRecordTest() { CreateItemsTable(Directory(), "Items", 3); }
  // The handlers capture locals of a test body that has already returned. This destructor runs
  // before the base fixture's, so nothing the base does while tearing down can call into them.
  ~TriggerRecordTest() override {
    Engine().BeforeUpdateTrigger = nullptr;
    Engine().AfterUpdateTrigger = nullptr;
    Engine().BeforeInsertTrigger = nullptr;
  }
};

TEST_F(TriggerRecordTest, ABeforeUpdateHandlerChangesTheStoredRow) {
  int visited = 0;
  std::string old_name;
  Engine().BeforeUpdateTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string& table,
                                     TTavrixRecord& record) {
    EXPECT_EQ(table, "Items");
    TTavrixRecordDataSet& row = record.DataSet();
    // The before-update record arrives in edit state, which is what lets the handler's field
    // writes through; the after-update record below comes in browse state.
    EXPECT_EQ(row.State(), TDataSetState::dsEdit);
    // The edit touched only CODE, so the old value of NAME is still the stored "item 2".
    old_name = row.GetStateFieldValue(TDataSetState::dsOldValue, row.FieldByName("NAME")).AsString();
    // CODE already reads as the 20 set by the edit, not as the stored number, so the name becomes
    // "by trigger 20".
    row.FieldByName("NAME").SetAsString("by trigger " + std::to_string(row.FieldByName("CODE").AsInteger()));
    EXPECT_TRUE(record.Modified());
  };
  Engine().AfterUpdateTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                    TTavrixRecord& record) {
    TTavrixRecordDataSet& row = record.DataSet();
    EXPECT_EQ(row.State(), TDataSetState::dsBrowse);
    for (row.First(); !row.Eof(); row.Next()) ++visited;
    row.FieldByName("NAME").SetAsString("ignored");  // not in edit: dropped
    EXPECT_EQ(row.FieldByName("NAME").AsString(), "by trigger 20");
  };

  TestCursorDataSet items(database, "Items");
  items.Open();
  items.First();
  items.Next();
  items.Edit();
  items.FieldByName("CODE").SetAsInteger(20);
  items.Post();
  EXPECT_EQ(visited, 1);
  EXPECT_EQ(old_name, "item 2");
  EXPECT_EQ(items.FieldByName("NAME").AsString(), "by trigger 20");
  // The checks above read the dataset's view right after the post; closing and reopening shows
  // that the handler's name was stored and not just displayed.
  items.Close();
  items.Open();
  items.SetRecNo(2);
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 20);
  EXPECT_EQ(items.FieldByName("NAME").AsString(), "by trigger 20");
}

TEST_F(TriggerRecordTest, ABeforeInsertHandlerFillsAFieldOfTheNewRow) {
  Engine().BeforeInsertTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                     TTavrixRecord& record) {
    TField& name = record.DataSet().FieldByName("NAME");
    // A name the user had entered would be kept. This test sets only CODE, so NAME is null here
    // and gets the default.
    if (name.IsNull()) name.SetAsString("unnamed");
  };
  TestCursorDataSet items(database, "Items");
  items.Open();
  items.Append();
  items.FieldByName("CODE").SetAsInteger(9);
  items.Post();
  items.Close();
  items.Open();
  items.Last();
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 9);
  EXPECT_EQ(items.FieldByName("NAME").AsString(), "unnamed");
}

}  // namespace
}  // namespace tavrix
