/*
 * Tells whether a text converts by running the conversion itself and catching its EConvertError,
 * so a check accepts what its converter reads. The boolean, invariant and ISO checks throw the
 * result away. The locale checks go through ParserFormat, which rewrites the process-wide display
 * formats for the import parsers. ReadDateText and ReadTimeText share that path and hand the value
 * on.
 */
#include "engine/lib/text_validators.h"

#include <string>

#include "engine/lib/convert_error.h"
#include "engine/lib/date_format.h"
#include "engine/lib/date_text.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/invariant_numbers.h"

namespace tavrix {

namespace {

// True when `parse` returns instead of raising the conversion error.
template <typename Parse>
bool Converts(Parse parse) {
  // EConvertError is the one exception that means "no"; any other leaves through the validator to
  // its caller.
  try {
    parse();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// A display format as the import parsers read it: '/' and ':' stand for the locale's date
// and time separators, and minutes may be written with N where the parser reads M.
std::string ParserFormat(std::string format, const TLocaleFormats& formats) {
  // One pass with exclusive branches, so an inserted separator is not translated again, even when
  // the date separator is ':'. With '.' as the time separator, "hh:nn:ss" becomes "hh.mm.ss".
  for (char& c : format) {
    if (c == 'n' || c == 'N') c = 'm';
    else if (c == '/') c = formats.DateSeparator;
    else if (c == ':') c = formats.TimeSeparator;
  }
  return format;
}

bool ReadDateInFormats(std::string_view text, const TLocaleFormats& formats, TDateTime& value) {
  // When the parser throws, the assignment inside the lambda is never reached, so `value` keeps
  // what it held.
  return Converts([&] { value = ImportTextToDate(text, ParserFormat(formats.ShortDateFormat, formats)); });
}

bool ReadTimeInFormats(std::string_view text, const TLocaleFormats& formats, TDateTime& value) {
  // The long form first: the short one may read a text with seconds and drop them.
  return Converts([&] { value = ImportTextToTime(text, ParserFormat(formats.LongTimeFormat, formats)); }) ||
         Converts([&] { value = ImportTextToTime(text, ParserFormat(formats.ShortTimeFormat, formats)); });
}

bool IsDateInFormats(std::string_view text, const TLocaleFormats& formats) {
  TDateTime value = 0;
  return ReadDateInFormats(text, formats, value);
}

bool IsTimeInFormats(std::string_view text, const TLocaleFormats& formats) {
  TDateTime value = 0;
  return ReadTimeInFormats(text, formats, value);
}

}  // namespace

bool IsBooleanText(std::string_view text) {
  return Converts([&] { TextToBoolean(text); });
}

bool IsInvariantFloatText(std::string_view text) {
  return Converts([&] { InvariantTextToFloat(text); });
}

bool IsInvariantCurrencyText(std::string_view text) {
  return Converts([&] { InvariantTextToCurrency(text); });
}

bool IsIsoDateText(std::string_view text) {
  return Converts([&] { IsoTextToDate(text); });
}

bool IsIsoTimeText(std::string_view text) {
  return Converts([&] { IsoTextToTime(text); });
}

bool IsIsoDateTimeText(std::string_view text) {
  return Converts([&] { IsoTextToDateTime(text); });
}

bool IsDateText(std::string_view text) { return IsDateInFormats(text, GetFormatSettings()); }

bool IsTimeText(std::string_view text) { return IsTimeInFormats(text, GetFormatSettings()); }

bool ReadDateText(std::string_view text, TDateTime& value) {
  TDateTime read = 0;
  // Parsing goes into a local first, so the caller's variable changes only after success.
  if (!ReadDateInFormats(text, GetFormatSettings(), read)) return false;
  value = read;
  return true;
}

bool ReadTimeText(std::string_view text, TDateTime& value) {
  TDateTime read = 0;
  if (!ReadTimeInFormats(text, GetFormatSettings(), read)) return false;
  value = read;
  return true;
}

bool IsDateTimeText(std::string_view text) {
  // One copy of the settings serves both halves of the text.
  const TLocaleFormats formats = GetFormatSettings();
  const size_t blank = text.find(' ');
  // Without a blank, a date alone is enough. Otherwise the first blank splits the text: "1.2.2024
  // 10:30" is checked as "1.2.2024" and "10:30", and further blanks belong to the time part.
  if (blank == std::string_view::npos) return IsDateInFormats(text, formats);
  return IsDateInFormats(text.substr(0, blank), formats) && IsTimeInFormats(text.substr(blank + 1), formats);
}

}  // namespace tavrix
