/*
 * Checks the pixel positions that LayoutCalculator gives the tape, display and buttons for a
 * client area, and how the tape's width in pixels becomes a number of characters. Each test fills
 * a TCalcLayoutInput and compares the resulting rectangles with sums of margins, gaps and button
 * widths.
 */
#include "calc/core/calc_layout.h"

#include <gtest/gtest.h>

namespace fennox {
namespace {

TEST(CalcLayout, MarginsChangeAbove200Pixels) {
  TCalcLayoutInput in;
  in.client_width = 200;
  in.client_height = 200;
  EXPECT_EQ(LayoutCalculator(in).margin, 4);
  EXPECT_EQ(LayoutCalculator(in).gap, 2);
  // The height stays at 200, so the width alone is enough to switch to the larger margin and gap.
  in.client_width = 201;
  EXPECT_EQ(LayoutCalculator(in).margin, 6);
  EXPECT_EQ(LayoutCalculator(in).gap, 4);
}

TEST(CalcLayout, HostWindowKeypad) {
  TCalcLayoutInput in;
  in.client_width = 294;
  in.client_height = 325;
  in.memory_buttons = true;
  in.clear_tape_button = true;
  in.tape_shown = true;
  in.tape_height = 80;
  in.display_height = 24;
  TCalcLayout l = LayoutCalculator(in);
  EXPECT_EQ(l.tape.height, 80);
  EXPECT_EQ(l.display.top, 80);
  // Three margins of 6 and four gaps of 4 leave 260 pixels for six columns: 43 each, with 2 pixels
  // left over.
  const int bw = (294 - 18 - 16) / 6;
  EXPECT_EQ(l.buttons[cbMemClear].width, bw);
  EXPECT_EQ(l.buttons[cbMemClear].left, 6);
  EXPECT_EQ(l.buttons[cb7].left, 6 + bw + 6);
  EXPECT_EQ(l.buttons[cbSqrt].left + l.buttons[cbSqrt].width, 6 + bw + 6 + 5 * bw + 16);
  // The keypad starts below the tape (80), the display (24) and one margin (6), at 110.
  EXPECT_EQ(l.buttons[cbMemClear].top, 80 + 24 + 6);
  EXPECT_EQ(l.buttons[cbMemSub].top, l.buttons[cb0].top);
  EXPECT_LE(l.buttons[cbEqual].top + l.buttons[cbEqual].height, 325);
  // Every visible button, and nothing overlaps.
  for (int a = cbTape; a <= cbMemSub; ++a) {
    EXPECT_TRUE(l.visible[a]) << a;
    // Starting at a + 1 takes each pair once. Rectangles that only touch count as apart, hence the
    // <= below.
    for (int b = a + 1; b <= cbMemSub; ++b) {
      const TCalcRect& p = l.buttons[a];
      const TCalcRect& q = l.buttons[b];
      bool apart = p.left + p.width <= q.left || q.left + q.width <= p.left ||
                   p.top + p.height <= q.top || q.top + q.height <= p.top;
      EXPECT_TRUE(apart) << a << " overlaps " << b;
    }
  }
  EXPECT_FALSE(l.visible[cbNone]);
  EXPECT_FALSE(l.visible[cbSubTotal]);
  EXPECT_EQ(l.ButtonAt(l.buttons[cb5].left + 1, l.buttons[cb5].top + 1), cb5);
  // This point lies on the tape, where there is no button.
  EXPECT_EQ(l.ButtonAt(0, 0), cbNone);
}

TEST(CalcLayout, OptionalButtons) {
  TCalcLayoutInput in;
  in.client_width = 294;
  in.client_height = 200;
  in.memory_buttons = false;
  in.clear_tape_button = false;
  TCalcLayout l = LayoutCalculator(in);
  EXPECT_FALSE(l.visible[cbTape]);
  EXPECT_FALSE(l.visible[cbMemClear]);
  EXPECT_FALSE(l.visible[cbMemRecall]);
  EXPECT_TRUE(l.visible[cbBack]);
  // Without the memory column there are two margins and five columns: (294 - 12 - 16) / 5 = 53.
  EXPECT_EQ(l.buttons[cb7].width, (294 - 12 - 16) / 5);
  EXPECT_EQ(l.buttons[cb7].left, 8);  // the margin grows by 2
  EXPECT_EQ(l.display.top, 0);
}

// However tall a tape is asked for, it shrinks until the button rows keep their minimum height and
// the bottom row stays inside the window.
TEST(CalcLayout, TallTapeGivesWayToTheKeypad) {
  for (int tape_height : {80, 140, 1000, 100000}) {
    for (int client_height : {250, 325, 600}) {
      TCalcLayoutInput in;
      in.client_width = 200;
      in.client_height = client_height;
      in.tape_shown = true;
      in.tape_height = tape_height;
      in.display_height = 20;
      TCalcLayout l = LayoutCalculator(in);
      EXPECT_LE(l.tape.height, tape_height);
      EXPECT_GE(l.buttons[cb1].height, kMinButtonRowHeight) << tape_height << " " << client_height;
      EXPECT_LE(l.buttons[cbEqual].top + l.buttons[cbEqual].height, client_height);
    }
  }
  // A tape that fits keeps its height.
  TCalcLayoutInput in;
  in.client_width = 200;
  in.client_height = 325;
  in.tape_shown = true;
  in.tape_height = 140;
  in.display_height = 20;
  EXPECT_EQ(LayoutCalculator(in).tape.height, 140);
}

TEST(CalcLayout, TapeWidthInCharacters) {
  EXPECT_EQ(CharacterWidth(88), 8);
  EXPECT_EQ(CharacterWidth(0), 8);
  // 294 / 8 gives 36 whole characters, as in the next line; the flag costs two of them. An area
  // too narrow for any text gives 0, not a negative width.
  EXPECT_EQ(TapeWidthInChars(true, 294, 294, 8), 34);
  EXPECT_EQ(TapeWidthInChars(false, 294, 294, 8), 36);
  EXPECT_EQ(TapeWidthInChars(true, 10, 10, 8), 0);
}

}  // namespace
}  // namespace fennox
