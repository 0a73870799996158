/*
 * Checks the predicates that tell whether a text is a valid boolean, number, date or time. The
 * fixed forms are tested without touching the format settings, while the locale forms depend on
 * the settings in force, so that test installs formats first and replaces them twice as it goes.
 * Each group pairs accepted texts with near misses.
 */
#include "engine/lib/text_validators.h"

#include <gtest/gtest.h>

#include "engine/lib/format_settings.h"

namespace tavrix {
namespace {

TEST(TextValidators, BooleanAndIsoForms) {
  EXPECT_TRUE(IsBooleanText("true"));
  EXPECT_TRUE(IsBooleanText("FALSE"));
  EXPECT_FALSE(IsBooleanText("yes"));
  EXPECT_FALSE(IsBooleanText(""));

  EXPECT_TRUE(IsInvariantFloatText("1.5E-7"));
  // The exponent is well formed, but the value is beyond the range of a double, about 1.8E308.
  EXPECT_FALSE(IsInvariantFloatText("1e400"));
  EXPECT_TRUE(IsInvariantCurrencyText("922337203685477.5807"));
  // Currency is a 64-bit integer counting ten-thousandths, so the line above is the largest value
  // and this is one unit more.
  EXPECT_FALSE(IsInvariantCurrencyText("922337203685477.5808"));

  EXPECT_TRUE(IsIsoDateText("2008-02-29"));
  // 2007 is not a leap year, so the day is checked against the calendar and not just the pattern.
  EXPECT_FALSE(IsIsoDateText("2007-02-29"));
  EXPECT_FALSE(IsIsoDateText("2008/02/01"));
  EXPECT_TRUE(IsIsoTimeText("13:07:09.045"));
  EXPECT_TRUE(IsIsoTimeText("1:15 pm"));
  EXPECT_FALSE(IsIsoTimeText("25:00"));
  EXPECT_FALSE(IsIsoTimeText("noon"));
  EXPECT_TRUE(IsIsoDateTimeText("2008-02-29 10:30"));
  EXPECT_FALSE(IsIsoDateTimeText("2007-02-29 10:30"));
}

TEST(TextValidators, LocaleForms) {
  TLocaleFormats formats;
  formats.ShortDateFormat = "dd.mm.yyyy";
  formats.DateSeparator = '.';
  formats.ShortTimeFormat = "hh:nn";
  formats.LongTimeFormat = "hh:nn:ss";
  TFormatSettingsScope scope(formats);
  EXPECT_TRUE(IsDateText("29.02.2008"));
  EXPECT_FALSE(IsDateText("29.02.2007"));
  EXPECT_FALSE(IsDateText("2008-02-29"));
  EXPECT_TRUE(IsTimeText("10:30"));
  EXPECT_TRUE(IsTimeText("10:30:15"));
  EXPECT_FALSE(IsTimeText("10:75"));
  EXPECT_TRUE(IsDateTimeText("29.02.2008 10:30"));
  // The time part may be missing, but text after the date that is no time is refused.
  EXPECT_TRUE(IsDateTimeText("29.02.2008"));
  EXPECT_FALSE(IsDateTimeText("29.02.2008 x"));

  // '/' and ':' in a format stand for the locale's separators, as when the format writes.
  formats.ShortDateFormat = "dd/mm/yyyy";
  formats.TimeSeparator = '.';
  formats.ShortTimeFormat = "hh:nn";
  SetFormatSettings(formats);
  EXPECT_TRUE(IsDateText("29.02.2008"));
  EXPECT_FALSE(IsDateText("29/02/2008"));
  EXPECT_TRUE(IsTimeText("10.30"));
  EXPECT_TRUE(IsDateTimeText("29.02.2008 10.30"));

  // The engine's own defaults: yyyy-mm-dd and hh:mm.
  formats = TLocaleFormats();
  SetFormatSettings(formats);
  EXPECT_TRUE(IsDateText("2024-12-31"));
  EXPECT_TRUE(IsTimeText("23:59"));
  EXPECT_FALSE(IsTimeText("23:60"));
}

}  // namespace
}  // namespace tavrix
