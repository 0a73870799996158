#include "calc/core/calc_processor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "calc/core/calc_number_format.h"
#include "calc/core/key_script.h"
#include "calc/core/tests/calc_test_helpers.h"
#include "test_support/run_program.h"

namespace fennox {
namespace {

using testing::HostCalculator;
using Lines = std::vector<std::string>;

struct KeyCase {
  const char* keys;
  int decimals;
  const char* display;
  Lines tape;  // non-blank lines, leading blanks removed
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) {
  return os << '"' << c.keys << "\" decimals " << c.decimals;
}

class KeySequence : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeySequence, ShowsDisplayAndTape) {
  const KeyCase& c = GetParam();
  HostCalculator h(c.decimals);
  h.Keys(c.keys);
  EXPECT_EQ(h.Display(), c.display);
  EXPECT_EQ(h.TapeLines(), c.tape);
}

const std::string kSep(20, '_');

INSTANTIATE_TEST_SUITE_P(
    Table, KeySequence,
    ::testing::Values(
        // Percent after + and - (the window's separate percent: = completes it).
        KeyCase{"200+10%=", 2, "220.00", {"200 +", "10 %", "20.00 =", "220.00 *", kSep}},
        KeyCase{"200-10%=", 2, "180.00", {"200 -", "10 %", "20.00 =", "180.00 *", kSep}},
        KeyCase{"50%", 2, "0.50", {"50 %"}},
        KeyCase{"200*10%=", 2, "20.00", {"200 *", "10 %", "0.10 =", "20.00 *", kSep}},
        // Chaining runs left to right without precedence.
        KeyCase{"2+3*4=", 2, "20.00", {"2 +", "3 *", "4 =", "20.00 *", kSep}},
        KeyCase{"10-4/3=", 2, "2.00", {"10 -", "4 /", "3 =", "2.00 *", kSep}},
        // The same operator twice adds the entry again.
        KeyCase{"5++3=", 2, "13.00", {"5 +", "5.00 +", "3 =", "13.00 *", kSep}},
        // Another operator right after an operator corrects it.
        KeyCase{"5+-3=", 2, "2.00", {"5 -", "3 =", "2.00 *", kSep}},
        KeyCase{"5+*3=", 2, "15.00", {"5 *", "3 =", "15.00 *", kSep}},
        KeyCase{"6*/+2=", 2, "8.00", {"6 +", "2 =", "8.00 *", kSep}},
        KeyCase{"10-4*-1=", 2, "5.00", {"10 -", "4 -", "1 =", "5.00 *", kSep}},
        KeyCase{"2+3= +-1=", 2, "4.00",
                {"2 +", "3 =", "5.00 *", kSep, "5.00 -", "1 =", "4.00 *", kSep}},
        // = right after an operator takes the entry again; the tape shows that operand.
        KeyCase{"3**=", 2, "27.00", {"3 *", "3.00 *", "3.00 =", "27.00 *", kSep}},
        KeyCase{"5+=", 2, "10.00", {"5 +", "5.00 =", "10.00 *", kSep}},
        // After = the next operator continues from the number as shown.
        KeyCase{"1/3=*3=", 2, "0.99",
                {"1 /", "3 =", "0.33 *", kSep, "0.33 *", "3 =", "0.99 *", kSep}},
        // A second = clears everything; a digit after = starts afresh.
        KeyCase{"2+3==", 2, "0", {"2 +", "3 =", "5.00 *", kSep}},
        KeyCase{"2+3=4", 2, "4", {"2 +", "3 =", "5.00 *", kSep}},
        KeyCase{"2+3=4+1=", 2, "5.00", {"2 +", "3 =", "5.00 *", kSep, "4 +", "1 =", "5.00 *", kSep}},
        KeyCase{"5=", 2, "5.00", {"5 ="}},
        // Division by zero and recovery with C.
        KeyCase{"1/0=", 2, "******", {"1 /"}},
        KeyCase{"1/0= C", 2, "0", {"1 /", kSep}},
        KeyCase{"1/0= C 2+2=", 2, "4.00", {"1 /", kSep, "2 +", "2 =", "4.00 *", kSep}},
        KeyCase{"1/0= +", 2, "******", {"1 /"}},
        // Typing after an error starts a new calculation, below a separator as after C.
        KeyCase{"1/0= 5+3=", 2, "8.00", {"1 /", kSep, "5 +", "3 =", "8.00 *", kSep}},
        KeyCase{"1/0= .5+1=", 2, "1.50", {"1 /", kSep, "0.5 +", "1 =", "1.50 *", kSep}},
        KeyCase{"2+4 +/- Sqrt 5*2=", 2, "10.00", {"2 +", kSep, "5 *", "2 =", "10.00 *", kSep}},
        KeyCase{"0 1/x", 2, "******", {}},
        KeyCase{"4 +/- Sqrt", 2, "******", {}},
        KeyCase{"4 +/- Sqrt 5", 2, "5", {kSep}},
        KeyCase{"4 +/- Sqrt .5", 2, "0.5", {kSep}},
        KeyCase{"0 1/x 3+1=", 2, "4.00", {kSep, "3 +", "1 =", "4.00 *", kSep}},
        KeyCase{"1/0= Back +/- 5+1=", 2, "-4.00", {"1 /", kSep, "-5 +", "1 =", "-4.00 *", kSep}},
        // C and CE after an error leave operators working.
        KeyCase{"1/0= C +5=", 2, "5.00", {"1 /", kSep, "0 +", "5 =", "5.00 *", kSep}},
        KeyCase{"1/0= CE +5=", 2, "5.00", {"1 /", kSep, "+", "5 =", "5.00 *", kSep}},
        KeyCase{"4 +/- Sqrt CE *2=", 2, "0.00", {kSep, "*", "2 =", "0.00 *", kSep}},
        // Square root writes no tape line; its result is the entry.
        KeyCase{"9 Sqrt", 2, "3.00", {}},
        KeyCase{"2+9 Sqrt =", 2, "5.00", {"2 +", "3.00 =", "5.00 *", kSep}},
        KeyCase{"9 Sqrt 5", 2, "5", {}},
        KeyCase{"4 1/x", 2, "0.25", {}},
        // Back.
        KeyCase{"7 Back +", 2, "0.00", {"+"}},
        KeyCase{"123 Back", 2, "12", {}},
        KeyCase{"1.5 Back Back", 2, "1", {}},
        KeyCase{"0007", 2, "7", {}},
        KeyCase{".5", 2, "0.5", {}},
        KeyCase{"2+3= .5+1=", 2, "1.50",
                {"2 +", "3 =", "5.00 *", kSep, "0.5 +", "1 =", "1.50 *", kSep}},
        KeyCase{"12 CE 3+1=", 2, "4.00", {"3 +", "1 =", "4.00 *", kSep}},
        KeyCase{"12 +/-", 2, "-12.00", {}},
        KeyCase{"CE +/- 5+1=", 2, "-4.00", {"-5 +", "1 =", "-4.00 *", kSep}},
        KeyCase{"+/- 5", 2, "5", {}},
        KeyCase{"+/- +/- 5", 2, "5", {}},
        // A minus given before the number keeps through its leading zero.
        KeyCase{"CE +/- 0.5+1=", 2, "0.50", {"-0.5 +", "1 =", "0.50 *", kSep}},
        KeyCase{"CE +/- .5", 2, "-0.5", {}},
        KeyCase{"CE +/- 0+2=", 2, "2.00", {"-0 +", "2 =", "2.00 *", kSep}},
        // Decimals: free format, 5, 7 and fixed-point entry.
        KeyCase{"1/3=", 0, "0.333333333333333", {"1 /", "3 =", "0.333333333333333 *", kSep}},
        KeyCase{"1/3=", 5, "0.33333", {"1 /", "3 =", "0.33333 *", kSep}},
        KeyCase{"2/3=", 7, "0.6666667", {"2 /", "3 =", "0.6666667 *", kSep}},
        KeyCase{"1/8=", 2, "0.13", {"1 /", "8 =", "0.13 *", kSep}},
        KeyCase{"2.675=", 2, "2.68", {"2.675 ="}},
        // Decimal arithmetic: no binary leftovers in free format.
        KeyCase{"100000.01-100000=", 0, "0.01", {"100000.01 -", "100000 =", "0.01 *", kSep}},
        KeyCase{"0.3-0.1-0.1-0.1=", 0, "0", {"0.3 -", "0.1 -", "0.1 -", "0.1 =", "0 *", kSep}},
        KeyCase{"1/3*3=", 0, "1", {"1 /", "3 *", "3 =", "1 *", kSep}},
        KeyCase{"2 Sqrt", 0, "1.4142135623731", {}},
        KeyCase{"1000000*1000000*100000=", 0, "1E17",
                {"1000000 *", "1000000 *", "100000 =", "1E17 *", kSep}},
        KeyCase{"573", -2, "5.73", {}},
        KeyCase{"5", -2, "0.05", {}},
        KeyCase{"573 Back", -2, "0.57", {}},
        KeyCase{"5731 Back", -2, "5.73", {}},
        KeyCase{"573+5=", -2, "5.78", {"5.73 +", "0.05 =", "5.78 *", kSep}},
        KeyCase{"57 +/- 3", -2, "-5.73", {}},
        // A typed separator ends fixed-point entry.
        KeyCase{"12.5", -2, "12.5", {}},
        KeyCase{"12.5+1=", -2, "12.51", {"12.5 +", "0.01 =", "12.51 *", kSep}},
        KeyCase{"57 +/- .2", -2, "-57.2", {}},
        KeyCase{"12.5 Back Back", -2, "12", {}},
        KeyCase{".5", -2, "0.5", {}},
        // Memory keys.
        KeyCase{"2+3= M+ C MR", 2, "5.00", {"2 +", "3 =", "5.00 *", kSep, kSep}},
        KeyCase{"8 MS 2 M- C MR", 2, "6.00", {kSep}},
        KeyCase{"5 MS C 2+ MR =", 2, "7.00", {kSep, "2 +", "5.00 =", "7.00 *", kSep}},
        KeyCase{"5 MS C 2+3 MR =", 2, "7.00", {kSep, "2 +", "5.00 =", "7.00 *", kSep}},
        KeyCase{"5 MS C 2+ MR +1=", 2, "8.00", {kSep, "2 +", "5.00 +", "1 =", "8.00 *", kSep}},
        // Memory keys in the middle of a calculation leave its operands as they were.
        KeyCase{"2+3 M+ =", 2, "5.00", {"2 +", "3 =", "5.00 *", kSep}},
        KeyCase{"10-4 M- =", 2, "6.00", {"10 -", "4 =", "6.00 *", kSep}},
        KeyCase{"2*3 MC =", 2, "6.00", {"2 *", "3 =", "6.00 *", kSep}},
        KeyCase{"2+3 M+ M+ 4 M+ = C MR", 2, "10.00", {"2 +", "4 =", "6.00 *", kSep, kSep}}));

TEST(Calculator, WindowSettingsWorkedExample) {
  HostCalculator h;
  h.Keys("200+10%=");
  const auto& lines = h.calc.Tape().NonBlankLines();
  // Numbers end two characters before the width, then a blank and the label.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "               200 +");
  EXPECT_EQ(lines[2], "             20.00 =");
  EXPECT_EQ(lines[3], "            220.00 *");
  EXPECT_EQ(h.calc.DisplayLine(), "            220.00  ");
  EXPECT_EQ(h.calc.Engine().PendingOp, opEquals);
}

TEST(Calculator, PercentCompletesWithoutSeparatePercent) {
  HostCalculator h;
  h.calc.SetOptions(h.calc.Options() & ~OptionBit(coShowSeparatePercent));
  h.Keys("200+10%");
  EXPECT_EQ(h.Display(), "220.00");
  EXPECT_EQ(h.calc.Engine().PendingOp, opEquals);
  EXPECT_EQ(h.TapeLines(), (Lines{"200 +", "10 %"}));
  // The completed calculation is not continued by a number typed after it.
  h.Keys(".5+1=");
  EXPECT_EQ(h.Display(), "1.50");
}

TEST(Calculator, ItemCountLine) {
  HostCalculator h;
  h.calc.SetOptions(h.calc.Options() | OptionBit(coShowItemCount));
  h.Keys("5++3=");
  EXPECT_EQ(h.TapeLines(), (Lines{"5 +", "5.00 +", "3 =", "003", "13.00 *", std::string(20, '_')}));
}

// The count is the operands of the last run of one operator (adding and subtracting run
// together); a corrected operator counts as if it had been given in the first place.
TEST(Calculator, ItemCountSurvivesAnOperatorCorrection) {
  const struct {
    const char* keys;
    const char* count;
  } cases[] = {
      {"2+3-4=", "003"}, {"2+3+-4=", "003"}, {"2+3-+*/-4=", "003"}, {"2+3+4*-5=", "004"},
      {"2*3*4=", "003"}, {"2*3*/4=", "002"}, {"2*3/4=", "002"},     {"2+3*+4=", "003"},
  };
  for (const auto& c : cases) {
    HostCalculator h;
    h.calc.SetOptions(h.calc.Options() | OptionBit(coShowItemCount));
    h.Keys(c.keys);
    const Lines lines = h.TapeLines();
    ASSERT_GE(lines.size(), 3u) << c.keys;
    EXPECT_EQ(lines[lines.size() - 3], c.count) << c.keys;
  }
}

TEST(Calculator, SecondEqualsBecomesClear) {
  HostCalculator h;
  h.Keys("2+3==");
  EXPECT_EQ(h.calc.LastButton(), cbClear);
  EXPECT_EQ(h.view.pressed.back(), cbClear);
  EXPECT_EQ(h.calc.Engine().PendingOp, opNone);
}

TEST(Calculator, DigitAfterResultClearsStack) {
  HostCalculator h;
  h.Keys("2+3=4");
  EXPECT_EQ(h.calc.Engine().PendingOp, opNone);
  for (TCalcValue v : h.calc.Engine().Stack) EXPECT_EQ(v, 0);
  EXPECT_EQ(h.calc.EntryValue(), 4);
}

TEST(Calculator, ErrorStateBeepsAndOnlyClearRecovers) {
  HostCalculator h;
  h.Keys("1/0=");
  EXPECT_TRUE(h.calc.InErrorState());
  EXPECT_EQ(h.calc.DisplayText(), "****** ");
  EXPECT_EQ(h.view.beeps, 1);
  h.Keys("+ Sqrt MS");
  EXPECT_EQ(h.view.beeps, 4);
  EXPECT_TRUE(h.calc.InErrorState());
  EXPECT_EQ(h.calc.Engine().Memory, 0);
  h.Keys("C");
  EXPECT_FALSE(h.calc.InErrorState());
  EXPECT_EQ(h.calc.DisplayText(), "0");
}

TEST(Calculator, DecimalsAreBounded) {
  HostCalculator h;
  h.calc.SetDecimals(100000);
  EXPECT_EQ(h.calc.Decimals(), 15);
  h.Keys("1/3=");
  EXPECT_EQ(h.Display(), "0.333333333333333");
  h.calc.SetDecimals(-100000);
  EXPECT_EQ(h.calc.Decimals(), -15);
  h.calc.SetDecimals(7);
  EXPECT_EQ(h.calc.Decimals(), 7);
}

// `x` in the calculator's general form, from the C library's own text of it.
std::string ExtendedText(long double x) {
  if (x == 0) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.14Le", x);
  std::string s(text);
  const size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  if (mantissa.back() == '.') mantissa.pop_back();
  return mantissa + "E" + std::to_string(std::stol(s.substr(e + 1)));
}

// Nearer to zero than the smallest normal extended value a number is held as the extended
// format holds it, in steps of its smallest subnormal value, and is 0 under half a step,
// whether computed or pasted: the machine's own extended arithmetic is the reference.
TEST(Calculator, NumbersBelowTheNormalRangeAreHeldAsExtendedValuesAre) {
  if (std::numeric_limits<long double>::digits != 64 || std::numeric_limits<long double>::min_exponent != -16381)
    GTEST_SKIP() << "long double is no x86 extended value here";
  const struct {
    const char* text;
    long double extended;
  } cases[] = {
      {"1E-4000*1E-4000=", 1e-4000L * 1e-4000L},
      {"1E-4930/1000=", 1e-4930L / 1000},
      {"1E-4931/3=", 1e-4931L / 3},
      {"1E-4950", 1e-4950L},
      {"1E-4950+0=", 1e-4950L},
      {"-1E-4950", -1e-4950L},
      {"1E-4950*1E30=", 1e-4950L * 1e30L},
      {"3E-4940*7=", 3e-4940L * 7},
      {"2E-4951", 2e-4951L},
      {"1E-4951", 1e-4951L},
      {"1E-4960", 1e-4960L},
      {"1E-4930", 1e-4930L},
      {"1E-4930/10=", 1e-4930L / 10},
  };
  for (const auto& c : cases) {
    HostCalculator h(0);
    h.calc.PasteText(c.text);
    EXPECT_EQ(h.Display(), ExtendedText(c.extended)) << c.text;
    EXPECT_FALSE(h.calc.InErrorState()) << c.text;
  }
  // Shown with decimals, as other numbers are.
  for (const char* text : {"1E-4960", "1E-4950"}) {
    HostCalculator h(2);
    h.calc.PasteText(text);
    EXPECT_EQ(h.Display(), "0.00") << text;
  }
  // A pasted number that is 0 is the entry 0: the next digit starts a new number.
  HostCalculator h(0);
  h.calc.PasteText("1E-4960");
  EXPECT_EQ(h.calc.EntryValue(), 0);
  h.Keys("5+1=");
  EXPECT_EQ(h.Display(), "6");
  // Memory arithmetic as well.
  h.calc.Engine().Memory = ReadCalcNumber("4E-4932", ".");
  h.calc.PasteText("3.9E-4932");
  h.Keys("M-");
  EXPECT_EQ(FormatCalcValue(h.calc.Engine().Memory, 0, "."), ExtendedText(4e-4932L - 3.9e-4932L));
  h.calc.Engine().Memory = ReadCalcNumber("3E-4951", ".");
  h.calc.PasteText("2E-4951");
  h.Keys("M-");
  EXPECT_EQ(h.calc.Engine().Memory, 0);
}

TEST(Calculator, DigitLeavesErrorState) {
  HostCalculator h;
  h.Keys("1/0= 5");
  EXPECT_FALSE(h.calc.InErrorState());
  EXPECT_EQ(h.calc.Engine().State, csReady);
  EXPECT_EQ(h.Display(), "5");
}

TEST(Calculator, OverflowIsErrorState) {
  HostCalculator h(0);
  // 1E4000 squared does not fit in an extended value.
  h.calc.Engine().Memory = 1e4000L;
  h.Keys("MR * MR =");
  EXPECT_TRUE(h.calc.InErrorState());
}

TEST(Calculator, MemoryButtonsRedrawAndStoreShownValue) {
  HostCalculator h;
  h.Keys("2+3= M+");
  EXPECT_EQ(h.calc.Engine().Memory, 5);
  EXPECT_GT(h.view.memory_redraws, 0);
  h.Keys("MC");
  EXPECT_EQ(h.calc.Engine().Memory, 0);
  // MS right after = stores the value on the display.
  h.Keys("1/3= MS");
  EXPECT_EQ(h.calc.Engine().Memory, h.calc.DisplayValue());
}

TEST(Calculator, SquareRootResultLeavesStack) {
  HostCalculator h;
  h.Keys("9 Sqrt");
  EXPECT_EQ(h.calc.EntryValue(), 3);
  EXPECT_EQ(h.calc.Engine().TopOperand(), 0);
}

TEST(Calculator, PasteFeedsCalculatorCharacters) {
  HostCalculator h;
  h.view.clipboard = "12+3=";
  h.calc.KeyPress("\x16");
  EXPECT_EQ(h.Display(), "15.00");
  h.calc.PasteText("x1a2+b3=!");
  EXPECT_EQ(h.Display(), "15.00");
  // Empty clipboard: nothing changes.
  h.view.clipboard.clear();
  h.calc.Paste();
  EXPECT_EQ(h.Display(), "15.00");
}

// Pasting starts a new calculation: one left failed or unfinished ends at a separator first.
TEST(Calculator, PasteAfterAnUnfinishedCalculationStartsBelowASeparator) {
  const struct {
    const char* keys;
    Lines tape;
  } cases[] = {
      {"1/0=", {"1 /", kSep, "5 +", "3 =", "8.00 *", kSep}},
      {"2+", {"2 +", kSep, "5 +", "3 =", "8.00 *", kSep}},
      {"200+10%", {"200 +", "10 %", kSep, "5 +", "3 =", "8.00 *", kSep}},
      // Nothing unfinished: no second separator.
      {"2+2=", {"2 +", "2 =", "4.00 *", kSep, "5 +", "3 =", "8.00 *", kSep}},
      {"C", {kSep, "5 +", "3 =", "8.00 *", kSep}},
      {"7", {"5 +", "3 =", "8.00 *", kSep}},
  };
  for (const auto& c : cases) {
    HostCalculator h;
    h.Keys(c.keys);
    h.calc.PasteText("5+3=");
    EXPECT_EQ(h.Display(), "8.00") << c.keys;
    EXPECT_EQ(h.TapeLines(), c.tape) << c.keys;
  }
  // Setting the text starts anew the same way.
  HostCalculator h;
  h.Keys("4*");
  h.calc.SetText("9@");
  EXPECT_EQ(h.TapeLines(), (Lines{"4 *", kSep}));
}

struct PasteCase {
  const char* separator;
  const char* text;
  const char* display;
};

TEST(Calculator, PasteReadsNumbersAsPeopleCopyThem) {
  const PasteCase cases[] = {
      // Grouping marks and currency signs are dropped, the decimal separator kept.
      {",", "1.234,56", "1234,56"},
      {",", "\xE2\x82\xBA" "1.250,00", "1250,00"},
      {",", "1.250,00 TL+1=", "1251,00"},
      {",", "1\xC2\xA0" "234,5", "1234,5"},
      {".", "$1,234.56", "1234.56"},
      {".", "1'234.5*2=", "2469.00"},
      // Exponent forms of the display come back whole.
      {",", "1E20", "1E20"},
      {",", "1,5E-5", "1,5E-5"},
      {",", "1,5E-5*2=", "0,00"},
      {".", "2e3+1=", "2001.00"},
      // A leading minus is the number's sign, also right after an operator; elsewhere it
      // subtracts.
      {",", "-3,00", "-3,00"},
      {",", "-3,00=", "-3,00"},
      {",", "-,5", "-0,5"},
      {",", "-0,5+1=", "0,50"},
      {",", "5*-2=", "-10,00"},
      {",", "5--3=", "8,00"},
      {",", "12-3=", "9,00"},
      {",", "12 - 3=", "9,00"},
      {",", "5 * -2=", "-10,00"},
      {",", "5-=", "0,00"},
      {",", "-1,5E-5", "-1,5E-5"},
      {",", "\xE2\x82\xBA-1.250,00", "-1250,00"},
      // An E that starts no exponent is skipped like any letter.
      {".", "12E+", "12.00"},
      {".", "Euro 5", "5"},
  };
  for (const PasteCase& c : cases) {
    HostCalculator h(2, c.separator);
    h.calc.PasteText(c.text);
    EXPECT_EQ(h.Display(), c.display) << c.text;
  }
}

TEST(Calculator, CopiedDisplayPastesBackAsTheSameNumber) {
  for (const char* keys : {"10000000000*10000000000=", "3/200000=", "1/3=", "100000.01-100000=", "2-5=",
                           "0-1/3=", "0-10000000000*10000000000="}) {
    for (int decimals : {0, 2}) {
      HostCalculator h(decimals, ",");
      h.Keys(keys);
      const TCalcValue shown = h.calc.DisplayValue();
      h.calc.Copy();
      const std::string copied = h.view.clipboard;
      h.calc.PasteText(copied);
      EXPECT_EQ(h.Display(), copied) << keys;
      EXPECT_EQ(FormatCalcValue(h.calc.EntryValue(), decimals, ","),
                FormatCalcValue(shown, decimals, ","))
          << keys;
      h.Keys("=");
      EXPECT_EQ(h.Display(), copied) << keys;
    }
  }
}

TEST(Calculator, LongPasteDoesWorkOncePerPaste) {
  // 10,000 lines of amounts added up: the view hears of it once, and the sum is exact.
  HostCalculator h(2, ",");
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += i == 0 ? "125,25" : "+\r\n125,25";
  lines += "\r\n=";
  h.view = {};
  h.calc.PasteText(lines);
  EXPECT_EQ(h.Display(), "1252500,00");
  EXPECT_EQ(h.view.display_changes, 1);
  EXPECT_EQ(h.view.tape_changes, 1);
  EXPECT_EQ(h.view.feedbacks, 0);
  EXPECT_EQ(h.view.beeps, 0);
  EXPECT_EQ(h.calc.Tape().NonBlankLines().size(), 10002u);
  EXPECT_EQ(h.view.pressed.size(), 70000u);  // every key still reports its press
}

TEST(Calculator, EntryLengthIsLimited) {
  // 100 KB of digits: the entry stops at its limit and beeps once for the paste.
  HostCalculator h;
  h.view = {};
  h.calc.PasteText(std::string(100000, '7'));
  EXPECT_EQ(h.calc.EntryText(), std::string(TQzmCustomCalculator::kMaxEntryDigits, '7'));
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(h.view.display_changes, 1);

  // Typed: the digit past the limit only beeps; other keys work on.
  HostCalculator t;
  const std::string twenty = "12345678901234567890";
  t.Keys(twenty + "1");
  EXPECT_EQ(t.calc.EntryText(), twenty);
  EXPECT_EQ(t.view.beeps, 1);
  t.Keys("+1=");
  EXPECT_EQ(t.Display(), "1.23456789012346E19");
  // Leading zeros and fixed-point decimals do not count against it.
  HostCalculator z;
  z.Keys("000" + twenty);
  EXPECT_EQ(z.calc.EntryText(), twenty);
  HostCalculator f(-2);
  f.Keys(twenty + "12");
  EXPECT_EQ(f.calc.EntryText(), "12345678901234567890.12");
  EXPECT_EQ(f.view.beeps, 0);
}

TEST(Calculator, ChainsAgreeWithPythonDecimal) {
  tavrix::testing::RunOptions options;
  tavrix::testing::ProgramResult r = tavrix::testing::RunProgram(
      {"python3", TAVRIX_SOURCE_DIR "/calc/core/tests/data/decimal_chains.py"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream lines(r.output);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    HostCalculator h;
    h.Keys(line.substr(0, tab));
    EXPECT_EQ(h.Display(), line.substr(tab + 1)) << line.substr(0, tab);
    ++checked;
  }
  EXPECT_EQ(checked, 200);
}

TEST(Calculator, CopyGivesDisplayText) {
  HostCalculator h;
  h.Keys("1/8=");
  h.calc.KeyPress("\x03");
  EXPECT_EQ(h.view.clipboard, "0.13");
}

TEST(Calculator, SetTextFeedsEveryCharacter) {
  HostCalculator h;
  h.Keys("99+");
  h.calc.SetText("16@");
  EXPECT_EQ(h.Display(), "4.00");
  EXPECT_EQ(h.calc.Engine().PendingOp, opNone);
}

TEST(Calculator, LocaleSeparator) {
  HostCalculator h(2, ",");
  h.Keys("1,5+1.25=");  // "." enters the separator as well
  EXPECT_EQ(h.Display(), "2,75");
  EXPECT_EQ(h.TapeLines(), (Lines{"1,5 +", "1,25 =", "2,75 *", std::string(20, '_')}));
  h.Keys("*2=");  // continues from "2,75" read back
  EXPECT_EQ(h.Display(), "5,50");
  h.calc.PasteText("0,5+0,25=");
  EXPECT_EQ(h.Display(), "0,75");
}

TEST(Calculator, KeysAndNamedKeys) {
  HostCalculator h;
  h.Keys("16");
  h.calc.KeyPress("@");
  EXPECT_EQ(h.Display(), "4.00");
  h.calc.KeyPress("r");
  EXPECT_EQ(h.Display(), "0.25");
  h.calc.KeyDown(ckCtrlM);
  EXPECT_EQ(h.calc.Engine().Memory, 0.25L);
  h.calc.KeyPress("\x0c");  // Ctrl+L memory clear
  EXPECT_EQ(h.calc.Engine().Memory, 0);
  h.calc.KeyPress("\x1b");
  h.Keys("7");
  h.calc.KeyDown(ckF9);
  EXPECT_EQ(h.Display(), "-7.00");
  h.calc.KeyDown(ckDelete);
  EXPECT_EQ(h.calc.EntryText(), "");
  h.Keys("2+2");
  h.calc.KeyDown(ckEnter);
  EXPECT_EQ(h.Display(), "4.00");
  EXPECT_FALSE(h.calc.KeyPress("x"));
  EXPECT_THROW(RunKeyScript(h.calc, "2 Foo"), std::invalid_argument);
}

TEST(Calculator, CtrlTClearsTapeKeepingLength) {
  HostCalculator h;
  h.Keys("2+3=");
  int count = h.calc.Tape().Count();
  h.calc.KeyPress("\x14");
  EXPECT_TRUE(h.calc.Tape().NonBlankLines().empty());
  EXPECT_EQ(h.calc.Tape().Count(), count);
}

TEST(Calculator, NothingBeforeWindowExists) {
  TQzmCustomCalculator calc;
  calc.PressButton(cb5);
  EXPECT_EQ(calc.DisplayText(), "0 ");
  EXPECT_EQ(calc.Tape().Count(), 0);
  calc.CreateWindow();
  EXPECT_EQ(calc.Engine().State, csReady | csNewNumber);
  EXPECT_EQ(calc.Tape().Count(), TQzmCalcTape::kStartLines);
}

// The last tape line that reads `text` once its leading blanks are removed.
int FindLine(const TQzmCalcTape& tape, const std::string& text) {
  for (int i = tape.Count(); i-- > 0;) {
    const std::string& line = tape.Line(i);
    size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.substr(first) == text) return i;
  }
  return -1;
}

TEST(Calculator, DoubleClickOnTapeLineTakesItsNumber) {
  HostCalculator h;
  h.Keys("2+3= C 10+");
  h.calc.TapeDoubleClick(FindLine(h.calc.Tape(), "3 ="));
  EXPECT_EQ(h.Display(), "3.00");
  EXPECT_EQ(h.calc.EntryText(), "3");
  h.Keys("=");
  EXPECT_EQ(h.Display(), "13.00");

  h.Keys("C");
  h.calc.TapeDoubleClick(FindLine(h.calc.Tape(), "5.00 *"));
  h.Keys("*2=");
  EXPECT_EQ(h.Display(), "10.00");

  std::string before = h.calc.DisplayText();
  h.calc.TapeDoubleClick(h.calc.Tape().Count() - 1);  // a separator
  h.calc.TapeDoubleClick(0);
  h.calc.TapeDoubleClick(-1);
  h.calc.TapeDoubleClick(100000);
  EXPECT_EQ(h.calc.DisplayText(), before);
}

TEST(Calculator, DoubleClickSkipsItemCountLines) {
  HostCalculator h;
  h.calc.SetOptions(h.calc.Options() | OptionBit(coShowItemCount));
  h.Keys("2+3=");
  int count_line = h.calc.Tape().Count() - 3;
  ASSERT_EQ(h.calc.Tape().Line(count_line), "002");
  h.Keys("7");
  h.calc.TapeDoubleClick(count_line);
  EXPECT_EQ(h.Display(), "7");
}

}  // namespace
}  // namespace fennox
