// What the system answers for a locale's number and date settings. This engine runs without
// the Windows locale interface, so the answers come from a table of the locales it knows;
// any other locale gets the system defaults ("$", '.', "M/d/yyyy", English names).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/lib/format_settings.h"

namespace tavrix {

// The raw answers, before the engine turns them into its format settings. Texts are
// Windows-1254 bytes; numeric answers are texts, as the system gives them.
struct TSystemLocaleData {
  std::string Currency = "$";              // LOCALE_SCURRENCY
  std::string CurrencyFormat = "0";        // LOCALE_ICURRENCY
  std::string NegCurrFormat = "0";         // LOCALE_INEGCURR
  std::string ThousandSeparator = ",";     // LOCALE_STHOUSAND
  std::string DecimalSeparator = ".";      // LOCALE_SDECIMAL
  std::string CurrencyDecimals = "0";      // LOCALE_ICURRDIGITS
  std::string DateSeparator = "/";         // LOCALE_SDATE
  std::string ShortDate = "M/d/yyyy";      // LOCALE_SSHORTDATE
  std::string LongDate = "dddd, MMMM dd, yyyy";  // LOCALE_SLONGDATE
  std::string TimeSeparator = ":";         // LOCALE_STIME
  std::string AM = "AM";                   // LOCALE_S1159
  std::string PM = "PM";                   // LOCALE_S2359
  std::string LeadingZeroHours = "0";      // LOCALE_ITLZERO
  std::string TwentyFourHours = "0";       // LOCALE_ITIME
  // English names, the same as locale 0's.
  std::array<std::string, 12> ShortMonthNames = TLocaleFormats{}.ShortMonthNames;  // LOCALE_SABBREVMONTHNAME1..12
  std::array<std::string, 12> LongMonthNames = TLocaleFormats{}.LongMonthNames;    // LOCALE_SMONTHNAME1..12
  std::array<std::string, 7> ShortDayNames = TLocaleFormats{}.ShortDayNames;       // Sunday first
  std::array<std::string, 7> LongDayNames = TLocaleFormats{}.LongDayNames;
};

// The locale's own values (never a user's changes).
TSystemLocaleData ReadSystemLocaleData(uint32_t locale_id);

}  // namespace tavrix
