/*
 * Checks a set of record numbers from 1 up to a count, kept as bits in words. The count decides
 * which numbers can be members: bits above it must stay invisible to counting, searching and
 * inverting, and must not return when the count grows again. The searches take a position that is
 * both the starting point and the result, and leave it alone when they fail. Fixed cases cover
 * word boundaries, resizing and combining, and a long random run then compares the bitmap with a
 * std::set.
 */
#include "engine/lib/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tavrix {
namespace {

// The count must be set first, because setting a bit above it has no effect. Members already
// present within the count stay, so the bitmap should be a new one.
void SetMembers(TRecordsBitmap& bitmap, int32_t count, std::initializer_list<int32_t> members) {
  bitmap.SetCount(count);
  for (int32_t r : members) bitmap.SetBit(r);
}

TEST(RecordsBitmapTest, EmptyBitmap) {
  TRecordsBitmap bitmap;
  EXPECT_EQ(bitmap.CountSet(), 0);
  int32_t r = 0;
  EXPECT_FALSE(bitmap.FindNext(r, 1));
  EXPECT_FALSE(bitmap.FindPrior(r, 1));
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(bitmap.IsSet(1));
  bitmap.SetBit(1);  // outside 1..count: no effect
  EXPECT_EQ(bitmap.CountSet(), 0);
}

TEST(RecordsBitmapTest, PartialLastWordNeverCountsBitsAboveTheCount) {
  TRecordsBitmap bitmap;
  // 40 leaves the last word only partly used. If Invert also flipped the unused bits, the count
  // after it would not be 0.
  bitmap.SetCount(40);
  bitmap.SetAll();
  EXPECT_EQ(bitmap.CountSet(), 40);
  bitmap.Invert();
  EXPECT_EQ(bitmap.CountSet(), 0);
  bitmap.Invert();
  EXPECT_EQ(bitmap.CountSet(), 40);
  bitmap.ClearAll();
  EXPECT_EQ(bitmap.CountSet(), 0);
}

// FindNext moves to the k-th member strictly after r, FindPrior to the k-th strictly before it.
// From 0, two steps over 3 and 5 land on 5; from 70, two steps back pass 5 and land on 3.
TEST(RecordsBitmapTest, FindsTheKthMemberEitherWay) {
  TRecordsBitmap bitmap;
  SetMembers(bitmap, 100, {3, 5, 70});
  int32_t r = 0;
  ASSERT_TRUE(bitmap.FindNext(r, 2));
  EXPECT_EQ(r, 5);
  ASSERT_TRUE(bitmap.FindNext(r, 1));
  EXPECT_EQ(r, 70);
  EXPECT_FALSE(bitmap.FindNext(r, 1));
  EXPECT_EQ(r, 70);
  ASSERT_TRUE(bitmap.FindPrior(r, 2));
  EXPECT_EQ(r, 3);
  EXPECT_FALSE(bitmap.FindPrior(r, 1));
  EXPECT_EQ(r, 3);
  r = 0;
  EXPECT_FALSE(bitmap.FindNext(r, 4));
  EXPECT_EQ(r, 0);
  r = 100;
  EXPECT_FALSE(bitmap.FindNext(r, 1));  // r + 1 is above the count
}

// A scan's one-member steps, forward and back, over members at the first and last bit, at
// both sides of word boundaries and beyond empty words, and with bits set above the count
// cleared by a shrink.
TEST(RecordsBitmapTest, StepsOneMemberAtATimeAcrossWords) {
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> cases = {
      {1, {1}},          {1, {}},           {31, {1, 31}},         {32, {32}},
      {33, {32, 33}},    {64, {1, 64}},     {65, {31, 32, 33, 65}}, {96, {64, 65}},
      {97, {97}},        {160, {1, 160}},   {200, {33, 129, 200}}, {200, {}},
  };
  for (const auto& [count, members] : cases) {
    TRecordsBitmap bitmap;
    // Fills 40 positions more than needed, so that the shrink below has set bits to remove. The
    // clearing loop then leaves just the listed members.
    bitmap.SetCount(count + 40);
    bitmap.SetAll();
    bitmap.SetCount(count);  // the bits above the count go
    for (int32_t r = 1; r <= count; ++r)
      if (std::find(members.begin(), members.end(), r) == members.end()) bitmap.ClearBit(r);
    std::vector<int32_t> forward;
    // The start may lie outside the range: -3 here and count + 5 below. Each result is the next
    // starting point, so the loop ends at the first failed search.
    for (int32_t r = -3; bitmap.FindNext(r, 1);) forward.push_back(r);
    EXPECT_EQ(forward, members) << "count " << count;
    std::vector<int32_t> backward;
    for (int32_t r = count + 5; bitmap.FindPrior(r, 1);) backward.insert(backward.begin(), r);
    EXPECT_EQ(backward, members) << "count " << count;
    // From each member, the next one.
    for (size_t i = 0; i < members.size(); ++i) {
      int32_t r = members[i];
      const bool found = bitmap.FindNext(r, 1);
      EXPECT_EQ(found, i + 1 < members.size()) << "count " << count << " from " << members[i];
      if (found) {
        EXPECT_EQ(r, members[i + 1]);
      }
    }
  }
}

TEST(RecordsBitmapTest, FullWordsAreSkippedWholesale) {
  TRecordsBitmap bitmap;
  bitmap.SetCount(64);
  bitmap.SetAll();
  int32_t r = 0;
  // In a full bitmap the k-th member from 0 is k itself, and from 65 backwards it is 65 - k: 40
  // steps give 25 and 64 give 1. A 65th does not exist.
  ASSERT_TRUE(bitmap.FindNext(r, 40));
  EXPECT_EQ(r, 40);
  r = 65;
  ASSERT_TRUE(bitmap.FindPrior(r, 40));
  EXPECT_EQ(r, 25);
  r = 65;
  ASSERT_TRUE(bitmap.FindPrior(r, 64));
  EXPECT_EQ(r, 1);
  r = 65;
  EXPECT_FALSE(bitmap.FindPrior(r, 65));
}

TEST(RecordsBitmapTest, ShrinkingDropsMembersForGood) {
  TRecordsBitmap bitmap;
  SetMembers(bitmap, 100, {10, 50, 60});
  // The count itself is still a valid record, so 50 stays and only 60 is lost.
  bitmap.SetCount(50);
  EXPECT_EQ(bitmap.CountSet(), 2);
  bitmap.SetCount(100);
  EXPECT_TRUE(bitmap.IsSet(10));
  EXPECT_TRUE(bitmap.IsSet(50));
  EXPECT_FALSE(bitmap.IsSet(60));
  EXPECT_EQ(bitmap.CountSet(), 2);
}

// The two sets share 33 and 40, and together they hold 1, 33, 34, 35 and 40.
TEST(RecordsBitmapTest, CombinesWithAnotherBitmap) {
  TRecordsBitmap a;
  TRecordsBitmap b;
  SetMembers(a, 40, {1, 33, 35, 40});
  SetMembers(b, 40, {33, 34, 40});
  TRecordsBitmap both;
  both.Assign(a);
  both.AndWith(b);
  EXPECT_EQ(both.CountSet(), 2);
  EXPECT_TRUE(both.IsSet(33) && both.IsSet(40));
  TRecordsBitmap either;
  either.Assign(a);
  either.OrWith(b);
  EXPECT_EQ(either.CountSet(), 5);

  // A wider other bitmap never sets records above this one's count.
  TRecordsBitmap wide;
  wide.SetCount(100);
  wide.SetAll();
  either.OrWith(wide);
  EXPECT_EQ(either.CountSet(), 40);
  // A narrower one counts as not set beyond its count.
  TRecordsBitmap narrow;
  narrow.SetCount(20);
  narrow.SetAll();
  either.AndWith(narrow);
  EXPECT_EQ(either.CountSet(), 20);
}

TEST(RecordsBitmapTest, AssignTakesCountAndMembers) {
  TRecordsBitmap source;
  SetMembers(source, 70, {2, 69});
  TRecordsBitmap target;
  SetMembers(target, 200, {150, 3});
  target.Assign(source);
  EXPECT_EQ(target.GetCount(), 70);
  EXPECT_EQ(target.CountSet(), 2);
  EXPECT_TRUE(target.IsSet(2) && target.IsSet(69) && !target.IsSet(3));
  // Growing again must not bring back 150 from the words used before the assignment.
  target.SetCount(200);
  EXPECT_FALSE(target.IsSet(150));
}

// A swap exchanges everything, the partial last word's bounds included.
TEST(RecordsBitmapTest, SwapExchangesCountsAndMembers) {
  TRecordsBitmap a;
  SetMembers(a, 70, {2, 69});
  TRecordsBitmap b;
  SetMembers(b, 1000, {150, 3, 999});
  a.Swap(b);
  EXPECT_EQ(a.GetCount(), 1000);
  EXPECT_EQ(a.CountSet(), 3);
  EXPECT_TRUE(a.IsSet(999) && !a.IsSet(2));
  EXPECT_EQ(b.GetCount(), 70);
  // Filling b gives 70 only if the limits of its last word moved with the swap; inverting a
  // likewise gives 1000 less its 3 members.
  b.SetAll();
  EXPECT_EQ(b.CountSet(), 70);
  a.Invert();
  EXPECT_EQ(a.CountSet(), 997);
}

TEST(RecordsBitmapTest, BufferOnlyGrowsAndReleasingEmptiesTheBitmap) {
  TRecordsBitmap bitmap;
  // The size is in bytes, so 8192 bits take 1024. Asking for less changes nothing, except for 0,
  // which releases the buffer and sets the count to 0.
  bitmap.SetBufferSize(8192 / 8);
  EXPECT_EQ(bitmap.GetBufferSize(), 1024);
  SetMembers(bitmap, 100, {7});
  bitmap.SetBufferSize(4);  // smaller: kept
  EXPECT_EQ(bitmap.GetBufferSize(), 1024);
  EXPECT_TRUE(bitmap.IsSet(7));
  bitmap.SetCount(20000);
  EXPECT_GE(bitmap.GetBufferSize(), 20000 / 8);
  bitmap.SetBufferSize(0);
  EXPECT_EQ(bitmap.GetCount(), 0);
  EXPECT_FALSE(bitmap.IsSet(7));
  bitmap.SetCount(10);
  EXPECT_EQ(bitmap.CountSet(), 0);
}

// Many random operations against a std::set model, across word boundaries, with the count
// shrinking and growing again, whole-bitmap operations among them.
TEST(RecordsBitmapTest, RandomOperationsMatchASetModel) {
  // The fixed seed makes a failing step repeatable with the same standard library; the
  // distribution may give other numbers with another one.
  std::mt19937 random(20261213);
  TRecordsBitmap bitmap;
  TRecordsBitmap other;
  std::set<int32_t> model;
  int32_t count = 0;
  auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };

  for (int step = 0; step < 20000; ++step) {
    // The ranges of op weight the mix: 37 of 100 steps set a bit, 15 clear one and 40 search,
    // while operations on the whole bitmap are rare enough for members to build up between them.
    const int op = pick(0, 99);
    if (op < 3) {
      count = pick(0, 300);
      bitmap.SetCount(count);
      // upper_bound gives the first member above the count, so the count itself is kept, as in the
      // bitmap.
      model.erase(model.upper_bound(count), model.end());
    } else if (op < 40) {
      // The number may fall up to 3 below the range or 2 above it. The bitmap must ignore those,
      // so the model adds only valid ones; erasing an absent number is harmless.
      const int32_t r = pick(-2, count + 2);
      bitmap.SetBit(r);
      if (r >= 1 && r <= count) model.insert(r);
    } else if (op < 55) {
      const int32_t r = pick(-2, count + 2);
      bitmap.ClearBit(r);
      model.erase(r);
    } else if (op < 56) {
      bitmap.Invert();
      std::set<int32_t> inverted;
      for (int32_t r = 1; r <= count; ++r)
        if (!model.contains(r)) inverted.insert(r);
      model = inverted;
    } else if (op < 58) {
      // A random other bitmap of the same count, combined one way or the other.
      other.SetCount(count);
      // This bitmap is reused between steps, so earlier members must go before new ones are drawn.
      other.ClearAll();
      std::set<int32_t> other_model;
      // With a count of 0 or 1 the loop does not run, which keeps pick from being called with the
      // empty range 1 to 0.
      for (int i = 0; i < count / 2; ++i) {
        const int32_t r = pick(1, count);
        other.SetBit(r);
        other_model.insert(r);
      }
      std::set<int32_t> combined;
      if (pick(0, 1) == 0) {
        bitmap.AndWith(other);
        for (int32_t r : model)
          if (other_model.contains(r)) combined.insert(r);
      } else {
        bitmap.OrWith(other);
        combined = model;
        combined.insert(other_model.begin(), other_model.end());
      }
      model = combined;
    } else if (op < 60) {
      // Whole-bitmap operations: all members, none, or the members and count of another.
      const int which = pick(0, 2);
      if (which == 0) {
        bitmap.SetAll();
        for (int32_t r = 1; r <= count; ++r) model.insert(r);
      } else if (which == 1) {
        bitmap.ClearAll();
        model.clear();
      } else {
        // Assign takes over the count as well, so the model's count changes with it.
        count = pick(0, 300);
        other.SetCount(count);
        other.ClearAll();
        model.clear();
        for (int i = 0; i < count / 3; ++i) {
          const int32_t r = pick(1, count);
          other.SetBit(r);
          model.insert(r);
        }
        bitmap.Assign(other);
        ASSERT_EQ(bitmap.GetCount(), count);
      }
    } else if (op < 80) {
      int32_t r = pick(0, count + 1);
      const int32_t k = pick(1, 40);
      const int32_t before = r;
      const bool found = bitmap.FindNext(r, k);
      // upper_bound skips the starting number itself, so this is already the first candidate and
      // the k-th lies k - 1 further on.
      auto it = model.upper_bound(before);
      const auto remaining = std::distance(it, model.end());
      ASSERT_EQ(found, remaining >= k) << "FindNext from " << before << " k " << k;
      if (found) {
        std::advance(it, k - 1);
        ASSERT_EQ(r, *it) << "FindNext from " << before << " k " << k;
      } else {
        ASSERT_EQ(r, before);
      }
    } else {
      int32_t r = pick(1, count + 1);
      const int32_t k = pick(1, 40);
      const int32_t before = r;
      const bool found = bitmap.FindPrior(r, k);
      // lower_bound stops at the first member not below the start, so the candidates are those
      // before it and the k-th lies k steps back.
      auto it = model.lower_bound(before);
      const auto available = std::distance(model.begin(), it);
      ASSERT_EQ(found, available >= k) << "FindPrior from " << before << " k " << k;
      if (found) {
        std::advance(it, -k);
        ASSERT_EQ(r, *it) << "FindPrior from " << before << " k " << k;
      } else {
        ASSERT_EQ(r, before);
      }
    }
    ASSERT_EQ(bitmap.CountSet(), static_cast<int32_t>(model.size())) << "step " << step;
    // An equal number of members does not prove they are the same ones, so every 97th step
    // compares each record, including 0 and count + 1 just outside the range.
    if (step % 97 == 0) {
      for (int32_t r = 0; r <= count + 1; ++r) ASSERT_EQ(bitmap.IsSet(r), model.contains(r)) << r;
    }
  }
}

}  // namespace
}  // namespace tavrix
