// The engine's fixed number texts and the texts of import and export, on top of the general
// number texts (number_text.h).
//
// Fixed ("invariant") texts use "." as the decimal character in every locale; they are what a
// number looks like when the engine turns it into text, and what constants are read from.
// Import and export name their own decimal character. The readers turn every "." (or the given
// character) into the locale's separator first, so a text in the locale's form reads as well.
// Readers raise EConvertError "'x' is not a valid floating point value" on bad text.
#pragma once

#include <string>
#include <string_view>

#include "engine/lib/currency.h"

namespace tavrix {

std::string FloatToInvariantText(double value);
double InvariantTextToFloat(std::string_view text);
std::string CurrencyToInvariantText(TCurrency value);
TCurrency InvariantTextToCurrency(std::string_view text);

std::string FloatToTextWithDecimal(double value, char decimal);
std::string CurrencyToTextWithDecimal(TCurrency value, char decimal);
double TextToFloatWithDecimal(std::string_view text, char decimal);
TCurrency TextToCurrencyWithDecimal(std::string_view text, char decimal);

// Locale forms that raise instead of reporting by result.
double LocaleTextToFloat(std::string_view text);
TCurrency LocaleTextToCurrency(std::string_view text);

}  // namespace tavrix
