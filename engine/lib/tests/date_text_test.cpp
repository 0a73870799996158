/*
 * Checks the fixed text forms of dates, times, timestamps and booleans, which need no format
 * string. Values are encoded from calendar parts, written and compared with literal text, then
 * literal text is read and compared with encoded values. Some written texts are also fed straight
 * back to the readers, which ties the two directions together. Refused input must raise
 * EConvertError with a message that quotes the text exactly as it was given.
 */
#include "engine/lib/date_text.h"

#include <gtest/gtest.h>

#include "engine/lib/convert_error.h"

namespace tavrix {
namespace {

TDateTime Date(int y, int m, int d) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, value));
  return value;
}

// Gives a fraction of a day with no date part, so it can be added to a Date or joined to it with
// ComposeDateTime.
TDateTime Time(int h, int n, int s, int ms) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, value));
  return value;
}

// Takes a reader as a function pointer and returns its error message. Accepted text gives "no
// error", so a missing exception shows up as an ordinary mismatch in the caller's EXPECT_EQ.
std::string ErrorOf(TDateTime (*parse)(std::string_view), std::string_view text) {
  try {
    parse(text);
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

TEST(DateTextTest, WritesFixedForms) {
  struct Case {
    bool hours24;
    TDateTime time;
    const char* text;
  };
  // Seconds and milliseconds are left out only when they are zero: 10:05:00.500 keeps its "00"
  // seconds because milliseconds follow. On the 12-hour clock hour 0 is written as 12 AM and hour
  // 13 as 01 PM.
  const Case times[] = {
      {true, Time(10, 5, 0, 0), "10:05"},
      {true, Time(10, 5, 0, 500), "10:05:00.500"},  // milliseconds are kept
      {true, Time(13, 7, 9, 45), "13:07:09.045"},
      {true, Time(13, 7, 9, 0), "13:07:09"},
      {true, Time(0, 0, 0, 1), "00:00:00.001"},
      {true, Time(23, 59, 59, 999), "23:59:59.999"},
      {false, Time(0, 30, 0, 0), "12:30 AM"},
      {false, Time(12, 0, 0, 0), "12:00 PM"},
      {false, Time(11, 59, 0, 0), "11:59 AM"},
      {false, Time(13, 15, 1, 20), "01:15:01.020 PM"},
  };
  for (const Case& c : times) EXPECT_EQ(TimeToIsoText(c.hours24, c.time), c.text);

  EXPECT_EQ(DateToIsoText(Date(987, 3, 5)), "0987-03-05");
  EXPECT_EQ(DateToIsoText(Date(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(DateToIsoText(Date(9999, 12, 31)), "9999-12-31");
  EXPECT_EQ(DateToIsoText(StoredDateToDateTime(0)), "0000-00-00");  // an empty stored DATE
  // Plain addition serves dates after 1899-12-30, whose day numbers are positive; the 1850 date
  // below has a negative one and goes through ComposeDateTime.
  EXPECT_EQ(DateTimeToIsoText(true, Date(2010, 3, 5) + Time(14, 30, 0, 0)), "2010-03-05 14:30");
  EXPECT_EQ(DateTimeToIsoText(true, Date(2010, 3, 5)), "2010-03-05 00:00");
  EXPECT_EQ(DateTimeToIsoText(false, Date(2010, 3, 5) + Time(14, 30, 0, 7)), "2010-03-05 02:30:00.007 PM");
  // Before 1899-12-30 the time still reads forward.
  EXPECT_EQ(DateTimeToIsoText(true, ComposeDateTime(Date(1850, 6, 1), Time(6, 0, 0, 0))), "1850-06-01 06:00");
}

TEST(DateTextTest, ReadsTimesWithAmPmAnywhereAndOldMilliseconds) {
  struct Case {
    const char* text;
    TDateTime expected;
  };
  // The digits after the point are a count of milliseconds, not a decimal fraction: ".45" is 45
  // ms, the same as ".045", and 500 ms needs ".500". The AM/PM mark may come first or last, in
  // either case, with or without a blank.
  const Case cases[] = {
      {"12:15 AM", Time(0, 15, 0, 0)},
      {"12:15 PM", Time(12, 15, 0, 0)},
      {"1:15 pm", Time(13, 15, 0, 0)},
      {"PM 1:15", Time(13, 15, 0, 0)},
      {"1:15pm", Time(13, 15, 0, 0)},
      {"aM 12:00:01", Time(0, 0, 1, 0)},
      {"10:05", Time(10, 5, 0, 0)},
      {"10:05:07", Time(10, 5, 7, 0)},
      {"13:07:09.045", Time(13, 7, 9, 45)},
      {"13:07:09.45", Time(13, 7, 9, 45)},  // short form written by older versions: 45 ms
      {"10:05:00.500", Time(10, 5, 0, 500)},
      {"  7:5 ", Time(7, 5, 0, 0)},
      {"23:59:59.999", Time(23, 59, 59, 999)},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(IsoTextToTime(c.text), c.expected) << c.text;

  // What is written reads back, to the millisecond.
  for (int ms : {0, 1, 45, 500, 999}) {
    // With 0 ms the seconds are zero too, so the short form "17:08" is also read back; the other
    // rounds use the long form.
    const TDateTime t = Time(17, 8, ms == 0 ? 0 : 3, ms);
    EXPECT_DOUBLE_EQ(IsoTextToTime(TimeToIsoText(true, t)), t);
    EXPECT_DOUBLE_EQ(IsoTextToTime(TimeToIsoText(false, t)), t);
  }

  // Hours and minutes are both required, a trailing ':' or '.' needs digits after it, a fourth
  // millisecond digit is refused, and hour 13 cannot go with PM.
  for (const char* bad : {"", "10", "24:00", "10:60", "10:05:60", "10:05:00.1000", "13:00 PM", "ab:cd", "10:05:",
                          "10:05:07.", "10:05 XM"}) {
    EXPECT_EQ(ErrorOf(IsoTextToTime, bad), std::string("'") + bad + "' is not a valid time") << bad;
  }
}

TEST(DateTextTest, ReadsDatesAndTimestamps) {
  EXPECT_EQ(IsoTextToDate("2010-03-05"), Date(2010, 3, 5));
  EXPECT_EQ(IsoTextToDate("987-3-5"), Date(987, 3, 5));
  EXPECT_EQ(IsoTextToDate("2008-02-29"), Date(2008, 2, 29));
  // 2007 is not a leap year, so its February 29 is refused while the one in 2008 above is read.
  // Year 0 and trailing text are refused too.
  for (const char* bad : {"2007-02-29", "2010-03", "2010/03/05", "2010-13-01", "x-1-1", "0-01-01", "2010-03-05x"}) {
    EXPECT_EQ(ErrorOf(IsoTextToDate, bad), std::string("'") + bad + "' is not a valid date") << bad;
  }

  EXPECT_EQ(IsoTextToDateTime("2008-02-29"), Date(2008, 2, 29));
  EXPECT_DOUBLE_EQ(IsoTextToDateTime("2010-03-05 14:30"), Date(2010, 3, 5) + Time(14, 30, 0, 0));
  EXPECT_DOUBLE_EQ(IsoTextToDateTime("2010-03-05 02:30:00.007 PM"), Date(2010, 3, 5) + Time(14, 30, 0, 7));
  // A time without a date lands on day zero, so the result equals the bare fraction.
  EXPECT_DOUBLE_EQ(IsoTextToDateTime("14:30"), Time(14, 30, 0, 0));
  EXPECT_DOUBLE_EQ(IsoTextToDateTime(" 2010-03-05 14:30  "), Date(2010, 3, 5) + Time(14, 30, 0, 0));  // padded
  EXPECT_EQ(IsoTextToDateTime("2010-03-05   "), Date(2010, 3, 5));
  // The blank here stands before PM, not between a date and a time, so a blank alone does not
  // prove that a date comes first.
  EXPECT_DOUBLE_EQ(IsoTextToDateTime("2:30 PM"), Time(14, 30, 0, 0));  // a 12-hour time alone
  EXPECT_DOUBLE_EQ(IsoTextToDateTime(TimeToIsoText(false, Time(0, 5, 1, 2))), Time(0, 5, 1, 2));
  // A date before day zero must survive writing and reading with its time still 06:00.
  const TDateTime early = ComposeDateTime(Date(1850, 6, 1), Time(6, 0, 0, 0));
  EXPECT_DOUBLE_EQ(IsoTextToDateTime(DateTimeToIsoText(true, early)), early);
  // The message speaks of a date and time even when just one half is wrong, as in "2010-03-05
  // 25:00".
  for (const char* bad : {"2007-02-29", "2010-03-05 25:00", "2010-03-05x14:30", "", "x 10:00"}) {
    EXPECT_EQ(ErrorOf(IsoTextToDateTime, bad), std::string("'") + bad + "' is not a valid date and time") << bad;
  }
}

TEST(DateTextTest, Booleans) {
  EXPECT_EQ(BooleanText(true), "True");
  EXPECT_EQ(BooleanText(false), "False");
  EXPECT_TRUE(TextToBoolean("TRUE"));
  EXPECT_TRUE(TextToBoolean("true"));
  EXPECT_FALSE(TextToBoolean("False"));
  // Letter case is free, but blanks are not trimmed and numbers or other words are not accepted.
  for (const char* bad : {"yes", "1", " TRUE", ""}) {
    try {
      TextToBoolean(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid boolean");
    }
  }
}

}  // namespace
}  // namespace tavrix
