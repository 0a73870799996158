// The date and time built-in functions: the EXTRACT parts, the breakdown of millisecond counts
// and the CURRENT_ values of the local clock.

#include <cmath>
#include <cstdint>

#include "engine/expr/expr_builtin_functions.h"
#include "engine/expr/expr_function_args.h"
#include "engine/expr/expr_numeric_values.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/dates.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// C++ division truncates toward zero, so one is subtracted when the signs differ and a remainder
// is left: -1 by 86400000 gives -1, while exact multiples stay as they are.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// A millisecond count held in 64 bits: truncated toward zero, NaN as 0, beyond the range at
// its ends.
int64_t WholeMsecs(long double msecs) {
  if (std::isnan(msecs)) return 0;
  // Both ends are tested before the cast, because casting a value outside the 64-bit range is
  // undefined.
  constexpr long double kLimit = 9223372036854775807.0L;
  if (msecs >= kLimit) return INT64_MAX;
  if (msecs <= -kLimit) return INT64_MIN;
  return static_cast<int64_t>(std::trunc(msecs));
}

// The flags tell which halves the argument's type carries. A half without its flag is not decoded,
// and the parts asked of it come out as 0.
struct DateAndTime {
  bool has_date = false;
  bool has_time = false;
  int32_t day = 0;    // day number
  int64_t msecs = 0;  // of the day
};

// Splits a DATE, TIME or TIMESTAMP into day number and milliseconds of the day. Any other type
// leaves both flags false.
DateAndTime SplitValue(const TExpToken& argument) {
  DateAndTime v;
  switch (argument.Type) {
    case FLD_DATE:
      v.has_date = true;
      v.day = static_cast<int32_t>(LoadLE32(argument.Data()));
      break;
    case FLD_TIME:
      v.has_time = true;
      v.msecs = static_cast<int32_t>(LoadLE32(argument.Data()));
      break;
    case FLD_TIMESTAMP: {
      // Rounding to a whole millisecond comes before the split, so that day and time agree:
      // 86399999.6 becomes 86400000, which is day 1 at 0 and not the last moment of day 0.
      const int64_t stamp = WholeMsecs(std::round(static_cast<long double>(LoadLEDouble(argument.Data()))));
      const int64_t day = FloorDivide(stamp, MSecsPerDay);
      // A day number beyond 32 bits drops only the date half; the time of day is still valid.
      v.has_date = day >= INT32_MIN && day <= INT32_MAX;
      v.has_time = true;
      v.day = v.has_date ? static_cast<int32_t>(day) : 0;
      // The remainder itself: day x MSecsPerDay leaves 64 bits for the earliest stamps.
      const int64_t rest = stamp % MSecsPerDay;
      // The remainder takes the sign of the stamp, so a negative one is moved up by a day: stamp
      // -1 gives 86399999, matching the day -1 that FloorDivide returned.
      v.msecs = rest < 0 ? rest + MSecsPerDay : rest;
      break;
    }
    default:
      break;
  }
  return v;
}

int32_t DatePart(uint8_t code, int32_t day_number) {
  int year = 0, month = 0, day = 0;
  // A day number that cannot be decoded gives 0 for each date part, before the calendar helpers
  // see it.
  if (!DecodeDayNumber(day_number, year, month, day)) return 0;
  const TDateTime date = StoredDateToDateTime(day_number);
  switch (code) {
    case FN_EXTRACT_YEAR:
      return year;
    case FN_EXTRACT_MONTH:
      return month;
    case FN_EXTRACT_DAY:
      return day;
    case FN_EXTRACT_WEEK:
      // ISO weeks can cross the year boundary, so a date early in January may give week 52 or 53
      // while the year part is already the new one.
      return IsoWeekOfYear(date);
    case FN_EXTRACT_DAYOFWEEK:
      return IsoDayOfWeek(date);
    default:  // FN_EXTRACT_DAYOFYEAR
      return DayOfYearOf(date);
  }
}

// For 3723004 the parts are hour 1, minute 62 % 60 = 2, second 3723 % 60 = 3 and millisecond 4.
// The hour has no modulo, as the count is expected to lie within one day.
int32_t TimePart(uint8_t code, int64_t msecs) {
  switch (code) {
    case FN_EXTRACT_HOUR:
      return static_cast<int32_t>(msecs / 3600000);
    case FN_EXTRACT_MINUTE:
      return static_cast<int32_t>(msecs / 60000 % 60);
    case FN_EXTRACT_SECOND:
      return static_cast<int32_t>(msecs / 1000 % 60);
    default:  // FN_EXTRACT_MSECOND
      return static_cast<int32_t>(msecs % 1000);
  }
}

// Relies on the date part codes being contiguous, with the time part codes outside their range.
bool IsDatePart(uint8_t code) { return code >= FN_EXTRACT_YEAR && code <= FN_EXTRACT_DAYOFYEAR; }

void EvaluateMsecsBreakdown(TExpToken& node, const TExpEvaluation& with) {
  const TExpToken& arg = EvaluatedArgument(node, 0, with);
  if (arg.NullFlag != 0) return SetNodeNull(node);
  // Fractions are dropped toward zero before the breakdown, so -1.5 counts as -1.
  const int64_t msecs = WholeMsecs(NumericValueAsFloat(arg.Type, arg.Data()));
  int32_t part = 0;
  switch (node.Code) {
    case FN_YEARSFROMMSECS:
      part = MsecsToYears(msecs);
      break;
    case FN_DAYSFROMMSECS:
      part = MsecsToDays(msecs);
      break;
    case FN_HOURSFROMMSECS:
      part = MsecsToHours(msecs);
      break;
    case FN_MINSFROMMSECS:
      part = MsecsToMinutes(msecs);
      break;
    case FN_SECSFROMMSECS:
      part = MsecsToSeconds(msecs);
      break;
    default:  // FN_MSECSFROMMSECS
      part = MsecsToMsecs(msecs);
      break;
  }
  StoreInt32Result(node, part);
}

void EvaluateCurrentValue(TExpToken& node) {
  const TDateTime now = Now();
  // Eight bytes hold the largest of the three results, the timestamp's double; date and time use
  // only the first four.
  if (node.BufferCapacity() < 8) node.AllocData(8);
  switch (node.Code) {
    case FN_CURRENT_DATE:
      StoreLE32(node.Data(), static_cast<uint32_t>(DateTimeToStoredDate(now)));
      break;
    case FN_CURRENT_TIME:
      StoreLE32(node.Data(), static_cast<uint32_t>(DateTimeToStoredTime(now)));
      break;
    default:  // FN_CURRENT_TIMESTAMP
      StoreLEDouble(node.Data(), DateTimeToStoredTimestamp(now));
      break;
  }
}

}  // namespace

// The argument must already be evaluated. NULL passes through, but a part that the type lacks,
// such as the hour of a DATE, is stored as 0.
void EvaluateDatePartFunction(const TExpToken& argument, TExpToken& node) {
  if (argument.NullFlag != 0) return SetNodeNull(node);
  const DateAndTime v = SplitValue(argument);
  int32_t part = 0;
  if (IsDatePart(node.Code)) {
    if (v.has_date) part = DatePart(node.Code, v.day);
  } else if (v.has_time) {
    part = TimePart(node.Code, v.msecs);
  }
  StoreInt32Result(node, part);
}

// Returning false leaves the node untouched, so EvaluateBuiltinFunction can raise its error for
// the unknown code.
bool EvaluateDateTimeFunction(TExpToken& node, const TExpEvaluation& with) {
  switch (node.Code) {
    case FN_EXTRACT_YEAR:
    case FN_EXTRACT_MONTH:
    case FN_EXTRACT_WEEK:
    case FN_EXTRACT_DAY:
    case FN_EXTRACT_DAYOFWEEK:
    case FN_EXTRACT_DAYOFYEAR:
    case FN_EXTRACT_HOUR:
    case FN_EXTRACT_MINUTE:
    case FN_EXTRACT_SECOND:
    case FN_EXTRACT_MSECOND:
      EvaluateDatePartFunction(EvaluatedArgument(node, 0, with), node);
      return true;
    case FN_YEARSFROMMSECS:
    case FN_DAYSFROMMSECS:
    case FN_HOURSFROMMSECS:
    case FN_MINSFROMMSECS:
    case FN_SECSFROMMSECS:
    case FN_MSECSFROMMSECS:
      EvaluateMsecsBreakdown(node, with);
      return true;
    case FN_CURRENT_DATE:
    case FN_CURRENT_TIME:
    case FN_CURRENT_TIMESTAMP:
      EvaluateCurrentValue(node);
      return true;
    default:
      return false;
  }
}

}  // namespace tavrix
