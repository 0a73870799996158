/*
 * Exercises the conversions between calendar dates, TDateTime values and the stored integer and
 * timestamp forms, first against a large fixture and then on hand-picked edges. A TDateTime counts
 * days from 1899-12-30 with the time of day as a fraction, while stored day numbers start at 1 for
 * 0001-01-01, so the two are 693594 apart. The helpers Date and Time build inputs with the
 * encoders under test, so a fault there also shows up in tests that merely use them. The tests
 * share no state.
 */
#include "engine/lib/dates.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/lib/date_text.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace tavrix {
namespace {

// Uses EXPECT rather than ASSERT because gtest's fatal checks can't be used in a function that
// returns a value. After a failed encode the calling test carries on with whatever value holds.
TDateTime Date(int y, int m, int d) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, value)) << y << "-" << m << "-" << d;
  return value;
}

TDateTime Time(int h, int n, int s, int ms) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, value));
  return value;
}

std::string IsoText(int y, int m, int d) {
  // Ten characters and the closing zero fit for years of up to four digits; snprintf cuts anything
  // longer instead of overrunning.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// Every day of the fixture (made by python's datetime, see make_dates_fixture.py): the day
// number, the weekdays, the ISO week, the day of the year, the calendar date and the ISO text
// (both ways) all agree.
TEST(DatesTest, AgreesWithPythonCalendarOverEveryFixtureDay) {
  const std::string path = std::string(TAVRIX_SOURCE_DIR) + "/engine/lib/tests/dates_fixture.txt.gz";
  gzFile file = gzopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr) << path;
  char line[128];
  int count = 0, failures = 0;
  // Ten bad days stop the loop, so one broken function does not print a message for each fixture
  // line.
  while (gzgets(file, line, sizeof line) != nullptr && failures < 10) {
    int ordinal, iso_weekday, iso_year, iso_week, day_of_year, y, m, d;
    char iso_text[16];
    // The width 15 leaves room for the closing zero in iso_text.
    ASSERT_EQ(std::sscanf(line, "%d %d %d %d %d %15s", &ordinal, &iso_weekday, &iso_year, &iso_week, &day_of_year,
                          iso_text),
              6)
        << line;
    // %d reads decimal even with a leading zero, so 2010-08-09 gives 8 and 9.
    ASSERT_EQ(std::sscanf(iso_text, "%d-%d-%d", &y, &m, &d), 3) << line;
    ++count;
    int32_t day_number = 0;
    int dy, dm, dd;
    const TDateTime date = StoredDateToDateTime(ordinal);
    // The two weekday numberings differ: ISO runs from Monday 1 to Sunday 7, DayOfWeek from Sunday
    // 1 to Saturday 7. So iso % 7 + 1 turns Sunday 7 into 1 and Friday 5 into 6.
    const bool ok = TryEncodeDayNumber(y, m, d, day_number) && day_number == ordinal &&
                    DecodeDayNumber(ordinal, dy, dm, dd) && IsoText(dy, dm, dd) == IsoText(y, m, d) &&
                    DateTimeToStoredDate(date) == ordinal && IsoDayOfWeek(date) == iso_weekday &&
                    DayOfWeek(date) == iso_weekday % 7 + 1 && IsoWeekOfYear(date) == iso_week &&
                    DayOfYearOf(date) == day_of_year && DateToIsoText(date) == iso_text &&
                    IsoTextToDate(iso_text) == date;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "fixture line: " << line << "ours: day " << day_number << " decoded " << IsoText(dy, dm, dd)
                    << " iso weekday " << IsoDayOfWeek(date) << " week " << IsoWeekOfYear(date) << " day of year "
                    << DayOfYearOf(date) << " text " << DateToIsoText(date);
    }
  }
  gzclose(file);
  // Without this, an empty or shortened fixture would pass, since the loop would find nothing to
  // compare.
  EXPECT_GT(count, 148000);
}

TEST(DatesTest, StoredEncodings) {
  int32_t day = 0;
  ASSERT_TRUE(TryEncodeDayNumber(1899, 12, 30, day));
  EXPECT_EQ(day, 693594);
  EXPECT_EQ(DateTimeToStoredDate(0.0), 693594);
  EXPECT_EQ(DateTimeToStoredDate(Date(1, 1, 1)), 1);
  EXPECT_EQ(DateTimeToStoredDate(Date(9999, 12, 31)), MaxDayNumber);

  const TDateTime noon = Date(2010, 3, 5) + Time(14, 30, 15, 250);
  EXPECT_EQ(DateTimeToStoredTime(noon), 52215250);
  // Exact equality is possible because the milliseconds, about 6.3e13, are whole and far below
  // 2^53, where a double starts to lose integers.
  EXPECT_EQ(DateTimeToStoredTimestamp(noon), 733836.0 * 86400000 + 52215250);
  EXPECT_DOUBLE_EQ(StoredTimestampToDateTime(DateTimeToStoredTimestamp(noon)), noon);
  EXPECT_EQ(StoredDateToDateTime(733836), Date(2010, 3, 5));
  EXPECT_DOUBLE_EQ(StoredTimeToDateTime(43200000), 0.5);

  // Before 1899-12-30 the fraction still counts forward within the day.
  const TTimeStamp early = DateTimeToTimeStamp(-1.25);
  // The whole part -1 gives the day before 693594, and the fraction 0.25 is still six hours after
  // that day's midnight.
  EXPECT_EQ(early.Date, 693593);
  EXPECT_EQ(early.Time, 6 * 3600000);
  // The way back has to subtract the fraction for a day before zero: -1 - 0.25, not -1 + 0.25.
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(early), -1.25);
  EXPECT_DOUBLE_EQ(StoredTimestampToDateTime(DateTimeToStoredTimestamp(-1.25)), -1.25);

  // Damaged stored values do not overflow.
  EXPECT_EQ(DateTimeToTimeStamp(NAN).Date, 0);
  EXPECT_EQ(DateTimeToTimeStamp(1e300).Date, 0);
  // A timestamp out of range comes back as stored day 0, which is DateDelta days before date-time
  // 0.
  EXPECT_DOUBLE_EQ(StoredTimestampToDateTime(1e300), -DateDelta);
  int y, m, d;
  EXPECT_FALSE(DecodeDayNumber(0, y, m, d));
  // The three start uninitialised, so this relies on the failing decode writing zeros to them.
  EXPECT_EQ(y + m + d, 0);
  EXPECT_FALSE(DecodeDayNumber(MaxDayNumber + 1, y, m, d));
}

TEST(DatesTest, EncodeRejectsImpossibleDatesAndTimes) {
  TDateTime v;
  EXPECT_FALSE(TryEncodeDate(2007, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2008, 2, 29, v));
  // A century year is a leap year only if 400 divides it: 1900 is not, 2000 is.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2010, 13, 1, v));
  EXPECT_FALSE(TryEncodeDate(2010, 4, 31, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, v));
  int h, n, s, ms;
  DecodeTime(Time(23, 59, 59, 999), h, n, s, ms);
  // Packs the parts into one number, hhnnssmmm, for a single comparison. The last millisecond of
  // the day must survive its trip through a fraction without rounding up to 24:00.
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
}

TEST(DatesTest, IsoWeeksAndRelativeWeekdays) {
  EXPECT_EQ(IsoWeekOfYear(Date(2010, 1, 1)), 53);  // Friday: last week of 2009
  EXPECT_EQ(IsoWeekOfYear(Date(2010, 1, 4)), 1);
  EXPECT_EQ(IsoWeekOfYear(Date(2008, 12, 29)), 1);  // Monday: week 1 of 2009
  // A time of day, here 18:00, must not move the date into another week.
  EXPECT_EQ(IsoWeekOfYear(Date(2010, 1, 4) + 0.75), 1);
  // Week 1 is the week that holds the year's first Thursday. 1 January 2009 is itself a Thursday,
  // so the week starts on the Monday three days earlier.
  EXPECT_EQ(IsoWeekOneStart(2009), Date(2008, 12, 29));
  EXPECT_EQ(IsoWeekOneStart(2010), Date(2010, 1, 4));
  EXPECT_EQ(IsoWeekOneStart(2015), Date(2014, 12, 29));  // 1 January 2015 is a Thursday

  // Rules 32 to 35 mean the first to the fourth such weekday of the month and 36 the last;
  // weekdays count from Sunday as 1, so 6 is Friday.
  struct Case {
    int rule, weekday, y, m, d;
    bool expected;
  };
  const Case cases[] = {
      {36, 6, 2010, 2, 26, true},   // last Friday of February 2010
      {36, 6, 2010, 2, 19, false},  // a Friday, not the last
      {32, 6, 2010, 2, 5, true},    // first Friday
      {33, 6, 2010, 2, 12, true},   // second
      {34, 6, 2010, 2, 19, true},   // third
      {35, 6, 2010, 2, 26, true},   // fourth
      {35, 2, 2010, 3, 29, false},  // March 2010 has five Mondays; the 29th is the fifth
      {36, 2, 2010, 3, 29, true},
      {32, 7, 2010, 2, 5, false},   // 5 February is not a Saturday
      {31, 6, 2010, 2, 5, false},   // unknown rule
      {37, 6, 2010, 2, 26, false},
  };
  for (const Case& c : cases) {
    // Half a day is added to show that the rule looks at the date and ignores the time.
    EXPECT_EQ(CheckRelativeWeekdayRule(c.rule, c.weekday, Date(c.y, c.m, c.d) + 0.5), c.expected)
        << c.rule << " " << c.weekday << " " << IsoText(c.y, c.m, c.d);
  }
}

TEST(DatesTest, ElapsedTruncatesTowardsZero) {
  const TDateTime base = Date(2010, 3, 5) + Time(12, 0, 0, 0);
  const TDateTime earlier = base - 1.5 / 86400;  // 1.5 seconds before
  // The result is the first argument minus the second: -1.5 seconds becomes -1, where rounding
  // down would give -2.
  EXPECT_EQ(SecondsElapsed(earlier, base), -1);
  EXPECT_EQ(SecondsElapsed(base, earlier), 1);
  // Half a second across midnight is no whole second.
  EXPECT_EQ(SecondsElapsed(Date(2010, 3, 6), Date(2010, 3, 5) + Time(23, 59, 59, 500)), 0);
  EXPECT_EQ(HoursElapsed(base, Date(2010, 3, 4) + Time(13, 0, 0, 0)), 23);
  // One millisecond short of four days counts as three.
  EXPECT_EQ(DaysElapsed(base, Date(2010, 3, 1) + Time(12, 0, 0, 1)), 3);
  // The dates are -1 and 3 as day counts, so the difference runs across day zero.
  EXPECT_EQ(DaysElapsed(Date(1899, 12, 29) + 0.0, Date(1900, 1, 2)), -4);
  EXPECT_EQ(WeeksElapsed(Date(2010, 3, 19), Date(2010, 3, 5)), 2);
  EXPECT_EQ(WeeksElapsed(Date(2010, 3, 18), Date(2010, 3, 5)), 1);
}

TEST(DatesTest, MillisecondBreakdown) {
  // A year here is a fixed 365 days, 365 * 86400000 ms; the other 90000000 ms are 25 hours.
  const int64_t ms = 31536000000 + 90000000;  // one year, one day and one hour
  EXPECT_EQ(MsecsToYears(ms), 1);
  EXPECT_EQ(MsecsToDays(ms), 1);
  EXPECT_EQ(MsecsToHours(ms), 1);
  // Each function returns its own unit after the larger ones are taken out, so MsecsToHours gives
  // 4 here, not the total hours.
  const int64_t parts = 2 * 31536000000 + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000 + 6 * 1000 + 7;
  EXPECT_EQ(MsecsToYears(parts), 2);
  EXPECT_EQ(MsecsToDays(parts), 3);
  EXPECT_EQ(MsecsToHours(parts), 4);
  EXPECT_EQ(MsecsToMinutes(parts), 5);
  EXPECT_EQ(MsecsToSeconds(parts), 6);
  EXPECT_EQ(MsecsToMsecs(parts), 7);
}

TEST(DatesTest, TodayAndCurrentYear) {
  const TDateTime today = Today();
  EXPECT_EQ(today, std::floor(today));
  // Today is read before Now, so the comparison holds even if midnight passes between the two
  // calls.
  EXPECT_LE(today, Now());
  EXPECT_GE(CurrentYear(), 2024);
}

}  // namespace
}  // namespace tavrix
