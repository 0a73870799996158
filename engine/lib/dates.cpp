/*
 * Converts date-times to and from calendar fields, stored numbers and week positions. Most
 * routines pass the double through DateTimeToTimeStamp first, which rounds it to whole
 * milliseconds and splits it into a day number and a time of day, and then work in integers.
 * TryEncodeDayNumber and DecodeDayNumber link that day number to the calendar. Bad input shows as
 * a false or 0 result or as day number 0, not as an exception.
 */
#include "engine/lib/dates.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace tavrix {

namespace {

constexpr int32_t MSecsPerHour = 3600000;
constexpr int32_t MSecsPerMinute = 60000;
constexpr int32_t MSecsPerSecond = 1000;
constexpr int64_t MSecsPerWeek = int64_t{MSecsPerDay} * 7;

// Beyond this many days from 1899 a date-time no longer splits into int32 day numbers.
constexpr double MaxDateTimeMagnitude = 2.0e9;

// Rounds the quotient down where C++ division truncates towards zero: -1 by 7 gives -1 here, and
// FloorMod(-1, 7) gives 6. Day numbers below 1 and clock counts before 1970 need this to keep
// remainders from going negative.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Days of all years before `year`; valid for any year, also 0 and 10000, which the ISO week
// rules look at around the ends of the calendar.
int64_t DaysBeforeYear(int64_t year) {
  // Year 1 gives 0, so its 1 January is day 1. Year 0 gives -365 - 1 + 1 - 1 = -366, a leap year's
  // length; truncating division would give -365.
  const int64_t y = year - 1;
  return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

int64_t DaysBeforeMonth(int year, int month) {
  int64_t days = 0;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days;
}

// ISO weekday of any day number (day 1 was a Monday).
int IsoWeekdayOfDayNumber(int64_t day_number) { return static_cast<int>(FloorMod(day_number - 1, 7)) + 1; }

int64_t IsoWeekOneStartDay(int64_t year) {
  const int64_t jan1 = DaysBeforeYear(year) + 1;
  // Week 1 is the week holding 4 January. With 1 January on a Friday the first Monday is 3 days
  // off and starts week 1; with a Thursday it is 4 days off, so week 1 began on 29 December.
  const int64_t first_monday = jan1 + (8 - IsoWeekdayOfDayNumber(jan1)) % 7;
  return first_monday - jan1 <= 3 ? first_monday : first_monday - 7;
}

// Subtracts split values because raw doubles run backwards within a day before 1899-12-30: from
// -1.25 (06:00) to 0 is 18 hours here, while the plain difference is 30.
int64_t ElapsedMsecs(TDateTime a, TDateTime b) {
  const TTimeStamp sa = DateTimeToTimeStamp(a);
  const TTimeStamp sb = DateTimeToTimeStamp(b);
  return (int64_t{sa.Date} - sb.Date) * MSecsPerDay + (int64_t{sa.Time} - sb.Time);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDayNumber(int year, int month, int day, int32_t& day_number) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  day_number = static_cast<int32_t>(DaysBeforeYear(year) + DaysBeforeMonth(year, month) + day);
  return true;
}

bool DecodeDayNumber(int32_t day_number, int& year, int& month, int& day) {
  // CurrentYear ignores the result and relies on these zeros.
  year = month = day = 0;
  if (day_number < 1 || day_number > MaxDayNumber) return false;
  int32_t d = day_number - 1;
  const int32_t cycles400 = d / 146097;
  d %= 146097;
  int32_t centuries = d / 36524;
  d %= 36524;
  // Day 146097 needs both corrections: d is 146096, which gives 4 centuries and 0 left, so it
  // becomes 3 centuries and 36524 left. The year step below then also gives 4 and is set back to 3
  // with 365 left, ending at 31 December 400.
  if (centuries == 4) {  // last day of a 400-year cycle
    centuries = 3;
    d += 36524;
  }
  const int32_t cycles4 = d / 1461;
  d %= 1461;
  int32_t years = d / 365;
  d %= 365;
  if (years == 4) {  // 31 December of a leap year
    years = 3;
    d += 365;
  }
  year = cycles400 * 400 + centuries * 100 + cycles4 * 4 + years + 1;
  month = 1;
  // d is below the length of the year, so the loop ends by December; month 13 would have length 0
  // and never stop it.
  for (int length = DaysInMonth(year, month); d >= length; length = DaysInMonth(year, month)) {
    d -= length;
    ++month;
  }
  day = d + 1;
  return true;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  int32_t day_number = 0;
  if (!TryEncodeDayNumber(year, month, day, day_number)) return false;
  date = static_cast<TDateTime>(day_number - DateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // The sum is at most 86,399,999 and fits int32; 18:00 gives 64,800,000 / 86,400,000 = 0.75.
  time = (hour * MSecsPerHour + minute * MSecsPerMinute + second * MSecsPerSecond + msec) /
         static_cast<double>(MSecsPerDay);
  return true;
}

bool DecodeDate(TDateTime date, int& year, int& month, int& day) {
  return DecodeDayNumber(DateTimeToTimeStamp(date).Date, year, month, day);
}

void DecodeTime(TDateTime time, int& hour, int& minute, int& second, int& msec) {
  int32_t ms = DateTimeToTimeStamp(time).Time;
  hour = ms / MSecsPerHour;
  ms %= MSecsPerHour;
  minute = ms / MSecsPerMinute;
  ms %= MSecsPerMinute;
  second = ms / MSecsPerSecond;
  msec = ms % MSecsPerSecond;
}

// Expects a whole day and a time that is not negative: -1 with 0.25 gives -1.25.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

// Rounds the whole value before splitting, so 0.999999999999 becomes the next midnight instead of
// a time of 86,400,000. Truncating division suits the encoding: -1.25 is -108,000,000 ms, which
// splits into day -1 and 21,600,000 ms. Values out of range return day number 0, which
// DecodeDayNumber rejects.
TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp;
  if (!(std::fabs(value) <= MaxDateTimeMagnitude)) return stamp;  // also NaN
  const auto total = static_cast<int64_t>(std::llround(value * MSecsPerDay));
  stamp.Date = static_cast<int32_t>(DateDelta + total / MSecsPerDay);
  stamp.Time = static_cast<int32_t>((total < 0 ? -total : total) % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const int64_t days = int64_t{stamp.Date} - DateDelta;
  // Mirrors the split: day -1 with 21,600,000 ms must give -108,000,000, hence the subtraction.
  const int64_t total = days >= 0 ? days * MSecsPerDay + stamp.Time : days * MSecsPerDay - stamp.Time;
  return static_cast<double>(total) / MSecsPerDay;
}

int32_t DateTimeToStoredDate(TDateTime value) { return DateTimeToTimeStamp(value).Date; }

TDateTime StoredDateToDateTime(int32_t day_number) { return static_cast<TDateTime>(int64_t{day_number} - DateDelta); }

int32_t DateTimeToStoredTime(TDateTime value) { return DateTimeToTimeStamp(value).Time; }

TDateTime StoredTimeToDateTime(int32_t msecs) { return msecs / static_cast<double>(MSecsPerDay); }

double DateTimeToStoredTimestamp(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Unlike in a TDateTime, the time is added on every day, so stored values sort in time order
  // even before 1899-12-30.
  return static_cast<double>(int64_t{stamp.Date} * MSecsPerDay + stamp.Time);
}

TDateTime StoredTimestampToDateTime(double msecs) {
  TTimeStamp stamp;
  // Stored values come from files; anything outside the int32 day range reads as day 0.
  if (std::fabs(msecs) < static_cast<double>(MSecsPerDay) * MaxDateTimeMagnitude) {
    const auto total = static_cast<int64_t>(std::trunc(msecs));
    // Flooring keeps Time within the day for negative input: -1 becomes day -1 with 86,399,999 ms,
    // not day 0 with a negative time.
    stamp.Date = static_cast<int32_t>(FloorDiv(total, MSecsPerDay));
    stamp.Time = static_cast<int32_t>(FloorMod(total, MSecsPerDay));
  }
  return TimeStampToDateTime(stamp);
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Seconds and milliseconds are both floored from one clock reading, so they cannot belong to
  // different seconds.
  const std::time_t seconds = static_cast<std::time_t>(FloorDiv(since_epoch, 1000));
  std::tm local{};
  localtime_r(&seconds, &local);
  TDateTime date = 0, time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // A leap second can read as 60, which TryEncodeTime refuses; without the cap the time would stay
  // 0, midnight.
  TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                static_cast<int>(FloorMod(since_epoch, 1000)), time);
  return date + time;
}

TDateTime Today() { return std::floor(Now()); }

int DayOfWeek(TDateTime date) {
  // Day 1 was a Monday and gives 1 + 1 = 2; date-time 0 has 693594 mod 7 = 6 and gives 7,
  // Saturday.
  return static_cast<int>(FloorMod(DateTimeToTimeStamp(date).Date, 7)) + 1;
}

int IsoDayOfWeek(TDateTime date) { return IsoWeekdayOfDayNumber(DateTimeToTimeStamp(date).Date); }

int DayOfYearOf(TDateTime date) {
  const int32_t day_number = DateTimeToTimeStamp(date).Date;
  int year, month, day;
  if (!DecodeDayNumber(day_number, year, month, day)) return 0;
  return static_cast<int>(day_number - DaysBeforeYear(year));
}

TDateTime IsoWeekOneStart(int year) { return static_cast<TDateTime>(IsoWeekOneStartDay(year) - DateDelta); }

int IsoWeekOfYear(TDateTime date) {
  const int32_t day_number = DateTimeToTimeStamp(date).Date;
  int year, month, day;
  if (!DecodeDayNumber(day_number, year, month, day)) return 0;
  // Tries the latest possible week 1 first and steps back until it starts on or before the date. 1
  // January 2021 precedes its own year's start (4 January), so it counts from 30 December 2019: n
  // is 369 and the week (369 + 6) / 7 = 53.
  int64_t start = IsoWeekOneStartDay(year + 1);
  if (day_number < start) start = IsoWeekOneStartDay(year);
  if (day_number < start) start = IsoWeekOneStartDay(year - 1);
  const int64_t n = day_number - start + 1;
  return static_cast<int>((n + 6) / 7);
}

bool CheckRelativeWeekdayRule(int rule, int weekday, TDateTime date) {
  int year, month, day;
  if (!DecodeDate(date, year, month, day)) return false;
  const int days = DaysInMonth(year, month);
  int32_t first = 0;
  TryEncodeDayNumber(year, month, 1, first);
  // Same numbering as DayOfWeek, Sunday 1, taken from the day number of the first of the month.
  auto weekday_of = [first](int d) { return static_cast<int>(FloorMod(first + d - 1, 7)) + 1; };
  if (rule >= 32 && rule <= 35) {
    const int wanted = rule - 31;
    int seen = 0;
    // Counts matches upwards: in a month starting on a Monday, rule 33 with weekday 2 accepts day
    // 8 only. A weekday outside 1..7 matches no day and gives false.
    for (int d = 1; d <= days; ++d) {
      if (weekday_of(d) == weekday && ++seen == wanted) return d == day;
    }
    return false;
  }
  if (rule == 36) {
    // The first match from the end is the last occurrence, be it the fourth or the fifth.
    for (int d = days; d >= 1; --d) {
      if (weekday_of(d) == weekday) return d == day;
    }
  }
  return false;
}

int CurrentYear() {
  int year, month, day;
  DecodeDate(Today(), year, month, day);
  return year;
}

// Integer division drops the part unit in both directions: 90 minutes apart is 1 hour or -1 hour.
int64_t SecondsElapsed(TDateTime a, TDateTime b) { return ElapsedMsecs(a, b) / MSecsPerSecond; }
int64_t HoursElapsed(TDateTime a, TDateTime b) { return ElapsedMsecs(a, b) / MSecsPerHour; }
int64_t DaysElapsed(TDateTime a, TDateTime b) { return ElapsedMsecs(a, b) / MSecsPerDay; }
int64_t WeeksElapsed(TDateTime a, TDateTime b) { return ElapsedMsecs(a, b) / MSecsPerWeek; }

// Years of 365 whole days leave the smaller remainders undisturbed, so each unit can be taken from
// the full count. 31,626,061,001 ms gives 1 for each of the six units; a negative count gives
// parts that are negative or 0.
int32_t MsecsToYears(int64_t msecs) { return static_cast<int32_t>(msecs / MSecsPerYear); }
int32_t MsecsToDays(int64_t msecs) { return static_cast<int32_t>(msecs % MSecsPerYear / MSecsPerDay); }
int32_t MsecsToHours(int64_t msecs) { return static_cast<int32_t>(msecs % MSecsPerDay / MSecsPerHour); }
int32_t MsecsToMinutes(int64_t msecs) { return static_cast<int32_t>(msecs % MSecsPerHour / MSecsPerMinute); }
int32_t MsecsToSeconds(int64_t msecs) { return static_cast<int32_t>(msecs % MSecsPerMinute / MSecsPerSecond); }
int32_t MsecsToMsecs(int64_t msecs) { return static_cast<int32_t>(msecs % MSecsPerSecond); }

}  // namespace tavrix
