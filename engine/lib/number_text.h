// Number texts: the general 15-digit float text, currency texts, and the parsers that read them
// back. Each takes the decimal separator to use; the forms without one use the process-wide
// format settings (engine/lib/format_settings.h). Parsers never raise: they return false and
// leave the value unchanged when the text does not convert.
//
// Accepted texts: optional blanks around, an optional sign, digits with at most one decimal
// separator (at least one digit in all), then for floats and currency an optional exponent
// "E" or "e", optional sign and digits. No thousands separators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/lib/currency.h"

namespace tavrix {

// The general float text with 15 significant digits: the shortest of fixed or scientific
// form, trailing zeros dropped; scientific when the value needs more than 15 whole digits or
// is below 0.0001 ("1E20", "1.5E-7", "0.0001", "123.45"). NaN and infinities give "NAN",
// "INF" and "-INF".
std::string FloatToText(double value, char decimal_separator);
std::string FloatToText(double value);

// False on a malformed text or a value beyond the float range; a value too small for a
// float reads as 0.
bool TextToFloat(std::string_view text, char decimal_separator, double& value);
bool TextToFloat(std::string_view text, double& value);

// The currency text: up to 4 decimals, trailing zeros dropped ("123.45", "7", "-0.5").
std::string CurrencyToText(TCurrency value, char decimal_separator);
std::string CurrencyToText(TCurrency value);

// Exact decimal reading, rounded to 4 decimals with halves to the even neighbour; false on a
// malformed text or a value outside the currency range.
bool TextToCurrency(std::string_view text, char decimal_separator, TCurrency& value);
bool TextToCurrency(std::string_view text, TCurrency& value);

// A decimal integer text (optional blanks around, optional sign, digits); false on anything
// else or a value outside the signed 64-bit range.
bool TextToInt64(std::string_view text, int64_t& value);

// Validators: the text is an integer text whose value fits the width.
bool IsWordText(std::string_view text);      // 0..65535
bool IsSmallIntText(std::string_view text);  // -32768..32767
bool IsIntegerText(std::string_view text);   // signed 32-bit
bool IsLargeIntText(std::string_view text);  // signed 64-bit

}  // namespace tavrix
