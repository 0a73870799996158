/*
 * Turns the two per-computer format choices into one complete set of number, date and time formats
 * and installs it for the whole process. The settings go in first and the one registered listener
 * is called afterwards, so it already reads the new formats.
 */
#include "app/core/locale_formats.h"

#include "app/core/program_settings.h"
#include "engine/core/system_locale_formats.h"
#include "engine/lib/collation.h"

namespace pirlev {
namespace {

std::function<void()>& Listener() {
  static std::function<void()> listener;
  return listener;
}

}  // namespace

tavrix::TLocaleFormats LocaleFormatsFor(int32_t para_bicimi, int32_t tarih_ayiraci) {
  // Names and AM/PM texts come from the Turkish locale by its id, whatever language the user's
  // system has.
  const tavrix::TSystemLocaleData turkish = tavrix::ReadSystemLocaleData(tavrix::kTurkishLocaleId);
  tavrix::TLocaleFormats f;
  f.CurrencyString = "";
  f.CurrencyFormat = 3;  // "1 " and the symbol
  f.NegCurrFormat = 8;   // "-1 " and the symbol
  f.ThousandSeparator = ',';
  f.DecimalSeparator = '.';
  f.CurrencyDecimals = 2;
  f.DateSeparator = '.';
  f.ShortDateFormat = "dd.mm.yyyy";
  f.LongDateFormat = "dd MMMM yyyy dddd";
  f.TimeSeparator = ':';
  f.ShortTimeFormat = "hh:mm";
  f.LongTimeFormat = "hh:mm:ss";
  f.TimeAMString = turkish.AM;
  f.TimePMString = turkish.PM;
  f.ShortMonthNames = turkish.ShortMonthNames;
  f.LongMonthNames = turkish.LongMonthNames;
  f.ShortDayNames = turkish.ShortDayNames;
  f.LongDayNames = turkish.LongDayNames;
  // Choice 0 shows 1234.5 with two decimals as 1.234,50 and choice 1 as 1,234.50.
  if (para_bicimi == 0) {
    f.ThousandSeparator = '.';
    f.DecimalSeparator = ',';
  } else if (para_bicimi == 1) {
    f.ThousandSeparator = ',';
    f.DecimalSeparator = '.';
  }
  if (tarih_ayiraci == 0) {
    f.DateSeparator = '.';
    f.ShortDateFormat = "dd.mm.yyyy";
  } else if (tarih_ayiraci == 1) {
    f.DateSeparator = '/';
    f.ShortDateFormat = "dd/mm/yyyy";
  }
  return f;
}

void ApplyLocaleFormats() {
  tavrix::SetFormatSettings(LocaleFormatsFor(AyarRec().ParaBicimi, AyarRec().TarihAyiraci));
  tavrix::SetTwoDigitYearWindow(kTwoDigitYearWindow);
  try {
    if (Listener()) Listener()();
  } catch (...) {
  }
}

// Replaces the earlier listener and does not call it; an empty function switches the notice off.
void SetLocaleFormatsListener(std::function<void()> listener) { Listener() = std::move(listener); }

}  // namespace pirlev
