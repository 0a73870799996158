/*
 * Converts floats and currency values to text and back with a fixed '.' or a decimal character
 * named by the caller. Writers hand that character straight to the general routines. Readers first
 * rewrite it to the process-wide separator, then parse with that separator, and raise an error
 * when parsing fails.
 */
#include "engine/lib/invariant_numbers.h"

#include "engine/lib/convert_error.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/number_text.h"

namespace tavrix {

namespace {

// Replaces each occurrence, not just the first.
std::string WithSeparator(std::string_view text, char from, char to) {
  std::string result(text);
  for (char& c : result) {
    if (c == from) c = to;
  }
  return result;
}

}  // namespace

std::string FloatToInvariantText(double value) { return FloatToText(value, '.'); }

double InvariantTextToFloat(std::string_view text) { return TextToFloatWithDecimal(text, '.'); }

std::string CurrencyToInvariantText(TCurrency value) { return CurrencyToText(value, '.'); }

TCurrency InvariantTextToCurrency(std::string_view text) { return TextToCurrencyWithDecimal(text, '.'); }

std::string FloatToTextWithDecimal(double value, char decimal) { return FloatToText(value, decimal); }

std::string CurrencyToTextWithDecimal(TCurrency value, char decimal) { return CurrencyToText(value, decimal); }

double TextToFloatWithDecimal(std::string_view text, char decimal) {
  // Read once, so that the rewriting and the parsing agree on it. With ',' as separator and '.' as
  // decimal, "2.5" becomes "2,5", while a given "2,5" passes unchanged and reads the same.
  const char separator = GetDecimalSeparator();
  double value = 0;
  // The error quotes the caller's text, not the rewritten one.
  if (!TextToFloat(WithSeparator(text, decimal, separator), separator, value)) {
    RaiseNotValid(text, "floating point value");
  }
  return value;
}

TCurrency TextToCurrencyWithDecimal(std::string_view text, char decimal) {
  const char separator = GetDecimalSeparator();
  TCurrency value;
  if (!TextToCurrency(WithSeparator(text, decimal, separator), separator, value)) {
    RaiseNotValid(text, "floating point value");
  }
  return value;
}

double LocaleTextToFloat(std::string_view text) {
  double value = 0;
  // The text is parsed as given, with no '.' rewritten.
  if (!TextToFloat(text, value)) RaiseNotValid(text, "floating point value");
  return value;
}

TCurrency LocaleTextToCurrency(std::string_view text) {
  TCurrency value;
  if (!TextToCurrency(text, value)) RaiseNotValid(text, "floating point value");
  return value;
}

}  // namespace tavrix
