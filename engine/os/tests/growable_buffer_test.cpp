/*
 * Checks the growable buffer's resizing, its move and release, and the rounding helper. The resize
 * test carries one buffer through growing, refused and allowed shrinking, regrowing and emptying,
 * so each step depends on the state left by the one before.
 */
#include "engine/os/growable_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrix {
namespace {

bool AllZero(const uint8_t* bytes, int32_t from, int32_t to) {
  return std::all_of(bytes + from, bytes + to, [](uint8_t b) { return b == 0; });
}

TEST(GrowableBufferTest, GrowsZeroFilledAndShrinksOnlyWhenAllowed) {
  TGrowableBuffer buffer;
  buffer.ResizeBuffer(10, false);
  ASSERT_EQ(buffer.Size(), 10);
  EXPECT_TRUE(AllZero(buffer.Data(), 0, 10));
  std::fill(buffer.Data(), buffer.Data() + 10, 0xAB);

  buffer.ResizeBuffer(5, false);
  // Without permission to shrink, the smaller request leaves the size at 10.
  EXPECT_EQ(buffer.Size(), 10);
  buffer.ResizeBuffer(5, true);
  EXPECT_EQ(buffer.Size(), 5);

  buffer.ResizeBuffer(64, false);  // the kept bytes stay, the new tail is zero
  ASSERT_EQ(buffer.Size(), 64);
  EXPECT_TRUE(std::all_of(buffer.Data(), buffer.Data() + 5, [](uint8_t b) { return b == 0xAB; }));
  // Bytes 5 to 9 held 0xAB before the shrink, so this also shows that old content does not
  // reappear.
  EXPECT_TRUE(AllZero(buffer.Data(), 5, 64));

  // Size 0 empties the buffer even when shrinking is not allowed.
  buffer.ResizeBuffer(0, false);
  EXPECT_EQ(buffer.Size(), 0);
  EXPECT_EQ(buffer.Data(), nullptr);
  buffer.ResizeBuffer(-3, true);
  EXPECT_EQ(buffer.Size(), 0);
}

TEST(GrowableBufferTest, MovesOwnership) {
  TGrowableBuffer first;
  first.ResizeBuffer(8, false);
  TGrowableBuffer second(std::move(first));
  EXPECT_EQ(second.Size(), 8);
  EXPECT_EQ(first.Size(), 0);  // NOLINT(bugprone-use-after-move): moved-from state is defined
  second.FreeMemAndNil();
  EXPECT_EQ(second.Data(), nullptr);
}

TEST(GrowableBufferTest, RoundUpToMultiple) {
  EXPECT_EQ(RoundUpToMultiple(17, 8), 24);
  EXPECT_EQ(RoundUpToMultiple(16, 8), 16);
  EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
  EXPECT_EQ(RoundUpToMultiple(1, 8), 8);
  EXPECT_EQ(RoundUpToMultiple(-3, 8), 0);
  EXPECT_EQ(RoundUpToMultiple(-8, 8), -8);
  // Negative values round upwards too: -9 lies between -16 and -8 and gives -8.
  EXPECT_EQ(RoundUpToMultiple(-9, 8), -8);
}

}  // namespace
}  // namespace tavrix
