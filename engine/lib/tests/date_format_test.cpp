/*
 * Checks how TDateTime values turn into text by format letters and how text is read back by the
 * same kind of format. Expected values are built from calendar parts by one helper, so the readers
 * are compared with encoded dates, not with their own output. Round trips then feed formatted text
 * back to the time reader. Two settings outside the arguments matter: the locale formats held by a
 * scope object, and the two-digit year window, which stays changed until it is set again.
 */
#include "engine/lib/date_format.h"

#include <gtest/gtest.h>

#include "engine/lib/convert_error.h"
#include "engine/lib/format_settings.h"

namespace tavrix {
namespace {

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a bad part
// is reported and the test goes on.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, date));
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, time));
  return ComposeDateTime(date, time);
}

TEST(DateFormatTest, FormatsWithDateTimeLetters) {
  const TDateTime value = At(2010, 3, 5, 14, 7, 9, 45);  // a Friday
  struct Case {
    const char* format;
    const char* text;
  };
  // "mm" is the month after a year or day but the minutes after "hh", while "nn" is minutes
  // anywhere. The count of letters sets the padding: 45 ms prints as "045" for "zzz" and "45" for
  // "z".
  const Case cases[] = {
      {"yyyy-mm-dd", "2010-03-05"},
      {"dd/mm/yy", "05-03-10"},  // '/' is the locale's date separator
      {"d.m.yyyy", "5.3.2010"},
      {"hh:mm:ss.zzz", "14:07:09.045"},
      {"h:n:s.z", "14:7:9.45"},
      {"hh:mm am/pm", "02:07 pm"},
      {"hh:mm AM/PM", "02:07 PM"},
      {"h a/p", "2 p"},
      {"hh:mm:ss.zzz ampm", "02:07:09.045 PM"},
      {"ddd dddd mmm mmmm", "Fri Friday Mar March"},
      {"ddddd", "2010-03-05"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"c", "2010-03-05 14:07:09"},
      {"'mm' \"dd\" yyyy", "mm dd 2010"},
      {"yyyymmddhhnnss", "20100305140709"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, value), c.text) << c.format;
  // At midnight "c" writes the date alone. An empty format acts as "c", and hour 0 prints as 12 on
  // the 12-hour clock.
  EXPECT_EQ(FormatDateTime("c", At(2010, 3, 5)), "2010-03-05");
  EXPECT_EQ(FormatDateTime("", value), "2010-03-05 14:07:09");
  EXPECT_EQ(FormatDateTime("hh am/pm", At(2010, 3, 5, 0, 30)), "12 am");

  TLocaleFormats turkish;
  turkish.DateSeparator = '.';
  turkish.ShortDateFormat = "dd/mm/yyyy";
  turkish.LongDayNames[5] = "Cuma";
  // From here the '/' in the short date prints as '.', and entry 5 supplies the name for this
  // Friday.
  TFormatSettingsScope scope(turkish);
  EXPECT_EQ(FormatDateTime("ddddd dddd", value), "05.03.2010 Cuma");

  // A format that names itself stops instead of recursing without end.
  turkish.ShortDateFormat = "ddddd";
  // Opened inside the first scope, and C++ destroys it first, so the settings unwind in reverse
  // order.
  TFormatSettingsScope self(turkish);
  EXPECT_EQ(FormatDateTime("ddddd", value), "");
}

TEST(DateFormatTest, TwoDigitYearWindow) {
  const int year = CurrentYear();
  // Default window 50: a two-digit year lands in the hundred years from 50 years ago.
  const int base = year - 50;
  for (int yy : {0, 5, 49, 50, 99}) {
    // A hundred consecutive years hold each two-digit ending once, so the range and the remainder
    // together allow a single answer. In 2030 the base is 1980: 99 gives 1999 and 50 gives 2050.
    const int widened = WidenTwoDigitYear(yy, 2);
    EXPECT_GE(widened, base) << yy;
    EXPECT_LT(widened, base + 100) << yy;
    EXPECT_EQ(widened % 100, yy);
  }
  // The second argument is the number of digits typed; with four, 5 means the year 5.
  EXPECT_EQ(WidenTwoDigitYear(5, 4), 5);
  SetTwoDigitYearWindow(0);  // the current century
  EXPECT_EQ(WidenTwoDigitYear(99, 2), year / 100 * 100 + 99);
  // Puts the default window back, since later tests in the same process would otherwise widen
  // years differently.
  SetTwoDigitYearWindow(50);
}

TEST(DateFormatTest, ImportsDatesByFormat) {
  TDateTime expected = 0;
  // The year goes through the same window as the reader, so the expectation does not depend on the
  // year the test runs in.
  TryEncodeDate(WidenTwoDigitYear(5, 2), 4, 3, expected);
  EXPECT_EQ(ImportTextToDate("03/04/05", "dd/mm/yy"), expected);
  EXPECT_EQ(ImportTextToDate("2005-04-03", "yyyy-mm-dd"), At(2005, 4, 3));
  EXPECT_EQ(ImportTextToDate("4.3.2005", "m.d.yyyy"), At(2005, 4, 3));
  EXPECT_EQ(ImportTextToDate("03.04.2005", "DD.MM.YYYY"), At(2005, 4, 3));
  EXPECT_EQ(ImportTextToDate(" 03/ 04/2005 ", "dd/mm/yyyy"), At(2005, 4, 3));
  EXPECT_EQ(ImportTextToDate("0099-01-01", "yyyy-mm-dd"), At(99, 1, 1));  // four digits: no window
  // In turn: a day that does not exist, the wrong separator, a missing year, letters for digits,
  // text left over, and nothing at all.
  for (const char* bad : {"31/02/2005", "03-04-2005", "03/04", "aa/04/2005", "03/04/2005/1", ""}) {
    try {
      ImportTextToDate(bad, "dd/mm/yyyy");
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid date");
    }
  }
}

TEST(DateFormatTest, ImportsTimesAndTimestampsByFormat) {
  // 1899-12-30 is day zero, so these values are bare fractions of a day and noon is 0.5.
  const TDateTime noon = At(1899, 12, 30, 12, 0, 0, 0);
  EXPECT_DOUBLE_EQ(ImportTextToTime("14:07:09.045", "hh:mm:ss.zzz"), At(1899, 12, 30, 14, 7, 9, 45));
  // Milliseconds that the format does not mention are dropped, not refused.
  EXPECT_DOUBLE_EQ(ImportTextToTime("14:07:09.045", "hh:mm:ss"), At(1899, 12, 30, 14, 7, 9));
  EXPECT_DOUBLE_EQ(ImportTextToTime("02:07:09.045 PM", "hh:mm:ss.zzz ampm"), At(1899, 12, 30, 14, 7, 9, 45));
  EXPECT_DOUBLE_EQ(ImportTextToTime("12:00 am", "hh:mm am/pm"), 0.0);
  EXPECT_DOUBLE_EQ(ImportTextToTime("12:00 PM", "hh:mm am/pm"), noon);
  EXPECT_DOUBLE_EQ(ImportTextToTime("12:00", "hh:mm am/pm"), noon);  // no AM: hour 12 stays noon
  EXPECT_DOUBLE_EQ(ImportTextToTime("14:07", "hh:mm am/pm"), At(1899, 12, 30, 14, 7));
  EXPECT_DOUBLE_EQ(ImportTextToTime("14.07", "hh.mm"), At(1899, 12, 30, 14, 7));
  // Parts missing at the end count as zero, so "14" is 14:00.
  EXPECT_DOUBLE_EQ(ImportTextToTime("14", "hh:mm"), At(1899, 12, 30, 14));
  EXPECT_DOUBLE_EQ(ImportTextToTime("14:30:15", "hh:nn:ss"), At(1899, 12, 30, 14, 30, 15));
  EXPECT_DOUBLE_EQ(ImportTextToTime("02:30 pm", "h:n am/pm"), At(1899, 12, 30, 14, 30));
  // A letter the reader cannot follow refuses the format instead of reading something else.
  for (const char* format : {"t", "hh:mm:ss t", "hh:mm:ss x"}) {
    EXPECT_THROW(ImportTextToTime("14:30:15", format), EConvertError) << format;
  }
  for (const char* bad : {"25:00", "1x:00", "12:60", ""}) {
    try {
      ImportTextToTime(bad, "hh:mm");
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid time");
    }
  }

  // What formatting writes, reading reads back, in every format letter both know.
  for (const char* format : {"hh:nn:ss", "hh:nn:ss.zzz", "h:n:s.z", "hh:mm:ss.zzz am/pm", "hh.nn am/pm"}) {
    // The times cover both twelves of the 12-hour clock: 00:05 is written as 12:05 am and 12:00 as
    // 12:00 pm.
    for (TDateTime time : {At(1899, 12, 30, 14, 30, 15, 250), At(1899, 12, 30, 0, 5, 59, 7),
                           At(1899, 12, 30, 12, 0, 1, 999), At(1899, 12, 30, 23, 59, 0, 0)}) {
      const std::string text = FormatDateTime(format, time);
      TDateTime back = 0;
      ASSERT_NO_THROW(back = ImportTextToTime(text, format)) << format << " " << text;
      // Compares texts, not values, because a format such as "hh.nn am/pm" loses the seconds and
      // milliseconds.
      EXPECT_EQ(FormatDateTime(format, back), text) << format;
    }
  }

  EXPECT_DOUBLE_EQ(ImportTextToTimestamp("05.03.2010 14:07", "dd.mm.yyyy", "hh:mm"), At(2010, 3, 5, 14, 7));
  EXPECT_DOUBLE_EQ(ImportTextToTimestamp("1850-06-01 06:00", "yyyy-mm-dd", "hh:mm"), At(1850, 6, 1, 6));
  // Leaves out one piece at a time: the time, the date format, the time format, the date. Each
  // must fail with the message for the whole timestamp.
  for (auto [text, date_format, time_format] :
       {std::tuple{"05.03.2010", "dd.mm.yyyy", "hh:mm"}, std::tuple{"05.03.2010 14:07", "", "hh:mm"},
        std::tuple{"05.03.2010 14:07", "dd.mm.yyyy", ""}, std::tuple{" 14:07", "dd.mm.yyyy", "hh:mm"}}) {
    try {
      ImportTextToTimestamp(text, date_format, time_format);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid date and time");
    }
  }
}

}  // namespace
}  // namespace tavrix
