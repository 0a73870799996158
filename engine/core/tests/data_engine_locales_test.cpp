/*
 * Checks what the engine answers for a locale id: its place in the list, a sort order of 256
 * characters and a set of format settings. Only the list depends on LoadLocales; sort orders and
 * formats are also asked for on engines that never loaded it. An unknown id gets the identity sort
 * order. Format settings are shared by the whole program, so applying a locale's formats means
 * taking the format lock, saving, applying and restoring before the lock is left.
 */
#include <gtest/gtest.h>

#include "engine/core/data_engine.h"
#include "engine/lib/collation.h"
#include "engine/os/win1254.h"

namespace tavrix {
namespace {

// The order in which each position holds the character of the same number, so characters sort by
// their byte value.
TSortOrder Identity() {
  TSortOrder order;
  for (size_t i = 0; i < 256; ++i) order[i] = uint8_t(i);
  return order;
}

TEST(DataEngineLocalesTest, ListStartsWithAnsiStandardThenNameOrder) {
  TDataEngine engine;
  EXPECT_TRUE(engine.Locales().empty());  // not loaded by the constructor
  engine.LoadLocales();
  const auto& locales = engine.Locales();
  ASSERT_GE(locales.size(), 2u);
  EXPECT_EQ(locales[0]->LocaleId, 0u);
  EXPECT_EQ(locales[0]->LocaleName, "ANSI Standard");
  EXPECT_EQ(locales[0]->LocaleAbbreviation, "ANSI");
  EXPECT_EQ(locales[0]->Engine, &engine);
  // Starts at 2 because ANSI Standard is fixed in front whatever its name; only the entries from 1
  // on are in name order.
  for (size_t i = 2; i < locales.size(); ++i) EXPECT_LE(CompareLocaleNames(*locales[i - 1], *locales[i]), 0);

  EXPECT_TRUE(engine.IsKnownLocaleName("turkish"));
  EXPECT_EQ(engine.FindLocaleByName("TURKISH"), kTurkishLocaleId);
  EXPECT_TRUE(engine.IsKnownLocaleName("ansi standard"));
  EXPECT_FALSE(engine.IsKnownLocaleName("Klingon"));
  // An unknown name gives 0, which is also the id of ANSI Standard. Only IsKnownLocaleName tells
  // the two apart.
  EXPECT_EQ(engine.FindLocaleByName("Klingon"), 0u);
  EXPECT_TRUE(engine.IsValidLocaleID(0));
  EXPECT_TRUE(engine.IsValidLocaleID(kTurkishLocaleId));
  EXPECT_FALSE(engine.IsValidLocaleID(0x7FFF));

  engine.LoadLocales();  // loading again does not duplicate
  EXPECT_EQ(engine.Locales().size(), locales.size());
}

TEST(DataEngineLocalesTest, SortOrdersComeFromTheLocaleOrIdentity) {
  TDataEngine engine;
  engine.LoadLocales();
  TSortOrder order{};
  engine.GetLocaleSortOrder(0, order);
  EXPECT_EQ(order, Identity());
  engine.GetLocaleSortOrder(12345, order);
  EXPECT_EQ(order, Identity());

  engine.GetLocaleSortOrder(kTurkishLocaleId, order);
  EXPECT_EQ(order, BuildLocaleSortOrder(kTurkishLocaleId));
  EXPECT_NE(order, Identity());
  for (size_t i = 0; i < 31; ++i) EXPECT_EQ(order[i], i);
  // Ç sorts between C and D.
  const auto position = [&](uint8_t c) { return std::find(order.begin(), order.end(), c) - order.begin(); };
  // The order works on single Windows-1254 bytes, while the literal is two bytes of UTF-8 and has
  // to be converted first.
  const uint8_t c_cedilla = uint8_t(Utf8ToWin1254("Ç")[0]);
  EXPECT_LT(position('C'), position(c_cedilla));
  EXPECT_LT(position(c_cedilla), position('D'));

  TSortOrder again{};
  engine.GetLocaleSortOrder(kTurkishLocaleId, again);
  EXPECT_EQ(again, order);
}

// A caller that never loads the locales still gets the order the collation compares by: a
// cursor that stepped Turkish keys through the identity order lost rows from its ranges.
TEST(DataEngineLocalesTest, SortOrderNeedsNoLoadedList) {
  TDataEngine engine;
  ASSERT_TRUE(engine.Locales().empty());
  TSortOrder order{};
  engine.GetLocaleSortOrder(kTurkishLocaleId, order);
  EXPECT_EQ(order, BuildLocaleSortOrder(kTurkishLocaleId));
  // The highest character pads a high bound: every letter must sort below it.
  for (const char c : {'Z', 'z', 'Y'})
    EXPECT_LT(CompareLocaleChars(kTurkishLocaleId, c, char(order[255])), 0) << c;
  engine.GetLocaleSortOrder(12345, order);
  EXPECT_EQ(order, Identity());
}

TEST(DataEngineLocalesTest, FormatSettingsOfLocales) {
  TDataEngine engine;
  const TLocaleFormats ansi = engine.GetLocaleFormats(0);
  EXPECT_EQ(ansi.CurrencyString, "");
  EXPECT_EQ(ansi.DecimalSeparator, '.');
  EXPECT_EQ(ansi.ThousandSeparator, ',');
  EXPECT_EQ(ansi.DateSeparator, '-');
  EXPECT_EQ(ansi.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(ansi.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(ansi.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(ansi.LongTimeFormat, "hh:mm:ss");
  // Names count from 0 and the week starts on Sunday: month 11 is December, and day 3, used below,
  // is Wednesday.
  EXPECT_EQ(ansi.LongMonthNames[11], "December");
  EXPECT_EQ(ansi.ShortDayNames[0], "Sun");

  const TLocaleFormats turkish = engine.GetLocaleFormats(kTurkishLocaleId);
  EXPECT_EQ(turkish.DecimalSeparator, ',');
  EXPECT_EQ(turkish.ThousandSeparator, '.');
  EXPECT_EQ(turkish.DateSeparator, '.');
  EXPECT_EQ(turkish.CurrencyString, "TL");
  EXPECT_EQ(turkish.CurrencyDecimals, 2);
  EXPECT_EQ(turkish.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(turkish.LongTimeFormat, "hh:mm:ss");
  // Names are held in Windows-1254 and are converted to compare with the UTF-8 literals here.
  EXPECT_EQ(Win1254ToUtf8(turkish.LongMonthNames[1]), "Şubat");
  EXPECT_EQ(Win1254ToUtf8(turkish.LongDayNames[3]), "Çarşamba");

  // A locale the system knows nothing particular of: its defaults, a 12-hour clock without
  // leading zeros.
  const TLocaleFormats other = engine.GetLocaleFormats(1033);
  EXPECT_EQ(other.CurrencyString, "$");
  EXPECT_EQ(other.DateSeparator, '/');
  EXPECT_EQ(other.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(other.CurrencyDecimals, 0);
  EXPECT_EQ(other.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(other.LongTimeFormat, "h:mm:ss AMPM");
}

TEST(DataEngineLocalesTest, FormatsOfATableLocaleAreAppliedAndRestoredUnderTheLock) {
  TDataEngine engine;
  engine.EnterFormatLock();
  const TLocaleFormats saved = engine.SaveFormatSettings();
  // RestoreFormatSettings sets whatever it is given, so it serves both to apply a locale and to
  // put the saved settings back.
  engine.RestoreFormatSettings(engine.GetLocaleFormats(kTurkishLocaleId));
  EXPECT_EQ(GetDecimalSeparator(), ',');
  // Put back before the lock is left, or another thread could take the lock and find the Turkish
  // separators.
  engine.RestoreFormatSettings(saved);
  engine.LeaveFormatLock();
  EXPECT_EQ(GetFormatSettings(), saved);
}

}  // namespace
}  // namespace tavrix
