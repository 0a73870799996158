// Validators: whether a text converts to a value of a given type. Each returns true when the
// conversion succeeds and false otherwise; none raises. The integer validators are in
// number_text.h beside the parser they share.
#pragma once

#include <string_view>

#include "engine/lib/dates.h"
#include "engine/lib/number_text.h"

namespace tavrix {

// "TRUE" or "FALSE" in any case.
bool IsBooleanText(std::string_view text);

// What InvariantTextToFloat and InvariantTextToCurrency read.
bool IsInvariantFloatText(std::string_view text);
bool IsInvariantCurrencyText(std::string_view text);

// What IsoTextToDate, IsoTextToTime and IsoTextToDateTime read.
bool IsIsoDateText(std::string_view text);
bool IsIsoTimeText(std::string_view text);
bool IsIsoDateTimeText(std::string_view text);

// A date, time, or date and time in the process-wide formats: the short date format, and
// the short or the long time format (so "10:30" and "10:30:15" both pass).
bool IsDateText(std::string_view text);
bool IsTimeText(std::string_view text);
bool IsDateTimeText(std::string_view text);

// The value of a date or time text in the process-wide formats, as the validators above
// accept it; false (the value untouched) when the text is none.
bool ReadDateText(std::string_view text, TDateTime& value);
bool ReadTimeText(std::string_view text, TDateTime& value);

}  // namespace tavrix
