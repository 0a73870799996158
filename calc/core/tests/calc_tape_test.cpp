/*
 * Checks how the calculator tape places, clears, reformats and marks its lines. Each test starts
 * from PreparedTape, which already holds 30 blank lines. New entries take the place of blanks from
 * the bottom, so until the blanks run out the newest line sits at index 29 and earlier ones move
 * up. The expected indexes follow from the number of entries: five of them land on 25 to 29.
 */
#include "calc/core/calc_tape.h"

#include <gtest/gtest.h>

namespace fennox {
namespace {

TQzmCalcTape PreparedTape(int width) {
  TQzmCalcTape tape;
  tape.SetWidth(width);
  tape.Prepare();
  return tape;
}

TEST(CalcTape, LinesAlignToWidth) {
  TQzmCalcTape tape = PreparedTape(12);
  tape.AddTapeLine("200", "+");
  tape.AddTapeLine("", "+");
  tape.AddTapeText("002");
  tape.AddTapeSeparator('_');
  tape.AddTapeLine("123456789012345", "=");
  EXPECT_EQ(tape.Line(25), "       200 +");
  EXPECT_EQ(tape.Line(26), "           +");
  EXPECT_EQ(tape.Line(27), "002");
  EXPECT_EQ(tape.Line(28), "____________");
  EXPECT_EQ(tape.Line(29), "123456789012345 =");  // too long: no blanks in front
}

TEST(CalcTape, BlankStartLinesMakeRoom) {
  TQzmCalcTape tape = PreparedTape(10);
  EXPECT_EQ(tape.Count(), 30);
  tape.Prepare();  // only once
  for (int i = 0; i < 30; ++i) tape.AddTapeLine("1", "+");
  EXPECT_EQ(tape.Count(), 30);
  // The 30 entries before this one have used up the blanks, so only now does the tape grow.
  tape.AddTapeLine("2", "+");
  EXPECT_EQ(tape.Count(), 31);
  EXPECT_EQ(tape.NonBlankLines().size(), 31u);
}

TEST(CalcTape, ClearKeepsLength) {
  TQzmCalcTape tape = PreparedTape(10);
  for (int i = 0; i < 40; ++i) tape.AddTapeLine("1", "+");
  tape.ClearTape();
  EXPECT_EQ(tape.Count(), 40);
  EXPECT_TRUE(tape.NonBlankLines().empty());
  // Clearing blanks the 40 lines but keeps them, so this entry fills the bottom one, index 39, and
  // the count stands.
  tape.AddTapeLine("5", "=");
  EXPECT_EQ(tape.Count(), 40);
  EXPECT_EQ(tape.Line(39), "       5 =");
}

TEST(CalcTape, ReformatFollowsWidth) {
  TQzmCalcTape tape = PreparedTape(10);
  tape.AddTapeLine("200", "+");
  tape.AddTapeSeparator('_');
  tape.AddTapeText("002");
  tape.AddTapeLine("0.3333333333", "=");  // wider than the tape
  tape.SetWidth(16);
  EXPECT_EQ(tape.Line(26), "           200 +");
  EXPECT_EQ(tape.Line(26).size(), 16u);
  EXPECT_EQ(tape.Line(27), "________________");
  EXPECT_EQ(tape.Line(28), "002");
  EXPECT_EQ(tape.Line(29), "  0.3333333333 =");
  // Going from 16 to 8 means cutting eight characters. The "200" line has eleven blanks to give,
  // but the wide number has only two in front, so it is expected to stay whole with both.
  tape.SetWidth(8);
  EXPECT_EQ(tape.Line(26), "   200 +");
  EXPECT_EQ(tape.Line(27), "________");
  EXPECT_EQ(tape.Line(29), "  0.3333333333 =");  // only blanks are cut
}

TEST(CalcTape, ReformatKeepsNumbersAlignedWithPlusLabel) {
  TQzmCalcTape tape = PreparedTape(10);
  tape.AddTapeLine("7", "+");
  ASSERT_EQ(tape.Line(29).size(), 10u);
  tape.SetWidth(20);
  EXPECT_EQ(tape.Line(29), std::string(17, ' ') + "7 +");
  tape.SetWidth(10);
  EXPECT_EQ(tape.Line(29), "       7 +");
}

TEST(CalcTape, PaperCountMark) {
  TQzmCalcTape tape = PreparedTape(10);
  tape.MaxPaperCount = 3;
  for (int i = 0; i < 5; ++i) tape.AddTapeLine("1", "+");
  // Lines 25..29 are used: the fourth used line and after carry the mark.
  EXPECT_FALSE(tape.PastPaperCount(24));
  EXPECT_FALSE(tape.PastPaperCount(27));
  EXPECT_TRUE(tape.PastPaperCount(28));
  EXPECT_TRUE(tape.PastPaperCount(29));
}

TEST(CalcTape, TenThousandthLineMarked) {
  TQzmCalcTape tape = PreparedTape(10);
  // The first 30 entries fill the blanks, so the count ends at 10000. With MaxPaperCount left at
  // its default, the 9999th used line is still unmarked and the 10000th is the first to carry the
  // mark.
  for (int i = 0; i < 10000; ++i) tape.AddTapeLine("1", "+");
  EXPECT_FALSE(tape.PastPaperCount(tape.Count() - 2));
  EXPECT_TRUE(tape.PastPaperCount(tape.Count() - 1));
}

}  // namespace
}  // namespace fennox
