// The record-buffer ring over 25 rows with 10 buffers: scrolling both ways, moving past both
// ends, resync and bookmarks keep the right rows, and BOF and EOF are set as the class library
// sets them.
#include <gtest/gtest.h>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/tests/vector_dataset.h"

namespace tavrix::testing {
namespace {

class GridLink : public TDataLink {
 public:
  // The row numbers the window shows, top first.
  std::vector<int> Window() {
    std::vector<int> ids;
    const int saved = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      ids.push_back(DataSet()->FieldByName("ID").AsInteger());
    }
    SetActiveRecord(saved);
    return ids;
  }
};

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 25; ++i) data.AddRow({TVariant(i), TVariant("row " + std::to_string(i))});
    source.SetDataSet(&data);
    grid.SetDataSource(&source);
    grid.SetBufferCount(10);
    data.Open();
  }
  int Id() { return data.FieldByName("ID").AsInteger(); }

  TVectorDataSet data{{{"ID", TFieldType::ftInteger}, {"NAME", TFieldType::ftString, 20}}};
  TDataSource source;
  GridLink grid;
};

std::vector<int> Range(int first, int last) {
  std::vector<int> ids;
  for (int i = first; i <= last; ++i) ids.push_back(i);
  return ids;
}

TEST_F(Navigation, OpenFillsTheRingFromTheFirstRow) {
  EXPECT_EQ(data.BufferCount(), 10);
  EXPECT_EQ(data.BufferRecordCount(), 10);
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(data.Bof());
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(data.RecNo(), 1);
  EXPECT_EQ(data.RecordCount(), 25);
  EXPECT_EQ(grid.Window(), Range(1, 10));
}

TEST_F(Navigation, ScrollingForwardAndBackKeepsEveryRowInItsPlace) {
  for (int expected = 2; expected <= 25; ++expected) {
    data.Next();
    ASSERT_EQ(Id(), expected);
    ASSERT_EQ(data.RecNo(), expected);
    ASSERT_FALSE(data.Bof());
    ASSERT_FALSE(data.Eof());
  }
  EXPECT_EQ(grid.Window(), Range(16, 25));
  EXPECT_EQ(grid.ActiveRecord(), 9);
  data.Next();  // no row after the last: EOF, the record stays
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(Id(), 25);
  for (int expected = 24; expected >= 1; --expected) {
    data.Prior();
    ASSERT_EQ(Id(), expected);
    ASSERT_FALSE(data.Eof());
  }
  EXPECT_FALSE(data.Bof());
  EXPECT_EQ(grid.Window(), Range(1, 10));
  EXPECT_EQ(grid.ActiveRecord(), 0);
  data.Prior();
  EXPECT_TRUE(data.Bof());
  EXPECT_EQ(Id(), 1);
}

TEST_F(Navigation, MoveByPastBothEndsStopsOnTheEndRowAndSetsTheFlag) {
  EXPECT_EQ(data.MoveBy(7), 7);
  EXPECT_EQ(Id(), 8);
  EXPECT_EQ(data.MoveBy(100), 17);
  EXPECT_EQ(Id(), 25);
  EXPECT_TRUE(data.Eof());
  EXPECT_FALSE(data.Bof());
  EXPECT_EQ(data.MoveBy(1), 0);  // already at EOF: nothing moves
  EXPECT_EQ(data.MoveBy(-12), -12);
  EXPECT_EQ(Id(), 13);
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(data.MoveBy(-100), -12);
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(data.Bof());
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(data.MoveBy(-1), 0);
}

TEST_F(Navigation, FirstAndLastSetTheirFlagsAndFillTheRingFromTheirEnd) {
  data.Last();
  EXPECT_EQ(Id(), 25);
  EXPECT_TRUE(data.Eof());
  EXPECT_FALSE(data.Bof());
  EXPECT_EQ(grid.Window(), Range(16, 25));
  data.First();
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(data.Bof());
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(grid.Window(), Range(1, 10));
}

TEST_F(Navigation, ResyncExactKeepsTheRowsPlaceAndCentredPutsItInTheMiddle) {
  data.MoveBy(14);  // row 15, shown in the ring's last position
  ASSERT_EQ(Id(), 15);
  const int place = data.ActiveRecord();
  data.ResetFetches();
  // Resync works from where the cursor stands: callers put it on the active record first.
  data.UpdateCursorPos();
  data.Resync(rmExact);
  EXPECT_EQ(Id(), 15);
  EXPECT_EQ(data.ActiveRecord(), place);
  EXPECT_EQ(data.BufferRecordCount(), 10);
  EXPECT_EQ(data.Fetches(), 10);
  data.UpdateCursorPos();
  data.Resync(rmExact | rmCenter);
  EXPECT_EQ(Id(), 15);
  EXPECT_EQ(data.ActiveRecord(), 4);  // (10 - 1) / 2
  EXPECT_EQ(grid.Window(), Range(11, 20));
  // Near an end the ring still fills: centring on row 2 shows rows 1..10.
  data.SetRecNo(2);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(grid.Window(), Range(1, 10));
}

TEST_F(Navigation, BookmarksReturnToTheirRowWhereverTheRingStands) {
  data.MoveBy(3);
  const TBookmark row4 = data.GetBookmark();
  data.MoveBy(17);
  const TBookmark row21 = data.GetBookmark();
  EXPECT_TRUE(data.BookmarkValid(row4));
  EXPECT_EQ(data.CompareBookmarks(row4, row21), -1);
  EXPECT_EQ(data.CompareBookmarks(row21, row4), 1);
  EXPECT_EQ(data.CompareBookmarks(row4, row4), 0);
  EXPECT_EQ(data.CompareBookmarks(row4, TBookmark()), -1);
  EXPECT_EQ(data.CompareBookmarks(TBookmark(), row4), 1);
  data.GotoBookmark(row4);
  EXPECT_EQ(Id(), 4);
  EXPECT_FALSE(data.Bof());
  EXPECT_FALSE(data.Eof());
  data.GotoBookmark(row21);
  EXPECT_EQ(Id(), 21);
  data.Next();
  EXPECT_EQ(Id(), 22);
  // A deleted row's bookmark is no longer valid, and going to it fails.
  data.GotoBookmark(row4);
  data.Delete();
  EXPECT_EQ(Id(), 5);
  EXPECT_FALSE(data.BookmarkValid(row4));
  EXPECT_THROW(data.GotoBookmark(row4), EDatabaseError);
}

TEST_F(Navigation, AnEmptyDatasetIsAtBothEnds) {
  TVectorDataSet empty{{{"ID", TFieldType::ftInteger}}};
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  empty.Next();
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.FieldByName("ID").IsNull());
  EXPECT_THROW(empty.Delete(), EDatabaseError);
}

TEST_F(Navigation, ARingOfOneStillWalksEveryRow) {
  grid.SetBufferCount(1);
  EXPECT_EQ(data.BufferCount(), 1);
  data.First();
  int seen = 0;
  while (!data.Eof()) {
    ++seen;
    ASSERT_EQ(Id(), seen);
    data.Next();
  }
  EXPECT_EQ(seen, 25);
}

TEST_F(Navigation, RebuiltBuffersComeBackCentredOnTheCurrentRow) {
  data.MoveBy(16);
  data.RebuildRing();
  EXPECT_EQ(Id(), 17);
  EXPECT_EQ(data.BufferRecordCount(), 10);
  EXPECT_EQ(grid.Window(), Range(13, 22));
  data.Next();
  EXPECT_EQ(Id(), 18);
  EXPECT_EQ(data.GetFieldNames(), (std::vector<std::string>{"ID", "NAME"}));
}

TEST_F(Navigation, AWindowAttachedNearTheEndShowsAFullPage) {
  // A second, larger window joins while the first stands on the last rows: the ring grows
  // backwards, and the first window keeps showing the same rows.
  data.Last();
  data.Prior();  // row 24
  GridLink page;
  page.SetBufferCount(15);
  page.SetDataSource(&source);
  EXPECT_EQ(data.BufferCount(), 15);
  EXPECT_EQ(data.BufferRecordCount(), 15);
  EXPECT_EQ(Id(), 24);
  EXPECT_EQ(page.Window(), Range(11, 25));
  EXPECT_EQ(page.ActiveRecord(), 13);
  EXPECT_EQ(grid.Window(), Range(16, 25));
  EXPECT_EQ(grid.ActiveRecord(), 8);
  data.Next();
  EXPECT_EQ(Id(), 25);
  EXPECT_EQ(grid.Window(), Range(16, 25));
  // A window alone on a dataset standing on its last row.
  TVectorDataSet rows{{{"ID", TFieldType::ftInteger}}};
  for (int i = 1; i <= 25; ++i) rows.AddRow({TVariant(i)});
  rows.Open();
  rows.Last();
  TDataSource rows_source;
  rows_source.SetDataSet(&rows);
  GridLink alone;
  alone.SetBufferCount(10);
  alone.SetDataSource(&rows_source);
  EXPECT_EQ(alone.Window(), Range(16, 25));
  EXPECT_EQ(alone.ActiveRecord(), 9);
  EXPECT_TRUE(rows.Eof());
  rows.Prior();
  EXPECT_EQ(rows.FieldByName("ID").AsInteger(), 24);
  EXPECT_EQ(alone.Window(), Range(16, 25));
}

TEST_F(Navigation, ShrinkingTheRingKeepsTheCurrentRow) {
  data.MoveBy(8);  // row 9 at ring position 8
  grid.SetBufferCount(3);
  EXPECT_EQ(data.BufferCount(), 3);
  EXPECT_EQ(Id(), 9);
  data.Next();
  EXPECT_EQ(Id(), 10);
  data.Prior();
  data.Prior();
  EXPECT_EQ(Id(), 8);
}

}  // namespace
}  // namespace tavrix::testing
