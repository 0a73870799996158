#include "engine/os/locked_ranges.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace tavrix::os_detail {
namespace {

// The plain reference: first -> last of every held range, searched the obvious way.
class ReferenceRanges {
 public:
  bool Overlaps(uint64_t first, uint64_t last) const {
    for (const auto& [from, to] : held_)
      if (from <= last && to >= first) return true;
    return false;
  }
  bool Holds(uint64_t first, uint64_t last) const {
    const auto found = held_.find(first);
    return found != held_.end() && found->second == last;
  }
  void Add(uint64_t first, uint64_t last) { held_[first] = last; }
  void Remove(uint64_t first) { held_.erase(first); }
  void Cut(uint64_t first, uint64_t last) {
    std::map<uint64_t, uint64_t> kept;
    for (const auto& [from, to] : held_) {
      if (to < first || from > last) {
        kept[from] = to;
        continue;
      }
      if (from < first) kept[from] = first - 1;
      if (to > last) kept[last + 1] = to;
    }
    held_ = kept;
  }
  const std::map<uint64_t, uint64_t>& Held() const { return held_; }

 private:
  std::map<uint64_t, uint64_t> held_;
};

void ExpectSame(const TLockedRanges& ranges, const ReferenceRanges& reference, uint64_t window) {
  ASSERT_EQ(ranges.Count(), reference.Held().size());
  for (uint64_t at = 0; at < window; ++at)
    ASSERT_EQ(ranges.Overlaps(at, at), reference.Overlaps(at, at)) << "byte " << at;
  for (const auto& [from, to] : reference.Held()) {
    ASSERT_TRUE(ranges.Holds(from, to)) << from << ".." << to;
    if (to > from) {
      ASSERT_FALSE(ranges.Holds(from, to - 1)) << from << ".." << to;
    }
  }
}

// Record locks go in downwards (a walk over records), upwards (a walk backwards) and at
// random, many times a chunk's worth, then go out singly and in spans; after every round the
// list agrees with the reference byte by byte.
TEST(LockedRangesTest, AgreesWithAPlainListThroughEveryOrderOfLocksAndUnlocks) {
  constexpr uint64_t kWindow = 3000;
  std::mt19937_64 random(17);
  for (const char* order : {"down", "up", "random"}) {
    SCOPED_TRACE(order);
    TLockedRanges ranges;
    ReferenceRanges reference;
    std::vector<uint64_t> starts;
    for (uint64_t at = 0; at + 3 < kWindow; at += 3) starts.push_back(at);
    if (order[0] == 'd') std::reverse(starts.begin(), starts.end());
    if (order[0] == 'r') std::shuffle(starts.begin(), starts.end(), random);
    for (const uint64_t at : starts) {
      const uint64_t last = at + random() % 2;  // one or two bytes, gaps between some
      if (random() % 5 == 0) continue;
      ASSERT_FALSE(ranges.Overlaps(at, last));
      ranges.Add(at, last);
      reference.Add(at, last);
    }
    ExpectSame(ranges, reference, kWindow);
    // Ranges go singly, a wrong length changing nothing.
    for (int i = 0; i < 300; ++i) {
      const uint64_t at = random() % kWindow;
      const uint64_t last = at + random() % 2;
      const bool held = reference.Holds(at, last);
      ASSERT_EQ(ranges.Remove(at, last), held) << at;
      if (held) reference.Remove(at);
    }
    ExpectSame(ranges, reference, kWindow);
    // Spans from one byte to whole chunks, starting and ending inside ranges or between them.
    for (int i = 0; i < 60; ++i) {
      const uint64_t first = random() % kWindow;
      const uint64_t last = first + random() % (i % 3 == 0 ? 600 : 4);
      ranges.Cut(first, last);
      reference.Cut(first, last);
      ASSERT_NO_FATAL_FAILURE(ExpectSame(ranges, reference, kWindow)) << first << ".." << last;
      // What a span left is added to again where it is free.
      for (uint64_t at = first; at <= last && at < kWindow; at += 7) {
        if (reference.Overlaps(at, at)) continue;
        ranges.Add(at, at);
        reference.Add(at, at);
      }
    }
    ExpectSame(ranges, reference, kWindow);
    ranges.Cut(0, kWindow);
    EXPECT_EQ(ranges.Count(), 0u);
    EXPECT_FALSE(ranges.Overlaps(0, UINT64_MAX));
  }
}

// Many record locks taken downwards, then all but one of every chunk's worth let go, singly or
// by spans: the ranges still held are right, and the heap holds little more than they need
// (emptied-out chunks of their own would keep about 1 KiB per range).
TEST(LockedRangesTest, ThinnedOutByUnlocksTheListKeepsTheMemoryOfTheRangesStillHeld) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its heap out of glibc's counters";
#endif
  constexpr uint64_t kLocks = 64 * 2000;
  for (const bool spans : {false, true}) {
    SCOPED_TRACE(spans ? "spans" : "single unlocks");
    const size_t heap_before = mallinfo2().uordblks;
    {
      TLockedRanges ranges;
      for (uint64_t i = kLocks; i-- > 0;) ranges.Add(2 * i, 2 * i);
      for (uint64_t i = 0; i < kLocks; i += 64) {
        if (spans) {
          ranges.Cut(2 * i + 1, 2 * i + 127);
        } else {
          for (uint64_t k = i + 1; k < i + 64; ++k) ASSERT_TRUE(ranges.Remove(2 * k, 2 * k));
        }
      }
      ASSERT_EQ(ranges.Count(), kLocks / 64);
      for (uint64_t i = 0; i < kLocks; i += 64) {
        ASSERT_TRUE(ranges.Holds(2 * i, 2 * i)) << i;
        ASSERT_FALSE(ranges.Overlaps(2 * i + 1, 2 * i + 127)) << i;
      }
      const size_t heap_used = mallinfo2().uordblks - heap_before;
      EXPECT_LT(heap_used, ranges.Count() * 128) << heap_used << " bytes for " << ranges.Count() << " ranges";
    }
  }
}

TEST(LockedRangesTest, RangesNearTheTopAndEmptyOrWrappingOnesNeverMatch) {
  TLockedRanges ranges;
  const uint64_t top = (uint64_t{1} << 63) - 1;
  ranges.Add(top - 9, top);
  ranges.Add(0, 0);
  EXPECT_TRUE(ranges.Overlaps(top, top));
  EXPECT_TRUE(ranges.Holds(top - 9, top));
  EXPECT_FALSE(ranges.Holds(5, 4));              // empty: ends before it starts
  EXPECT_FALSE(ranges.Holds(0, UINT64_MAX));     // an empty range at 0 wraps to the end
  EXPECT_FALSE(ranges.Remove(top - 9, top - 1));
  ranges.Cut(top - 4, top - 4);
  EXPECT_TRUE(ranges.Holds(top - 9, top - 5));
  EXPECT_TRUE(ranges.Holds(top - 3, top));
  EXPECT_EQ(ranges.Count(), 3u);
}

}  // namespace
}  // namespace tavrix::os_detail
