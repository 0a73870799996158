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

// The time parser reads minutes by the letter M; display formats may write them as N.
std::string MinutesAsM(std::string format) {
  for (char& c : format) {
    if (c == 'n' || c == 'N') c = 'm';
  }
  return format;
}

bool IsTimeInFormats(std::string_view text, const TLocaleFormats& formats) {
  return Converts([&] { ImportTextToTime(text, MinutesAsM(formats.ShortTimeFormat)); }) ||
         Converts([&] { ImportTextToTime(text, MinutesAsM(formats.LongTimeFormat)); });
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

bool IsDateText(std::string_view text) {
  const TLocaleFormats formats = GetFormatSettings();
  return Converts([&] { ImportTextToDate(text, formats.ShortDateFormat); });
}

bool IsTimeText(std::string_view text) { return IsTimeInFormats(text, GetFormatSettings()); }

bool IsDateTimeText(std::string_view text) {
  const TLocaleFormats formats = GetFormatSettings();
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) {
    return Converts([&] { ImportTextToDate(text, formats.ShortDateFormat); });
  }
  return Converts([&] { ImportTextToDate(text.substr(0, blank), formats.ShortDateFormat); }) &&
         IsTimeInFormats(text.substr(blank + 1), formats);
}

}  // namespace tavrix
