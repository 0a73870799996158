/*
 * Checks how the number and date choices in the settings become the process-wide formats, and what
 * the formatting functions then print. One test reads the values LocaleFormatsFor returns without
 * applying them; the other applies them through AyarRec and ApplyLocaleFormats. Because those
 * settings are shared by the whole process, the fixture saves them before each test and restores
 * them after it.
 */
#include "app/core/locale_formats.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/format_float.h"
#include "app/core/program_settings.h"
#include "engine/lib/date_format.h"
#include "engine/lib/dates.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

// Applies the settings' formats for one test and puts the process-wide ones back afterwards.
class LocaleFormats : public ::testing::Test {
 protected:
  void Apply(int32_t para, int32_t tarih) {
    AyarRec().ParaBicimi = para;
    AyarRec().TarihAyiraci = tarih;
    ApplyLocaleFormats();
  }
  void TearDown() override {
    // The settings record and the listener are global too; a listener left behind would refer to a
    // finished test's variables.
    AyarRec() = TAyarRec{};
    SetLocaleFormatsListener(nullptr);
    tavrix::SetTwoDigitYearWindow(window_);
  }
  tavrix::TFormatSettingsScope scope_{tavrix::GetFormatSettings()};
  // Read when the fixture is built, before Apply can change it.
  int window_ = tavrix::GetTwoDigitYearWindow();
};

TEST_F(LocaleFormats, TheTwoChoicesAndTheFixedValues) {
  // Of the values tried, only Para 0 gives the Turkish separators, and only Tarih 1 gives the
  // slash; 5, -1 and 7 show what unknown choices do.
  struct Case {
    int32_t Para, Tarih;
    char Thousands, Decimal, DateSep;
    const char* ShortDate;
  } cases[] = {{0, 0, '.', ',', '.', "dd.mm.yyyy"},
               {1, 1, ',', '.', '/', "dd/mm/yyyy"},
               {5, 7, ',', '.', '.', "dd.mm.yyyy"},
               {-1, 1, ',', '.', '/', "dd/mm/yyyy"}};
  for (const Case& c : cases) {
    const tavrix::TLocaleFormats f = LocaleFormatsFor(c.Para, c.Tarih);
    EXPECT_EQ(f.ThousandSeparator, c.Thousands) << c.Para;
    EXPECT_EQ(f.DecimalSeparator, c.Decimal) << c.Para;
    EXPECT_EQ(f.DateSeparator, c.DateSep) << c.Tarih;
    EXPECT_EQ(f.ShortDateFormat, c.ShortDate) << c.Tarih;
    EXPECT_EQ(f.CurrencyString, "");
    EXPECT_EQ(f.CurrencyFormat, 3);
    EXPECT_EQ(f.NegCurrFormat, 8);
    EXPECT_EQ(f.CurrencyDecimals, 2);
    EXPECT_EQ(f.LongDateFormat, "dd MMMM yyyy dddd");
    EXPECT_EQ(f.TimeSeparator, ':');
    EXPECT_EQ(f.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(f.LongTimeFormat, "hh:mm:ss");
  }
}

TEST_F(LocaleFormats, AppliedFormatsDriveNumbersAndDatesInTurkish) {
  int told = 0;
  SetLocaleFormatsListener([&] {
    ++told;
    throw std::runtime_error("grid formats failed");  // ignored
  });
  Apply(0, 0);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.56), "1.234,56");
  tavrix::TDateTime date = 0;
  ASSERT_TRUE(tavrix::TryEncodeDate(2026, 12, 14, date));
  // A day is 1, so 13:05 is 785 of 1440 minutes.
  date += (13 * 60 + 5) / 1440.0;
  EXPECT_EQ(U(tavrix::FormatDateTime("ddddd", date)), "14.12.2026");
  EXPECT_EQ(U(tavrix::FormatDateTime("dddddd", date)), "14 Aralık 2026 Pazartesi");
  EXPECT_EQ(U(tavrix::FormatDateTime("ddd d mmm yy hh:nn", date)), "Pzt 14 Ara 26 13:05");
  tavrix::TDateTime august = 0;
  ASSERT_TRUE(tavrix::TryEncodeDate(2024, 8, 31, august));
  EXPECT_EQ(U(tavrix::FormatDateTime("dd mmmm yyyy, dddd", august)), "31 Ağustos 2024, Cumartesi");

  Apply(5, 1);  // an unknown number choice keeps the fixed separators
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.56), "1,234.56");
  EXPECT_EQ(U(tavrix::FormatDateTime("ddddd", date)), "14/12/2026");

  // Two-digit years: the hundred years starting 80 years back.
  const int year = tavrix::CurrentYear();
  // In 2026 the window runs from 1946 to 2045: 46 becomes 1946 and 45 becomes 2045.
  EXPECT_EQ(tavrix::WidenTwoDigitYear((year - 80) % 100, 2), year - 80);
  EXPECT_EQ(tavrix::WidenTwoDigitYear((year - 81) % 100, 2), year + 19);
}

}  // namespace
}  // namespace pirlev
