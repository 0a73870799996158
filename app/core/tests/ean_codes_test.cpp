/*
 * Checks the building of EAN-8 and EAN-13 codes, their check digits and the questions shown for a
 * typed code. Random-free table rows pin the edge cases, and a python3 script supplies a larger
 * set of expected results. The typed-code test queues keys in a scripted message service before
 * the calls that open a box, then reads the recorded messages. Its suggested digit is passed from
 * call to call, so every call has to set it afresh.
 */
#include "app/core/ean_codes.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/scripted_messages.h"
#include "engine/os/win1254.h"
#include "app/core/tests/reference_script_helpers.h"
#include "test_support/run_program.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

TEST(EanCodes, AgreeWithPython) {
  if (!tavrix::testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  int checks = 0, builds = 0;
  for (const auto& f : testing::RunReferenceScript("ean_reference.py")) {
    // A "C" row holds a body and its check digit; other rows hold the number, the EAN-8 flag, the
    // country, the manufacturer and the finished code.
    if (f[0] == "C") {
      EXPECT_EQ(EanCheckDigit(f[1]), std::stoi(f[2])) << f[1];
      ++checks;
    } else {
      ASSERT_EQ(f.size(), 6u) << f[1];
      EXPECT_EQ(BuildEanBarkod(std::stoll(f[1]), f[2] == "1", f[3], f[4]), f[5]) << f[1] << " " << f[3] << " " << f[4];
      ++builds;
    }
  }
  // Exact counts make a shortened script output fail instead of passing with fewer comparisons.
  EXPECT_EQ(checks, 600);
  EXPECT_EQ(builds, 300);
}

TEST(EanCodes, BuilderEdgeCases) {
  struct {
    int64_t Number;
    bool Ean8;
    const char *Ulke, *Uretici, *Expected;
  } const cases[] = {
      // Country 869, manufacturer 1234, product 42: the body is 869 1234 00042.
      {42, false, "869", "1234", "8691234000427"},
      {42, false, " 869 ", " 1234", "8691234000427"},  // the codes are trimmed
      {1234567, false, "869", "1234", "8691234123454"},  // only the first five product digits
      {5, false, "86", "1", "8600001000058"},            // zeros fill the prefix up to seven
      {12345, false, "869", "12345", "86912345123453"},  // codes past seven are not cut
      {123456, true, "869", "999", "86912341"},          // EAN-8 after a 3-digit country: four digits
      {123456, true, "86", "999", "86123457"},           // after a 2-digit country: five
      {7, true, "86", "", "86000079"},
      {0, false, "", "", "0000000000000"},
  };
  // The first row's check digit, worked out: in 869123400042 the odd places add up to 27 and the
  // even ones to 12, taken three times. 27 + 36 = 63, and 7 more reaches the next ten. An EAN-8
  // code leaves the manufacturer out, so "999" does not appear in its results.
  for (const auto& c : cases) {
    EXPECT_EQ(BuildEanBarkod(c.Number, c.Ean8, c.Ulke, c.Uretici), c.Expected) << c.Expected;
  }
  EXPECT_THROW(BuildEanBarkod(-1, false, "869", "1234"), std::invalid_argument);
  EXPECT_TRUE(IsDigitsOnly("0123456789"));
  EXPECT_FALSE(IsDigitsOnly(""));
  EXPECT_FALSE(IsDigitsOnly("12 3"));
  // Only the characters '0' to '9' count; digits of other scripts are refused.
  EXPECT_FALSE(IsDigitsOnly("١٢"));
}

TEST(EanCodes, CheckingATypedCode) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  // Starts at a value that is no digit, so the -1 below must have been written by the call.
  int suggested = 99;
  EXPECT_TRUE(CheckEanBarkod("4006381333931", kEanKind13, suggested));
  EXPECT_EQ(suggested, -1);
  EXPECT_TRUE(CheckEanBarkod(" 96385074 ", kEanKind8, suggested));
  EXPECT_TRUE(script.Messages().empty());

  // 'E' accepts the offered correction and 'H' declines it. Both return false, since the typed
  // code is still wrong; after 'E' the caller gets the right digit in suggested and has to put it
  // in place itself.
  script.PressKey('E');
  EXPECT_FALSE(CheckEanBarkod("4006381333935", kEanKind13, suggested));
  EXPECT_EQ(suggested, 1);
  script.PressKey('H');
  EXPECT_FALSE(CheckEanBarkod("96385070", kEanKind8, suggested));
  EXPECT_EQ(suggested, -1);
  ASSERT_EQ(script.Messages().size(), 2u);
  const auto& question = script.Messages()[0];
  EXPECT_EQ(U(question.Caption), "BARKOD GEÇERSİZ");
  EXPECT_EQ(question.Icon, TMessageIcon::Help);
  EXPECT_EQ(U(question.Text),
            "Barkodun son rakamı (kontrol rakamı) yanlış.\r\rHesaplanan kontrol rakamı = 1\r"
            "Şu andaki kontrol rakamı = 5\r\rSizin için düzeltmemi istermisiniz?");

  struct {
    const char* Code;
    int Kind;
    const char* Text;
  } const refused[] = {
      {"1234567", kEanKind8,
       "EAN-8 barkodları 8 rakamlı bir sayı olmalıdır.\r\r7 rakam + 1 rakam kontrol karakteri.\r\r"
       "Girilen Barkod uzunluğu EAN-8 tanımına uymuyor."},
      {"96385074", kEanKind13,
       "EAN-13 barkodları 13 rakamlı bir sayı olmalıdır.\r12 rakam + 1 rakam kontrol karakteri.\r\r"
       "Girilen barkod uzunluğu EAN-13 tanımına uymuyor."},
      // Thirteen characters with a letter: the digits text, not the length text.
      {"400638133393A", kEanKind13, "EAN-13 barkodları 0-9 arasındaki rakamlardan oluşan bir sayı olmalıdır."},
      {"9638507X", kEanKind8, "EAN-8 barkodları 0-9 arasındaki rakamlardan oluşan bir sayı olmalıdır."},
  };
  for (const auto& c : refused) {
    // These refusals offer no correction: Enter closes the box and suggested goes back to -1.
    script.PressEnter();
    EXPECT_FALSE(CheckEanBarkod(c.Code, c.Kind, suggested));
    EXPECT_EQ(suggested, -1);
    EXPECT_EQ(U(script.Messages().back().Text), c.Text);
    EXPECT_EQ(script.Messages().back().Icon, TMessageIcon::Information);
    EXPECT_TRUE(script.Messages().back().Bold);
  }
}

}  // namespace
}  // namespace pirlev
