// Ranges over ascending and descending keys of random rows (texts with expanding and ignored
// characters among them) against a sorted model made with the collation routines alone.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/cursor/filter/tests/find_model_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"

namespace tavrix {
namespace {

#ifdef TAVRIX_SLOW_BUILD
// Smaller numbers for slow builds: the work grows with both, as each range is compared with every
// row and walked twice.
constexpr int32_t kRows = 800;
constexpr int32_t kRanges = 25;
#else
constexpr int32_t kRows = 3000;
constexpr int32_t kRanges = 60;
#endif

struct RangeTest : CursorDatabaseFixture {};

// SetToBegin stands before the first record, so the first GetNextRecord returns it. Any result
// other than 0 ends the walk.
std::vector<uint32_t> WalkForward(TDataCursor& cursor) {
  std::vector<uint32_t> ids;
  std::vector<uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0) ids.push_back(FindRowOf(cursor, record).RecordID);
  return ids;
}

// Puts each ID in front of the earlier ones, so the list comes out in ascending index order and
// can be compared with the same expectation as WalkForward.
std::vector<uint32_t> WalkBackward(TDataCursor& cursor) {
  std::vector<uint32_t> ids;
  std::vector<uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.SetToEnd();
  while (cursor.GetPriorRecord(record) == 0) ids.insert(ids.begin(), FindRowOf(cursor, record).RecordID);
  return ids;
}

TEST_F(RangeTest, RangesAgreeWithASortedModel) {
  Create("people", FindTable());
  TDataCursor& cursor = Open("people");
  // The fixed seed makes a failing range, named by its index and number in the trace, come up
  // again on the next run.
  std::mt19937 random(31);
  std::vector<TFindRow> rows;
  for (int32_t i = 0; i < kRows; ++i) {
    TFindRow row;
    row.Id = i + 1;
    row.Name = RandomText(random, 4);
    row.Num = int32_t(random() % 10);
    row.City = RandomText(random, 2);
    // Appended before it is stored: the model reads the row's RecordID later, and this test does
    // not set it itself.
    AppendFindRow(cursor, row);
    rows.push_back(row);
  }
  for (const uint8_t index : {uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4)}) {
    SCOPED_TRACE("index " + std::to_string(index));
    cursor.SelectIndex(index);
    cursor.RecalcRangeAndFilters();
    const TFindModel model(index);
    const std::vector<TFindRow> sorted = model.Sorted(rows);
    for (int32_t n = 0; n < kRanges; ++n) {
      TFindRow low = rows[random() % rows.size()];
      TFindRow high = rows[random() % rows.size()];
      if (random() % 4 == 0) std::swap(low, high);  // start above end at times: empty
      // The two bounds draw their field counts separately. A bound on fewer fields than the index
      // has compares only those, so it takes in every row that agrees with it there.
      const int32_t low_fields = 1 + int32_t(random() % uint32_t(model.FieldCount()));
      const int32_t high_fields = 1 + int32_t(random() % uint32_t(model.FieldCount()));
      SCOPED_TRACE("range " + std::to_string(n));
      std::vector<uint32_t> expected;
      for (const TFindRow& row : sorted)
        if (model.Compare(row, low, low_fields, false) >= 0 && model.Compare(row, high, high_fields, false) <= 0)
          expected.push_back(row.RecordID);
      cursor.SetRange(false, FindRecordOf(cursor, low).data(), low_fields, FindRecordOf(cursor, high).data(),
                      high_fields);
      // The count comes from the index while the walks read records, so all three have to agree
      // with the model, also for an empty range.
      ASSERT_EQ(cursor.GetRecordCount(), expected.size());
      ASSERT_EQ(WalkForward(cursor), expected);
      ASSERT_EQ(WalkBackward(cursor), expected);
    }
    cursor.ResetRange();
    EXPECT_EQ(cursor.GetRecordCount(), uint32_t(kRows));
    EXPECT_EQ(cursor.GetRangeFirstOrdinal(), 1u);
    EXPECT_EQ(cursor.GetRangeLastOrdinal(), uint32_t(kRows));
  }
}

// Within a range, finds stay inside it and positions count from its first record.
TEST_F(RangeTest, FindInsideARange) {
  Create("people", FindTable());
  TDataCursor& cursor = Open("people");
  // Num takes each value from 0 to 4 four times. The range 1 to 2 therefore holds eight records:
  // positions 1 to 4 have Num 1, and 5 to 8 have Num 2.
  for (int32_t i = 1; i <= 20; ++i) {
    TFindRow row;
    row.Id = i;
    row.Num = i % 5;
    row.Name = std::string(1, char('A' + i % 7));
    AppendFindRow(cursor, row);
  }
  cursor.SelectIndex(4);
  cursor.RecalcRangeAndFilters();
  TFindRow low, high;
  low.Num = 1;
  high.Num = 2;
  cursor.SetRange(false, FindRecordOf(cursor, low).data(), 1, FindRecordOf(cursor, high).data(), 1);
  EXPECT_EQ(cursor.GetRecordCount(), 8u);
  std::vector<uint8_t> out(cursor.GetRecordSize(), 0);
  TFindRow search;
  search.Num = 4;
  // Above the range: its last record, after the end.
  EXPECT_FALSE(cursor.FindKey(false, FindRecordOf(cursor, search).data(), 1, true, 0, out));
  EXPECT_EQ(FindRowOf(cursor, out).Num, 2);
  search.Num = 2;
  EXPECT_TRUE(cursor.FindKey(false, FindRecordOf(cursor, search).data(), 1, false, 0, out));
  // Position 5 within the range. Counted over the whole index it would be 9, behind the four
  // records with Num 0.
  EXPECT_EQ(cursor.GetRecordNumber(), 5u);
  // Four records have Num 0, but they lie below the range, so the find must miss them.
  search.Num = 0;
  EXPECT_FALSE(cursor.FindKey(false, FindRecordOf(cursor, search).data(), 1, false, 0, out));
}

}  // namespace
}  // namespace tavrix
