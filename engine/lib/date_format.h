// Configurable text forms of dates and times: formatting with the usual date-time format
// letters, and the parsers that read a date or time by a format given to IMPORT TABLE.
//
// Format letters of FormatDateTime (any case unless noted):
//   d dd           day 1..31 / 01..31        ddd dddd   short / long day name
//   ddddd dddddd   short / long date format  c          short date, and long time when not midnight
//   m mm           month (minutes right after an hour)  mmm mmmm  short / long month name
//   yy yyyy        year, two / four digits   h hh       hour (1..12 when an am/pm letter follows)
//   n nn  s ss     minutes, seconds          z zzz      milliseconds, plain / three digits
//   t tt           short / long time format  am/pm a/p  in the format's case; ampm: the locale's texts
//   /  :           the locale's date and time separators; "text" or 'text' is copied as it stands
// Names, separators and the formats behind ddddd, c and t come from the process-wide settings.
// An empty format means "c".
#pragma once

#include <string>
#include <string_view>

#include "engine/lib/dates.h"

namespace tavrix {

std::string FormatDateTime(std::string_view format, TDateTime value);

// A year given with at most two digits moved into the two-digit-year window
// (format_settings.h); other years are returned as they are.
int WidenTwoDigitYear(int year, size_t digits);

// Reads a date whose parts follow the D, M and Y letters of the format, split at the format's
// first other character. Raises EConvertError "'x' is not a valid date".
TDateTime ImportTextToDate(std::string_view text, std::string_view date_format);
// Reads a time whose parts follow the H, M (or N), S and Z letters of the format; "am"/"pm"
// in the format reads AM or PM in the text. Raises EConvertError "'x' is not a valid time",
// also for a format with any other letter.
TDateTime ImportTextToTime(std::string_view text, std::string_view time_format);
// Date and time split at the text's first blank. Raises EConvertError.
TDateTime ImportTextToTimestamp(std::string_view text, std::string_view date_format, std::string_view time_format);

}  // namespace tavrix
