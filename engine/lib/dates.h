// Calendar arithmetic of the engine and the stored encodings of DATE, TIME and TIMESTAMP.
//
// A date-time (TDateTime) is a double counting days since 30 December 1899; its fraction is
// the time of day. Before that day the value is negative and the magnitude of the fraction
// still gives the time (-1.25 is 29 December 1899, 06:00).
//
// Stored forms:
//   DATE       int32   day number, 1 January of year 1 is day 1 (30 December 1899 is 693594)
//   TIME       int32   milliseconds since midnight
//   TIMESTAMP  double  day number x 86,400,000 + milliseconds of the day
//
// The calendar is the proleptic Gregorian one over the years 1..9999. All routines are
// stateless and safe on any thread.
#pragma once

#include <cstdint>

namespace tavrix {

using TDateTime = double;

constexpr int32_t DateDelta = 693594;          // day number of date-time 0 (1899-12-30)
constexpr int32_t MSecsPerDay = 86400000;
constexpr int32_t MaxDayNumber = 3652059;      // 9999-12-31
constexpr int64_t MSecsPerYear = 31536000000;  // 365 days, for the millisecond breakdown

// A date-time split into its day number and the milliseconds of that day.
struct TTimeStamp {
  int32_t Time = 0;  // 0..86,399,999
  int32_t Date = 0;  // day number
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// Day number of a calendar date; false when the date does not exist or lies outside 1..9999.
bool TryEncodeDayNumber(int year, int month, int day, int32_t& day_number);
// Calendar date of a day number; false (and zeros) outside 1..MaxDayNumber.
bool DecodeDayNumber(int32_t day_number, int& year, int& month, int& day);

bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
// False (and zeros) when the date part lies outside the calendar.
bool DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& minute, int& second, int& msec);

// A date plus a time of day; before 1899-12-30 the time is subtracted, as the encoding wants.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

int32_t DateTimeToStoredDate(TDateTime value);
TDateTime StoredDateToDateTime(int32_t day_number);
int32_t DateTimeToStoredTime(TDateTime value);
TDateTime StoredTimeToDateTime(int32_t msecs);
double DateTimeToStoredTimestamp(TDateTime value);
TDateTime StoredTimestampToDateTime(double msecs);

// Today's date and the present moment, local time.
TDateTime Today();
TDateTime Now();

// Weekdays: plain numbering Sunday 1 .. Saturday 7, ISO numbering Monday 1 .. Sunday 7.
int DayOfWeek(TDateTime date);
int IsoDayOfWeek(TDateTime date);
// Whole days since 1 January of the date's year, plus 1.
int DayOfYearOf(TDateTime date);
// Monday that starts ISO week 1 of the year.
TDateTime IsoWeekOneStart(int year);
// ISO week (1..53) of the date; the first days of January may belong to the last week of
// the year before and the last days of December to week 1 of the next.
int IsoWeekOfYear(TDateTime date);
// Whether the date is the given occurrence of a weekday (Sunday 1) in its month. Rules:
// 32 first, 33 second, 34 third, 35 fourth, 36 last; any other rule gives false.
bool CheckRelativeWeekdayRule(int rule, int weekday, TDateTime date);
int CurrentYear();

// a minus b, truncated towards zero.
int64_t SecondsElapsed(TDateTime a, TDateTime b);
int64_t HoursElapsed(TDateTime a, TDateTime b);
int64_t DaysElapsed(TDateTime a, TDateTime b);
int64_t WeeksElapsed(TDateTime a, TDateTime b);

// Breakdown of a millisecond count: years of 365 days, then days, hours, minutes, seconds
// and milliseconds, each taken from what the larger units leave (truncating).
int32_t MsecsToYears(int64_t msecs);
int32_t MsecsToDays(int64_t msecs);
int32_t MsecsToHours(int64_t msecs);
int32_t MsecsToMinutes(int64_t msecs);
int32_t MsecsToSeconds(int64_t msecs);
int32_t MsecsToMsecs(int64_t msecs);

}  // namespace tavrix
