// A filter's range walk along more index leaves than the index cache holds: the walk's leaves
// take their share of the cache and no more, so the pages the cache held before (another
// index's, here) stay cached, and the answer is the same every time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"

namespace tavrix {
namespace {

constexpr int32_t kRows = 12000;
// About twenty pages: the name index's leaves under the prefix are about twice as many.
constexpr int32_t kIndexCache = 96 << 10;

struct RangeWalkCache : FilledItemsFixture {
  RangeWalkCache()
      : FilledItemsFixture(kRows, [](int32_t i) {
          // Every other name starts with "NA": the range spans the index.
          return std::pair{i, (i % 2 == 0 ? "NA" : "NB") + std::to_string((i * 4801) % 9973)};
        }) {
    engine.MaxTableIndexBufferSize = kIndexCache;
  }

  static uint32_t CountWhere(TDataCursor& cursor, const std::string& text) {
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
    cursor.ActivateFilter(filter);
    const uint32_t count = cursor.GetRecordCount();
    cursor.DropFilter(filter);
    return count;
  }
};

TEST_F(RangeWalkCache, AWalkLongerThanTheCacheLeavesWhatItHeldBefore) {
  TDataCursor& cursor = Open("Items");
  TIndexFile& index = cursor.Table()->IndexFile();
  // The primary index's root and first leaf, the most recently used pages.
  cursor.SelectIndex(0);
  cursor.SetToBegin();
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  const std::vector<int32_t> recent = index.RecentlyUsedNumbers();
  ASSERT_GE(recent.size(), 2u);
  const std::vector<int32_t> primary(recent.begin(), recent.begin() + 2);

  for (int32_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(CountWhere(cursor, "NAME LIKE 'NA%'"), uint32_t(kRows / 2));
    EXPECT_GT(index.WalkedCount(), 0);
    EXPECT_LE(index.WalkedCount(), int32_t(index.BufferCount() * 3 / 4) + 1);
    for (const int32_t page : primary) EXPECT_NE(index.FindCachedBuffer(page), nullptr) << "page " << page;
  }
  EXPECT_EQ(CountWhere(cursor, "NAME LIKE 'NB1%'"), CountWhere(cursor, "NAME >= 'NB1' AND NAME < 'NB2'"));
}

}  // namespace
}  // namespace tavrix
