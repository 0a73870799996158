/*
 * Checks how whole numbers and money amounts are spelled in Turkish and English, first against
 * fixed tables and then against the output of a python3 script. The Turkish functions answer in
 * Windows-1254, so results go through U before they meet the UTF-8 literals, and Cp converts
 * literals the other way for input. TutarYaziylaAyar takes its unit names from a provider set
 * through a free function, so the test that installs one also removes it.
 */
#include "app/core/amount_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/os/win1254.h"
#include "app/core/tests/reference_script_helpers.h"
#include "test_support/run_program.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }
std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

TEST(AmountWords, DocumentedCases) {
  struct {
    double Value;
    const char *Tr, *En;
  } const numbers[] = {
      {1234, "BinİkiYüzOtuzDört", "OneThousandTwoHundredThirtyFour"},
      {1000, "Bin", "OneThousand"},  // not "BirBin"
      {1000000, "BirMilyon", "OneMillion"},
      {1001000, "BirMilyonBin", "OneMillionOneThousand"},
      {100000, "YüzBin", "OneHundredThousand"},
      {2005, "İkiBinBeş", "TwoThousandFive"},
      {115, "YüzOnBeş", "OneHundredFifteen"},
      {10, "On", "Ten"},
      {40, "Kırk", "Forty"},
      {0, "", ""},
      {-5, "", ""},
      {1e15, "Sayı Yazıya Çevirmek İçin Çok Büyük", "Number is too high to print"},
      {1e300, "Sayı Yazıya Çevirmek İçin Çok Büyük", "Number is too high to print"},
      {std::numeric_limits<double>::quiet_NaN(), "", ""},
  };
  for (const auto& c : numbers) {
    EXPECT_EQ(U(NumberToWordsTr(c.Value)), c.Tr) << c.Value;
    EXPECT_EQ(U(NumberToWordsEn(c.Value)), c.En) << c.Value;
  }
  // The argument is one three-digit group as text, zeros included: "105" has no tens word, and
  // "000" gives nothing at all.
  EXPECT_EQ(U(HundredsToWordsTr("105")), "YüzBeş");
  EXPECT_EQ(U(HundredsToWordsTr("000")), "");
  EXPECT_EQ(HundredsToWordsEn("919"), "NineHundredNineteen");

  const std::string tl = "TL", kr = "Kr";
  struct {
    double Amount;
    const char *Tr, *En;
  } const amounts[] = {
      {1234.50, "BinİkiYüzOtuzDört TL Elli Kr", "OneThousandTwoHundredThirtyFour TL  and Fifty Kr"},
      {12.00, "Onİki TL ", "Twelve TL "},
      {0.75, "YetmişBeş Kr", "SeventyFive Kr"},
      {-12.345, "Onİki TL OtuzBeş Kr", "Twelve TL  and ThirtyFive Kr"},  // sign dropped, half away from zero
      {0, "Sıfır TL", "Zero TL"},
      {0.004, "Sıfır TL", "Zero TL"},
      {1e15, "Sayı Yazıya Çevirmek İçin Çok Büyük TL ", "Number is too high to print TL "},
  };
  // In the table, 0.004 rounds to no kuruş and takes the zero wording, while 12.00 leaves the
  // kuruş out but keeps the blank after TL.
  for (const auto& c : amounts) {
    EXPECT_EQ(U(TutarYaziyla(tl, kr, c.Amount)), c.Tr) << c.Amount;
    EXPECT_EQ(U(TutarToWordsEn(tl, kr, c.Amount)), c.En) << c.Amount;
  }
  // Empty unit names: English fills in TL and Kr, Turkish keeps the blanks around nothing.
  EXPECT_EQ(TutarToWordsEn("", "", 3.5), "Three TL  and Fifty Kr");
  // Words, blank, unit, blank, words, blank, unit: with empty units two blanks meet after Üç and
  // one trails Elli.
  EXPECT_EQ(U(TutarYaziyla("", "", 3.5)), "Üç  Elli ");
  // NumberToWords answers NaN with empty text, but the amount functions throw. Infinity throws
  // too, unlike the finite 1e15, which gets the too-large wording.
  EXPECT_THROW(TutarYaziyla(tl, kr, std::nan("")), std::invalid_argument);
  EXPECT_THROW(TutarToWordsEn(tl, kr, INFINITY), std::invalid_argument);
}

TEST(AmountWords, CompanyUnitNames) {
  // The first pair of names answers true and the second answers false. The names must be
  // Windows-1254 like the rest of the text.
  SetParaAdlariProvider([] { return TParaAdlari{"TL", "Kr", Cp("Türk Lirası"), Cp("Kuruş")}; });
  EXPECT_EQ(U(TutarYaziylaAyar(true, 2.02)), "İki TL İki Kr");
  EXPECT_EQ(U(TutarYaziylaAyar(false, 2.02)), "İki Türk Lirası İki Kuruş");
  // The provider would otherwise outlive this test. Without one the unit names are empty, so only
  // the two blanks follow the number.
  SetParaAdlariProvider(nullptr);
  EXPECT_EQ(U(TutarYaziylaAyar(true, 2)), "İki  ");
}

// Whole numbers and amounts, fixed and random, against a speller written apart in python3.
TEST(AmountWords, AgreeWithAnIndependentSpeller) {
  if (!tavrix::testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  int words = 0, amounts = 0;
  for (const auto& f : testing::RunReferenceScript("amount_words_reference.py")) {
    if (f[0] == "W") {
      // The size is asserted, not just expected, because the lines below index up to the last
      // field.
      ASSERT_EQ(f.size(), 4u) << f[1];
      const double n = std::stod(f[1]);
      EXPECT_EQ(U(NumberToWordsTr(n)), f[2]) << f[1];
      EXPECT_EQ(U(NumberToWordsEn(n)), f[3]) << f[1];
      ++words;
    } else {
      ASSERT_EQ(f.size(), 6u) << f[1];
      const double a = std::stod(f[1]);
      EXPECT_EQ(U(TutarYaziyla("TL", "Kr", a)), f[2]) << f[1];
      EXPECT_EQ(U(TutarYaziyla("", "", a)), f[3]) << f[1];
      EXPECT_EQ(U(TutarToWordsEn("TL", "Kr", a)), f[4]) << f[1];
      EXPECT_EQ(U(TutarToWordsEn("", "", a)), f[5]) << f[1];
      ++amounts;
    }
  }
  // An empty or cut-short script output would pass the loop without comparing anything; these
  // counts catch that.
  EXPECT_GT(words, 400);
  EXPECT_GT(amounts, 400);
}

}  // namespace
}  // namespace pirlev
