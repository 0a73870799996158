// Index keys and ranges of the dataset over a cursor: index information, key buffers edited
// in set-key state, ranges that reach the cursor only when they change, open-ended ranges,
// the link range, switching index, and putting filter and range aside and back.
#include <gtest/gtest.h>

#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"

namespace tavrix {
namespace {

struct CursorDataSetKeysTest : CursorDataSetFixture {
  // Every test here starts with 100 records whose CODE runs from 1 to 100.
  CursorDataSetKeysTest() { CreateItemsTable(Directory(), "Items", 100); }

  // Sets the range start (and the end, when `to` is not 0) on CODE.
  static void SetCodeRange(TTavrixDataSet& items, int from, int to) {
    // Passing true empties the key buffer first. After a range of 10 to 20, a start of 95 with the
    // end left alone reads 95 to 100, because the old end of 20 is gone.
    items.SetKeyBuffer(TTavrixDataSet::kkRangeStart, true);
    items.FieldByName("CODE").SetAsInteger(from);
    items.Post();
    items.SetKeyBuffer(TTavrixDataSet::kkRangeEnd, true);
    // The end buffer is posted even when no value was written to it. That is what makes the range
    // open-ended.
    if (to != 0) items.FieldByName("CODE").SetAsInteger(to);
    items.Post();
  }
  static std::vector<int> Codes(TTavrixDataSet& items) {
    std::vector<int> codes;
    // Walks the records in the order of the current index, through whatever range and filters
    // apply, and leaves the dataset at its end.
    for (items.First(); !items.Eof(); items.Next()) codes.push_back(items.FieldByName("CODE").AsInteger());
    return codes;
  }
};

TEST_F(CursorDataSetKeysTest, IndexInformationFollowsTheCurrentIndex) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  ASSERT_EQ(items.IndexFieldCount(), 1);
  EXPECT_EQ(items.GetIndexField(0).FieldName(), "ID");
  EXPECT_TRUE(items.IsIndexField(items.FieldByName("ID")));
  EXPECT_FALSE(items.IsIndexField(items.FieldByName("CODE")));
  // Valid positions run from 0 to IndexFieldCount() - 1, so with one index field both 1 and -1 are
  // refused.
  EXPECT_NE(MessageOf([&] { items.GetIndexField(1); }).find("Field index out of range"), std::string::npos);
  EXPECT_NE(MessageOf([&] { items.GetIndexField(-1); }).find("Field index out of range"), std::string::npos);

  items.SwitchToIndex("ByName");
  EXPECT_EQ(items.GetIndexField(0).FieldName(), "NAME");
  items.First();
  EXPECT_EQ(items.FieldByName("NAME").AsString(), "item 1");
  items.Next();
  EXPECT_EQ(items.FieldByName("NAME").AsString(), "item 10");  // by name now
  EXPECT_EQ(items.RecordCount(), 100);
  // An empty name selects the primary index again.
  items.SwitchToIndex("");
  EXPECT_EQ(items.GetIndexField(0).FieldName(), "ID");
  EXPECT_NE(EngineErrorOf([&] { items.SwitchToIndex("NoSuchIndex"); }), 0);
}

TEST_F(CursorDataSetKeysTest, TheSystemPrimaryIndexNamesRecordIDWhenNoFieldStandsForIt) {
  {
    TDataCursor cursor(Directory());
    cursor.SetTableName("Plain");
    cursor.Exclusive = true;
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 20));
    // No index field was set in the structure, so the primary index still counts one field, but
    // the dataset has no field object to return for it.
    cursor.CreateTable(s);
  }
  TestCursorDataSet plain(database, "Plain");
  plain.Open();
  ASSERT_EQ(plain.IndexFieldCount(), 1);
  EXPECT_EQ(MessageOf([&] { plain.GetIndexField(0); }), "Cannot access index field 'RecordID'");
}

TEST_F(CursorDataSetKeysTest, TheSameRangeReachesTheCursorOnceAndAnUntouchedEndLeavesItOpen) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  items.SwitchToIndex("ByCode");
  SetCodeRange(items, 10, 20);
  EXPECT_TRUE(items.ApplyRange());
  // The buffers have not changed since the last call, so the answer is false and the count of
  // applications stays at 1.
  EXPECT_FALSE(items.ApplyRange());
  EXPECT_EQ(items.RangeApplications(), 1);
  items.First();
  // Both ends belong to the range: 10 to 20 holds 11 records.
  EXPECT_EQ(items.RecordCount(), 11);
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 10);

  // Only key fields are written in set-key state; a cancelled key edit changes nothing.
  items.SetKeyBuffer(TTavrixDataSet::kkRangeStart, false);
  EXPECT_NE(MessageOf([&] { items.FieldByName("NAME").SetAsString("x"); }).find("not in the current index"),
            std::string::npos);
  items.FieldByName("CODE").SetAsInteger(50);
  // Cancel discards the 50 and leaves the start at 10, so the next ApplyRange finds nothing new to
  // send.
  items.Cancel();
  EXPECT_EQ(items.State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(items.ApplyRange());
  EXPECT_EQ(items.RangeApplications(), 1);

  SetCodeRange(items, 95, 0);
  EXPECT_TRUE(items.ApplyRange());
  EXPECT_EQ(Codes(items), (std::vector<int>{95, 96, 97, 98, 99, 100}));

  // An untouched start is open too.
  items.SetKeyBuffer(TTavrixDataSet::kkRangeStart, true);
  items.Post();
  items.SetKeyBuffer(TTavrixDataSet::kkRangeEnd, true);
  items.FieldByName("CODE").SetAsInteger(3);
  items.Post();
  EXPECT_TRUE(items.ApplyRange());
  // The start was emptied and posted without a value, so reading begins at the lowest CODE and
  // stops after 3.
  EXPECT_EQ(Codes(items), (std::vector<int>{1, 2, 3}));
  // Sets up the open-ended range again for the cancel and reapply steps below.
  SetCodeRange(items, 95, 0);
  EXPECT_TRUE(items.ApplyRange());

  EXPECT_TRUE(items.CancelRange());
  // No range is in force any more, so a second cancel reports that nothing changed.
  EXPECT_FALSE(items.CancelRange());
  EXPECT_EQ(items.RecordCount(), 100);
  // The range buffers still hold 95..: applied again it comes back.
  EXPECT_TRUE(items.ApplyRange());
  EXPECT_EQ(items.RecordCount(), 6);
}

TEST_F(CursorDataSetKeysTest, SwitchingIndexDropsTheRange) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  items.SwitchToIndex("ByCode");
  SetCodeRange(items, 1, 5);
  items.ApplyRange();
  EXPECT_EQ(items.RecordCount(), 5);
  // The range was made of CODE keys, which mean nothing in an index on NAME, so all 100 records
  // are visible again.
  items.SwitchToIndex("ByName");
  EXPECT_EQ(items.RecordCount(), 100);
  EXPECT_FALSE(items.Cursor()->RangeSet());
}

TEST_F(CursorDataSetKeysTest, TheLinkRangeTakesTheValuesOfOtherFields) {
  TestCursorDataSet master(database, "Items");
  TestCursorDataSet items(database, "Items");
  master.Open();
  items.Open();
  items.SwitchToIndex("ByCode");
  master.Locate("CODE", TVariant(42), 0);
  // The master stands on CODE 42, and that value serves as both start and end of the range, which
  // leaves one record.
  items.SetLinkRange({&master.FieldByName("CODE")});
  EXPECT_TRUE(items.ApplyRange());
  EXPECT_EQ(Codes(items), std::vector<int>{42});
  // The master has not moved, so the link gives the same range and nothing is applied.
  EXPECT_FALSE(items.ApplyRange());
}

TEST_F(CursorDataSetKeysTest, SaveClearAndRestoreBringBackRangeAndFilters) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  items.SwitchToIndex("ByCode");
  SetCodeRange(items, 10, 30);
  items.ApplyRange();
  items.SetFilter("NAME = 'item 1*'");
  int rejected = 0;
  items.SetOnFilterRecord([&](TDataSet& dataset, bool& accept) {
    // Counts refusals so the test can tell that the handler really ran and did not merely stay
    // installed.
    accept = dataset.FieldByName("CODE").AsInteger() != 15;
    if (!accept) ++rejected;
  });
  items.SetFiltered(true);
  // The pattern matches items 1, 10 to 19 and 100. The range of 10 to 30 removes 1 and 100, and
  // the handler removes 15, which leaves nine codes.
  const std::vector<int> filtered{10, 11, 12, 13, 14, 16, 17, 18, 19};
  EXPECT_EQ(Codes(items), filtered);

  items.SaveFilterAndRange();
  // Clearing resets the filter text and the Filtered flag as well as the range, so the checks
  // below see a plain dataset of 100 records.
  EXPECT_TRUE(items.ClearFilterAndRange());
  EXPECT_FALSE(items.Filtered());
  EXPECT_TRUE(items.Filter().empty());
  EXPECT_EQ(items.RecordCount(), 100);

  EXPECT_TRUE(items.RestoreFilterAndRange());
  EXPECT_TRUE(items.Filtered());
  EXPECT_EQ(items.Filter(), "NAME = 'item 1*'");
  EXPECT_EQ(Codes(items), filtered);
  ASSERT_TRUE(items.OnFilterRecord());
  EXPECT_GT(rejected, 0);

  // A filter set while the others are put aside goes when they come back.
  items.SaveFilterAndRange();
  items.ClearFilterAndRange();
  items.SetFilter("CODE < 5");
  items.SetOnFilterRecord([](TDataSet& dataset, bool& accept) { accept = dataset.FieldByName("CODE").AsInteger() != 2; });
  items.SetFiltered(true);
  // The range is put aside too, so the filter reaches the low codes: 1 to 4 pass it and the
  // handler drops 2.
  EXPECT_EQ(Codes(items), (std::vector<int>{1, 3, 4}));
  items.RestoreFilterAndRange();
  EXPECT_EQ(items.Filter(), "NAME = 'item 1*'");
  EXPECT_EQ(Codes(items), filtered);
  // One filter text and one handler make two cursor filters. A higher count would mean that the
  // temporary pair had stayed on the cursor.
  EXPECT_EQ(items.Cursor()->GetFilterCount(), 2);
}

}  // namespace
}  // namespace tavrix
