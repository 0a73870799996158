// Wire handles: distinct, never 0, of the kind asked, and a long-lived table that issues
// millions of them keeps no memory for the released ones.
#include "engine/server/handle_table.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "test_support/process_status.h"

namespace tavrix {
namespace {

TEST(HandleTable, HandlesAreDistinctNonZeroAndOfTheirKind) {
  THandleTable table;
  int object = 0;
  std::unordered_set<uint32_t> seen;
  for (int i = 0; i < 100000; ++i) {
    const uint32_t handle = table.Add(&object, THandleKind::Cursor);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(seen.insert(handle).second) << i;
    EXPECT_EQ(table.Find(handle, THandleKind::Cursor), &object);
    EXPECT_EQ(table.Find(handle, THandleKind::Statement), nullptr);
    table.Remove(handle);
    ASSERT_EQ(table.Find(handle, THandleKind::Cursor), nullptr);
  }
  EXPECT_EQ(table.Count(), 0u);
  // Two tables do not issue in the same order, and the handles do not simply count up.
  THandleTable other;
  const uint32_t a = other.Add(&object, THandleKind::Session), b = other.Add(&object, THandleKind::Session);
  THandleTable third;
  EXPECT_FALSE(third.Add(&object, THandleKind::Session) == a && third.Add(&object, THandleKind::Session) == b);
  EXPECT_NE(b - a, 1u);
}

TEST(HandleTable, ReleasedHandlesKeepNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
  THandleTable table;
  int object = 0;
  const long before = testing::ProcessStatusKiB("VmRSS");
  for (int i = 0; i < 1000000; ++i) table.Remove(table.Add(&object, THandleKind::Session));
  // A set of a million issued handles would hold some 30 MiB.
  EXPECT_LT(testing::ProcessStatusKiB("VmRSS") - before, 8 * 1024);
}

}  // namespace
}  // namespace tavrix
