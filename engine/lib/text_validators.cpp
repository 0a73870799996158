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
  for (char& c : format) {
    if (c == 'n' || c == 'N') c = 'm';
    else if (c == '/') c = formats.DateSeparator;
    else if (c == ':') c = formats.TimeSeparator;
  }
  return format;
}

bool IsDateInFormats(std::string_view text, const TLocaleFormats& formats) {
  return Converts([&] { ImportTextToDate(text, ParserFormat(formats.ShortDateFormat, formats)); });
}

bool IsTimeInFormats(std::string_view text, const TLocaleFormats& formats) {
  return Converts([&] { ImportTextToTime(text, ParserFormat(formats.ShortTimeFormat, formats)); }) ||
         Converts([&] { ImportTextToTime(text, ParserFormat(formats.LongTimeFormat, formats)); });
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

bool IsDateTimeText(std::string_view text) {
  const TLocaleFormats formats = GetFormatSettings();
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return IsDateInFormats(text, formats);
  return IsDateInFormats(text.substr(0, blank), formats) && IsTimeInFormats(text.substr(blank + 1), formats);
}

}  // namespace tavrix
