// TDataCursor::ConvertDefaultValue: old tables kept default, minimum and maximum texts in the
// formats of their locale; the current form is the engine's fixed one.
#include "engine/cursor/data_cursor.h"
#include "engine/lib/date_text.h"
#include "engine/lib/field_types.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/text_utils.h"
#include "engine/lib/text_validators.h"

namespace tavrix {

namespace {

// Date and time split at the first blank, each read in the process-wide formats.
bool ReadDateTimeText(const std::string& text, TDateTime& value) {
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return false;
  TDateTime date = 0, time = 0;
  if (!ReadDateText(std::string_view(text).substr(0, blank), date) ||
      !ReadTimeText(std::string_view(text).substr(blank + 1), time))
    return false;
  value = ComposeDateTime(date, time);
  return true;
}

}  // namespace

std::string TDataCursor::ConvertDefaultValue(const std::string& text, uint8_t field_type) {
  if (text.empty()) return text;
  TDateTime value = 0;
  switch (field_type) {
    case FLD_DATE:
      if (SameTextAscii(text, "DATE")) return "CURRENT_DATE";
      if (ReadDateText(text, value)) return DateToIsoText(value);
      return text;
    case FLD_TIME:
      if (SameTextAscii(text, "TIME")) return "CURRENT_TIME";
      if (ReadTimeText(text, value)) return TimeToIsoText(true, value);
      return text;
    case FLD_TIMESTAMP:
      if (SameTextAscii(text, "NOW")) return "CURRENT_TIMESTAMP";
      if (SameTextAscii(text, "DATE")) return "CURRENT_DATE";
      if (SameTextAscii(text, "TIME")) return "CURRENT_TIME";
      if (ReadDateTimeText(text, value)) return DateTimeToIsoText(true, value);
      if (ReadDateText(text, value)) return DateToIsoText(value);
      if (ReadTimeText(text, value)) return TimeToIsoText(true, value);
      return text;
    case FLD_FLOAT:
      return FloatToInvariantText(LocaleTextToFloat(text));
    case FLD_DECIMAL:
      return CurrencyToInvariantText(LocaleTextToCurrency(text));
    default:
      return text;
  }
}

}  // namespace tavrix
