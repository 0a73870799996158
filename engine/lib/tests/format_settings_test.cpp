/*
 * Checks the process-wide format settings: their start values, the scope that swaps them in and
 * out, and the two-digit year window. The tests work on shared state, so each must leave it as
 * found. The scope holds a lock that its own thread may take again, while a reader on another
 * thread waits until the old settings are back.
 */
#include "engine/lib/format_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tavrix {
namespace {

TLocaleFormats TurkishLike() {
  TLocaleFormats formats;
  formats.DecimalSeparator = ',';
  formats.ThousandSeparator = '.';
  formats.DateSeparator = '.';
  formats.ShortDateFormat = "dd.MM.yyyy";
  formats.CurrencyString = "TL";
  return formats;
}

TEST(FormatSettingsTest, StartWithTheEngineOwnFixedValues) {
  const TLocaleFormats formats = GetFormatSettings();
  EXPECT_EQ(formats, TLocaleFormats{});
  EXPECT_EQ(formats.DecimalSeparator, '.');
  EXPECT_EQ(formats.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(formats.LongDayNames[0], "Sunday");
  EXPECT_EQ(formats.ShortMonthNames[11], "Dec");
}

TEST(FormatSettingsTest, ScopeInstallsAndRestoresAlsoOnException) {
  const TLocaleFormats before = GetFormatSettings();
  try {
    TFormatSettingsScope scope(TurkishLike());
    EXPECT_EQ(GetDecimalSeparator(), ',');  // the lock is reentrant for its holder
    EXPECT_EQ(GetFormatSettings().ShortDateFormat, "dd.MM.yyyy");
    throw std::runtime_error("conversion failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(GetFormatSettings(), before);
}

TEST(FormatSettingsTest, OtherThreadsSeeOnlyRestoredSettings) {
  char seen = 0;
  std::thread reader;
  {
    TFormatSettingsScope scope(TurkishLike());
    reader = std::thread([&seen] { seen = GetDecimalSeparator(); });
  }
  // Joining after the block is essential: inside it, the reader could wait for the lock while this
  // thread waits for the reader.
  reader.join();
  EXPECT_EQ(seen, '.');
}

TEST(FormatSettingsTest, ByteFieldsKeepTheirLowByte) {
  TLocaleFormats formats;
  // 0x102 keeps 0x02, and 0x30F below keeps 0x0F, which is 15.
  formats.CurrencyDecimals = 0x102;
  formats.CurrencyFormat = 0x203;
  formats.NegCurrFormat = 0x30F;
  TFormatSettingsScope scope(formats);
  const TLocaleFormats applied = GetFormatSettings();
  EXPECT_EQ(applied.CurrencyDecimals, 2);
  EXPECT_EQ(applied.CurrencyFormat, 3);
  EXPECT_EQ(applied.NegCurrFormat, 15);
}

TEST(FormatSettingsTest, TwoDigitYearWindow) {
  EXPECT_EQ(GetTwoDigitYearWindow(), 50);
  SetTwoDigitYearWindow(0);
  EXPECT_EQ(GetTwoDigitYearWindow(), 0);
  // No scope is open here, so the start value 50 is put back by hand for later tests.
  SetTwoDigitYearWindow(50);
}

}  // namespace
}  // namespace tavrix
