/*
 * Writes date-time values through a format string and reads imported texts by one. Formatting is a
 * left-to-right scan that takes runs of one letter as tokens and calls itself for tokens that
 * stand for a locale format. Reading reduces the format to slot letters and one separator, splits
 * the text there, reads the parts as numbers into the slots and lets the date or time encoder
 * accept or refuse them. Formatting uses the process-wide settings, and the widening of two-digit
 * years also depends on the current year.
 */
#include "engine/lib/date_format.h"

#include <cstdio>
#include <vector>

#include "engine/lib/convert_error.h"
#include "engine/lib/date_text.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Formats nest (ddddd, c, t expand the locale's formats); a format that names itself stops here.
constexpr int kMaxFormatDepth = 3;

// Pads but does not cut: 7 at width 3 gives "007", 125 at width 2 stays "125".
std::string Padded(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// `at` must not lie beyond the end of the text, or the unsigned subtraction would wrap and the
// length test would pass.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && SameTextAscii(text.substr(at, prefix.size()), prefix);
}

// True when an am/pm, a/p or ampm letter group follows `from` in the format (12-hour hours).
bool HasAmPmAfter(std::string_view format, size_t from) {
  // Quoted text is skipped so that letters inside it do not switch the hour; an unclosed quote
  // takes the rest of the format, so no marker can follow it.
  for (size_t i = from; i < format.size(); ++i) {
    if (format[i] == '"' || format[i] == '\'') {
      const size_t close = format.find(format[i], i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
               StartsWithNoCase(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// Copies the case of a format's letter group onto a word ("Am/Pm" writes "Pm").
std::string InCaseOf(std::string_view pattern, std::string_view word) {
  std::string result(word);
  for (size_t i = 0; i < result.size() && i < pattern.size(); ++i) {
    const bool lower = pattern[i] >= 'a' && pattern[i] <= 'z';
    if (lower && result[i] >= 'A' && result[i] <= 'Z') result[i] = static_cast<char>(result[i] + 32);
    if (!lower && result[i] >= 'a' && result[i] <= 'z') result[i] = static_cast<char>(result[i] - 32);
  }
  return result;
}

// Appends to `out`, so nested formats write in place. Depth starts at 0 and a call at depth 4
// writes nothing: a short date format of just "ddddd" ends there with no text.
void AppendFormatted(std::string& out, std::string_view format, TDateTime value, const TLocaleFormats& locale,
                     int depth) {
  if (depth > kMaxFormatDepth) return;
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  bool last_was_hour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char upper = UpperAsciiChar(c);
    size_t run = 1;
    while (i + run < format.size() && UpperAsciiChar(format[i + run]) == upper) ++run;
    bool hour_token = false;
    // A missing closing quote makes everything to the end literal. The `continue` leaves
    // last_was_hour alone, so in h'h'mm the mm still means minutes.
    if (c == '"' || c == '\'') {
      const size_t close = format.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? format.size() : close;
      out.append(format.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (StartsWithNoCase(format, i, "am/pm")) {
      out += InCaseOf(format.substr(i, 2), hour < 12 ? "am" : "pm");
      i += 5;
      continue;
    }
    if (StartsWithNoCase(format, i, "a/p")) {
      out += InCaseOf(format.substr(i, 1), hour < 12 ? "a" : "p");
      i += 3;
      continue;
    }
    if (StartsWithNoCase(format, i, "ampm")) {
      out += hour < 12 ? locale.TimeAMString : locale.TimePMString;
      i += 4;
      continue;
    }
    switch (upper) {
      case 'D':
        if (run == 1) out += std::to_string(day);
        else if (run == 2) out += Padded(day, 2);
        else if (run == 3) out += locale.ShortDayNames[DayOfWeek(value) - 1];
        else if (run == 4) out += locale.LongDayNames[DayOfWeek(value) - 1];
        else if (run == 5) AppendFormatted(out, locale.ShortDateFormat, value, locale, depth + 1);
        else AppendFormatted(out, locale.LongDateFormat, value, locale, depth + 1);
        break;
      case 'M':
        // In "hh:mm" the colon leaves the flag set, so mm writes minutes and then clears it; a
        // second mm would write the month. Three or more letters are a month name even after an
        // hour.
        if (last_was_hour && run <= 2) {
          out += run == 1 ? std::to_string(minute) : Padded(minute, 2);
        } else if (run <= 2) {
          out += run == 1 ? std::to_string(month) : Padded(month, 2);
        } else if (month >= 1) {
          // A month of 0 does not get here, which keeps the index from falling below the first
          // name.
          out += run == 3 ? locale.ShortMonthNames[month - 1] : locale.LongMonthNames[month - 1];
        }
        break;
      case 'Y':
        out += run <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
        break;
      case 'H': {
        int shown = hour;
        // Only a marker later in this same format counts, not one inside a nested format. Hours 0
        // and 12 both show as 12, and 13 as 1.
        if (HasAmPmAfter(format, i + run)) shown = hour % 12 == 0 ? 12 : hour % 12;
        out += run == 1 ? std::to_string(shown) : Padded(shown, 2);
        hour_token = true;
        break;
      }
      case 'N':
        out += run == 1 ? std::to_string(minute) : Padded(minute, 2);
        break;
      case 'S':
        out += run == 1 ? std::to_string(second) : Padded(second, 2);
        break;
      case 'Z':
        out += run < 3 ? std::to_string(msec) : Padded(msec, 3);
        break;
      case 'T':
        AppendFormatted(out, run == 1 ? locale.ShortTimeFormat : locale.LongTimeFormat, value, locale, depth + 1);
        break;
      case 'C':
        AppendFormatted(out, locale.ShortDateFormat, value, locale, depth + 1);
        if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
          out += ' ';
          AppendFormatted(out, locale.LongTimeFormat, value, locale, depth + 1);
        }
        break;
      case '/':
        out.append(run, locale.DateSeparator);
        break;
      case ':':
        out.append(run, locale.TimeSeparator);
        break;
      default:
        out.append(format.substr(i, run));
        break;
    }
    // A blank or separator between an hour and its minutes keeps the minute meaning of "m".
    if (hour_token) last_was_hour = true;
    else if (upper == 'M' || upper == 'D' || upper == 'Y' || upper == 'S' || upper == 'N') last_was_hour = false;
    i += run;
  }
}

// Splits `text` at `separator` into at most `count` parts, the last taking the rest.
// With `dot_fallback`, a rest without the separator is split at '.'.
std::vector<std::string> SplitParts(std::string_view text, char separator, size_t count, bool dot_fallback) {
  std::vector<std::string> parts;
  std::string_view rest = text;
  // With a count of 4, ':' and the fallback, "10:20:30.125" gives 10 and 20; the rest "30.125"
  // holds no colon and splits at the dot into 30 and 125.
  while (parts.size() + 1 < count) {
    size_t at = separator != 0 ? rest.find(separator) : std::string_view::npos;
    if (at == std::string_view::npos && dot_fallback) at = rest.find('.');
    if (at == std::string_view::npos) break;
    parts.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  parts.emplace_back(rest);
  return parts;
}

// Reads part k as the value of slot letter k; `values` is indexed by the letter's place in
// `letters`. Parts without a slot are ignored, slots without a part keep 0.
bool ReadSlots(const std::vector<std::string>& parts, std::string_view slots, std::string_view letters,
               int* values) {
  if (slots.empty()) return false;
  for (size_t k = 0; k < parts.size() && k < slots.size(); ++k) {
    // Each slot letter must occur in `letters`, since its position is used as an index unchecked;
    // values read before a failing part stay written.
    if (!ReadDateTimeNumber(parts[k], values[letters.find(slots[k])])) return false;
  }
  return true;
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  std::string out;
  AppendFormatted(out, format.empty() ? std::string_view("c") : format, value, GetFormatSettings(), 0);
  return out;
}

int WidenTwoDigitYear(int year, size_t digits) {
  if (digits > 2) return year;
  const int window = GetTwoDigitYearWindow();
  // With a nonzero window, years 0 to 99 land in the hundred years from base. If the current year
  // is 2024 and the window 50, base is 1974: 80 becomes 1980, while 24 becomes 1924, lies before
  // base and moves to 2024.
  const int base = CurrentYear() - window;
  year += base / 100 * 100;
  if (window != 0 && year < base) year += 100;
  return year;
}

TDateTime ImportTextToDate(std::string_view text, std::string_view date_format) {
  std::string slots;
  char separator = 0;
  for (char c : date_format) {
    const char upper = UpperAsciiChar(c);
    if (upper == 'D' || upper == 'M' || upper == 'Y') {
      // Adjacent repeats collapse and at most three slots are kept: "DD.MM.YYYY" gives "DMY" with
      // '.' as separator.
      if ((slots.empty() || slots.back() != upper) && slots.size() < 3) slots.push_back(upper);
    } else if (c != ' ' && separator == 0) {
      separator = c;
    }
  }
  const std::vector<std::string> parts = SplitParts(text, separator, 3, false);
  int dmy[3] = {0, 0, 0};
  const bool ok = ReadSlots(parts, slots, "DMY", dmy);
  const size_t year_slot = slots.find('Y');
  // The width of the year as written decides on widening: "0024" stays year 24, "24" moves into
  // the window. Without a year part, 4 prevents widening.
  const size_t year_digits = year_slot < parts.size() ? TrimBlanks(parts[year_slot]).size() : 4;
  TDateTime date = 0;
  if (!ok || !TryEncodeDate(WidenTwoDigitYear(dmy[2], year_digits), dmy[1], dmy[0], date)) {
    RaiseNotValid(text, "date");
  }
  return date;
}

TDateTime ImportTextToTime(std::string_view text, std::string_view time_format) {
  std::string slots;
  char separator = 0;
  bool twelve_hour = false;
  for (size_t i = 0; i < time_format.size(); ++i) {
    const char upper = UpperAsciiChar(time_format[i]);
    if (upper == 'A' || upper == 'P') {
      if (i + 1 < time_format.size() && UpperAsciiChar(time_format[i + 1]) == 'M') {
        twelve_hour = true;
        ++i;  // that M is no minute
      }
    } else if (upper == 'H' || upper == 'M' || upper == 'N' || upper == 'S' || upper == 'Z') {
      // N is the minutes letter that formatting writes; M right after an hour means the same.
      const char slot = upper == 'N' ? 'M' : upper;
      if ((slots.empty() || slots.back() != slot) && slots.size() < 4) slots.push_back(slot);
    } else if (upper >= 'A' && upper <= 'Z') {
      RaiseNotValid(text, "time");  // a letter this reader cannot follow: nothing is guessed
    } else if (upper != ' ' && separator == 0) {
      separator = time_format[i];
    }
  }
  std::vector<std::string> parts = SplitParts(text, separator, 4, true);
  // A text without AM or PM is read as a 24-hour time even when the format has am/pm.
  bool marked = false;
  bool pm = false;
  if (twelve_hour) {
    for (std::string& part : parts) {
      bool part_pm = false;
      // For "10:20 PM" the last part arrives as "20 PM"; the marker and the blank left behind are
      // removed so that only "20" reaches the number reader.
      if (TakeAmPmMarker(part, part_pm)) {
        part = TrimBlanks(part);
        marked = true;
        pm = pm || part_pm;
      }
    }
  }
  int hmsz[4] = {0, 0, 0, 0};
  const bool ok = ReadSlots(parts, slots, "HMSZ", hmsz);
  int& hour = hmsz[0];
  // The hour is known only after the slots are read, so the marker is applied here: 10 with PM
  // becomes 22.
  if (marked) hour = TwelveHourToHourOfDay(hour, pm);
  TDateTime time = 0;
  if (!ok || !TryEncodeTime(hour, hmsz[1], hmsz[2], hmsz[3], time)) RaiseNotValid(text, "time");
  return time;
}

TDateTime ImportTextToTimestamp(std::string_view text, std::string_view date_format, std::string_view time_format) {
  // Only the first blank splits, so a blank before AM or PM stays in the time part. A text that
  // starts with a blank has an empty date part and is refused.
  const size_t blank = text.find(' ');
  const std::string_view date_part = blank == std::string_view::npos ? text : text.substr(0, blank);
  const std::string_view time_part = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  if (date_part.empty() || date_format.empty() || time_part.empty() || time_format.empty()) {
    RaiseNotValid(text, "date and time");
  }
  // A failure of either half raises that half's own message, about a date or a time, not about
  // both.
  return ComposeDateTime(ImportTextToDate(date_part, date_format), ImportTextToTime(time_part, time_format));
}

}  // namespace tavrix
