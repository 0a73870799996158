// A filter's range walk along more index leaves than the index cache holds: the walk's leaves
// take their share of the cache and no more, so the pages the cache held before (another
// index's, here) stay cached, and the answer is the same every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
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

// The cache's count of the pages it would rather keep (inner pages with keys) follows the
// pages as they are read, recycled, split, change kind, lose their keys and come back from a
// rollback's images: after each step it equals the count got by asking the index file about
// every cached page, and inner pages are among them.
TEST_F(RangeWalkCache, TheKeptPageCountFollowsThePagesThroughWalksSplitsDeletesAndARollback) {
  TDataCursor& cursor = Open("Items");
  TIndexFile& index = cursor.Table()->IndexFile();
  int32_t most_kept = 0;
  const auto expect_counted = [&](const std::string& step) {
    int32_t kept = 0;
    for (const int32_t number : index.RecentlyUsedNumbers()) kept += index.KeepLonger(*index.FindCachedBuffer(number));
    EXPECT_EQ(index.KeptCount(), kept) << step;
    most_kept = std::max(most_kept, kept);
  };
  expect_counted("opened");
  EXPECT_EQ(CountWhere(cursor, "NAME LIKE 'NA%'"), uint32_t(kRows / 2));
  expect_counted("walked");
  // Appends split leaves and the nodes above them; a rolled-back transaction's pages come back.
  // In transactions: a commit per change would write the files every time.
  directory->StartTransaction(false, {"Items"});
  for (int32_t i = 1; i <= 3000; ++i) {
    AppendItem(cursor, {kRows + i, "NC" + std::to_string((i * 7919) % 9973)});
    if (i % 500 == 0) expect_counted("appended " + std::to_string(i));
  }
  directory->Commit(false, true);
  expect_counted("committed");
  directory->StartTransaction(false, {"Items"});
  for (int32_t i = 1; i <= 1500; ++i) AppendItem(cursor, {2 * kRows + i, "ND" + std::to_string(i)});
  expect_counted("appended in a transaction");
  directory->Rollback();
  expect_counted("rolled back");
  // Deletes empty leaves and take keys from the nodes, down to a root that is a leaf again or
  // keeps a few keys.
  cursor.SelectIndex(0);
  directory->StartTransaction(false, {"Items"});
  uint32_t deleted = 0;
  // Slot by slot: each record is read where it lies, once.
  const uint32_t slots = cursor.GetRecordSlotCount();
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    cursor.ReadRecordBySlot(slot);
    const std::span<const uint8_t> found = cursor.GetRecordBuffer();
    if (TCursorStorage::GetRecordStatus(found) != kSlotInUse) continue;
    cursor.DeleteRecord(TRecordBytes(found.begin(), found.end()));
    if (++deleted % 1000 == 0) expect_counted("deleted " + std::to_string(deleted));
  }
  EXPECT_EQ(deleted, uint32_t(kRows + 3000));
  directory->Commit(false, true);
  expect_counted("deleted all");
  EXPECT_EQ(CountWhere(cursor, "NAME LIKE 'N%'"), 0u);
  expect_counted("walked the empty index");
  EXPECT_GT(most_kept, 0);
}

}  // namespace
}  // namespace tavrix
