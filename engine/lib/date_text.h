// The engine's fixed, locale-independent text forms of dates, times, timestamps and booleans:
// what a value looks like when the engine turns it into text, and what constants and
// parameters are read from.
//
//   date       "yyyy-mm-dd" (year zero-padded to four digits)
//   time       "hh:mm", then ":ss" when seconds or milliseconds are not 0, then ".zzz" (three
//              digits) when the milliseconds are not 0; the 12-hour form shows hours 1..12
//              and appends " AM" or " PM"
//   timestamp  date, " ", time
//
// The parsers raise EConvertError ("'x' is not a valid date"); they read older texts too:
// a time's milliseconds are a plain number ("13:07:09.45" is 45 ms) and AM or PM may stand
// anywhere in a time text, in any case.
#pragma once

#include <string>
#include <string_view>

#include "engine/lib/dates.h"

namespace tavrix {

std::string DateToIsoText(TDateTime date);
std::string TimeToIsoText(bool hours24, TDateTime time);
std::string DateTimeToIsoText(bool hours24, TDateTime value);

// "year-month-day", each a decimal integer.
TDateTime IsoTextToDate(std::string_view text);
// "hours:minutes[:seconds[.milliseconds]]", optionally with AM or PM anywhere.
TDateTime IsoTextToTime(std::string_view text);
// Date and time split at the first blank (blanks around the text do not count); a text with
// no blank, or with a ':' before its first blank ("2:30 PM"), is a time alone when it holds a
// ':', else a date alone.
TDateTime IsoTextToDateTime(std::string_view text);

// A decimal number of a date or time text, blanks around it allowed; false for anything else
// or a value beyond 32 bits.
bool ReadDateTimeNumber(std::string_view text, int& value);
// Removes the first "AM" (any case) or, when there is none, the first "PM" from a time text.
// True when one was found; `pm` tells which.
bool TakeAmPmMarker(std::string& text, bool& pm);
// The hour of the day of a 12-hour clock reading: 12 AM is 0, PM adds 12 to hours other than 12.
int TwelveHourToHourOfDay(int hour, bool pm);

// "True" or "False".
std::string BooleanText(bool value);
// "TRUE" or "FALSE" in any case.
bool TextToBoolean(std::string_view text);

}  // namespace tavrix
