/*
 * Turns dates, times and booleans into a fixed text form and parses such texts back. Writing
 * decodes the value into its parts and prints them. Reading cuts the text at its hyphens, colons
 * and dot, takes the pieces through one range-checked number reader and leaves it to the encoders
 * to accept the parts. The combined reader chooses between date, time and both by the blank and
 * colon it finds, and turns their conversion errors into its own.
 */
#include "engine/lib/date_text.h"

#include <cstdint>
#include <cstdio>

#include "engine/lib/convert_error.h"
#include "engine/lib/number_text.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

std::string TwoDigits(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

std::string DateToIsoText(TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string TimeToIsoText(bool hours24, TDateTime time) {
  int hour, minute, second, msec;
  DecodeTime(time, hour, minute, second, msec);
  int shown_hour = hour;
  if (!hours24) shown_hour = hour % 12 == 0 ? 12 : hour % 12;
  std::string text = TwoDigits(shown_hour) + ":" + TwoDigits(minute);
  // Seconds also appear when only milliseconds are set, as in "10:20:00.005"; at exactly 10:20
  // both are left out.
  if (second != 0 || msec != 0) text += ":" + TwoDigits(second);
  if (msec != 0) {
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", msec);
    text += millis;
  }
  if (!hours24) text += hour < 12 ? " AM" : " PM";
  return text;
}

std::string DateTimeToIsoText(bool hours24, TDateTime value) {
  return DateToIsoText(value) + " " + TimeToIsoText(hours24, value);
}

TDateTime IsoTextToDate(std::string_view text) {
  const size_t first = text.find('-');
  // A missing first hyphen makes this npos too, so one test below covers both.
  const size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
  int year, month, day;
  TDateTime date = 0;
  if (second == std::string_view::npos || !ReadDateTimeNumber(text.substr(0, first), year) ||
      !ReadDateTimeNumber(text.substr(first + 1, second - first - 1), month) ||
      !ReadDateTimeNumber(text.substr(second + 1), day) || !TryEncodeDate(year, month, day, date)) {
    RaiseNotValid(text, "date");
  }
  return date;
}

bool ReadDateTimeNumber(std::string_view text, int& value) {
  int64_t number = 0;
  // The range is checked before the narrowing cast; on failure `value` keeps what it had.
  if (!TextToInt64(text, number) || number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<int>(number);
  return true;
}

bool TakeAmPmMarker(std::string& text, bool& pm) {
  std::string upper(text);
  for (char& c : upper) c = UpperAsciiChar(c);
  pm = false;
  // AM is looked for first, so it wins in a text that holds both. The upper-cased copy has the
  // same length, so the position fits the original.
  size_t at = upper.find("AM");
  if (at == std::string::npos) {
    at = upper.find("PM");
    pm = at != std::string::npos;
  }
  if (at == std::string::npos) return false;
  text.erase(at, 2);
  return true;
}

// 12 AM is 0, 12 PM stays 12 and 3 PM is 15. No range check is made here: 13 PM gives 25, which
// goes on to the encoder.
int TwelveHourToHourOfDay(int hour, bool pm) {
  if (hour == 12 && !pm) return 0;
  if (pm && hour != 12) return hour + 12;
  return hour;
}

TDateTime IsoTextToTime(std::string_view text) {
  std::string clock(text);
  bool pm = false;
  const bool twelve_hour = TakeAmPmMarker(clock, pm);
  clock = TrimBlanks(clock);
  const std::string_view rest(clock);

  int hour = 0, minute = 0, second = 0, msec = 0;
  // Without a colon this stays false, so a bare "10" or "10 PM" is refused.
  bool ok = false;
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
    const size_t colon2 = rest.find(':', colon + 1);
    ok = ReadDateTimeNumber(rest.substr(0, colon), hour) &&
         ReadDateTimeNumber(rest.substr(colon + 1, colon2 == std::string_view::npos ? colon2 : colon2 - colon - 1),
                           minute);
    if (ok && colon2 != std::string_view::npos) {
      const std::string_view seconds = rest.substr(colon2 + 1);
      const size_t dot = seconds.find('.');
      ok = ReadDateTimeNumber(seconds.substr(0, dot), second) &&
           (dot == std::string_view::npos || ReadDateTimeNumber(seconds.substr(dot + 1), msec));
    }
  }
  if (twelve_hour) hour = TwelveHourToHourOfDay(hour, pm);
  TDateTime time = 0;
  if (!ok || !TryEncodeTime(hour, minute, second, msec, time)) RaiseNotValid(text, "time");
  return time;
}

TDateTime IsoTextToDateTime(std::string_view text) {
  try {
    // Blanks around the text (a padded CHAR value) do not split it.
    const std::string trimmed = TrimBlanks(text);
    const std::string_view value(trimmed);
    const size_t blank = value.find(' ');
    // A time alone may carry a blank before its AM or PM: its first word holds a ':'.
    if (blank != std::string_view::npos && value.substr(0, blank).find(':') == std::string_view::npos) {
      return ComposeDateTime(IsoTextToDate(value.substr(0, blank)), IsoTextToTime(value.substr(blank + 1)));
    }
    if (value.find(':') != std::string_view::npos) return IsoTextToTime(value);
    return IsoTextToDate(value);
  } catch (const EConvertError&) {
    // Raised again with the whole text, so the message shows the full value and not just the half
    // that failed.
    RaiseNotValid(text, "date and time");
  }
}

std::string BooleanText(bool value) { return value ? "True" : "False"; }

bool TextToBoolean(std::string_view text) {
  if (SameTextAscii(text, "TRUE")) return true;
  if (SameTextAscii(text, "FALSE")) return false;
  RaiseNotValid(text, "boolean");
}

}  // namespace tavrix
