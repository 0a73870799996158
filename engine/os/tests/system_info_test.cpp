/*
 * Checks the system queries against values read directly from the C library and POSIX where there
 * is one to compare with, and otherwise against fixed formats and bounds, so the tests hold on
 * differing hosts.
 */
#include "engine/os/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <set>
#include <string>

namespace tavrix {
namespace {

TEST(SystemInfoTest, TickDifferenceAcrossTheWrap) {
  // The earlier tick comes first: 0x10 steps reach the wrap to zero and 0x10 more follow, giving
  // 0x20 in unsigned arithmetic.
  EXPECT_EQ(TickDifference(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(TickDifference(100, 350), 250u);
  const uint32_t first = TickCount();
  EXPECT_LT(TickDifference(first, TickCount()), 60000u);
}

TEST(SystemInfoTest, GuidTextsAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string guid = NewGuidString();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (size_t p = 1; p < 37; ++p) {
      // With the opening brace at index 0, the hyphens split the 36 inner characters into groups
      // of 8, 4, 4, 4 and 12.
      if (p == 9 || p == 14 || p == 19 || p == 24) {
        EXPECT_EQ(guid[p], '-') << guid;
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[p])) && !std::islower(guid[p])) << guid;
      }
    }
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(SystemInfoTest, NowUtcCountsDaysFromTheEngineEpoch) {
  const double days = NowUtc();
  // Day 25569 is the Unix epoch on this scale; the tolerance of five seconds, as a fraction of a
  // day, covers the gap between the two clock reads.
  const double expected = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
  EXPECT_NEAR(days, expected, 5.0 / 86400.0);
}

TEST(SystemInfoTest, SystemQueries) {
  EXPECT_EQ(CurrentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_NE(CurrentThreadId(), 0u);
  EXPECT_LE(ComputerNameStr().size(), 15u);
  EXPECT_GT(OsVersionNumber(), 0);
  EXPECT_EQ(OsPlatformId(), 2);
  const std::string temp = TempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(CurrentDirectory(), std::string(cwd));
}

}  // namespace
}  // namespace tavrix
