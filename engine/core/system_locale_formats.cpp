/*
 * Answers a locale id with its number and date settings: a built-in Turkish set for the one id it
 * compares, and the defaults of TSystemLocaleData for the rest. The Turkish texts pass through
 * Utf8ToWin1254 where they hold letters outside ASCII.
 */
#include "engine/core/system_locale_formats.h"

#include "engine/lib/collation.h"
#include "engine/os/win1254.h"

namespace tavrix {

namespace {

// Turkish (Turkey) as the system defines it; written in UTF-8 here and kept as
// Windows-1254 bytes.
TSystemLocaleData TurkishData() {
  TSystemLocaleData d;
  d.Currency = "TL";
  d.CurrencyFormat = "3";  // "1 TL"
  d.NegCurrFormat = "8";   // "-1 TL"
  d.ThousandSeparator = ".";
  d.DecimalSeparator = ",";
  d.CurrencyDecimals = "2";
  d.DateSeparator = ".";
  d.ShortDate = "dd.MM.yyyy";
  d.LongDate = "dd MMMM yyyy dddd";
  d.TimeSeparator = ":";
  // Each Ö is two bytes in UTF-8 and becomes the single byte 0xD6.
  d.AM = Utf8ToWin1254("ÖÖ");
  d.PM = Utf8ToWin1254("ÖS");
  d.LeadingZeroHours = "1";
  d.TwentyFourHours = "1";
  const char* short_months[] = {"Oca", "Şub", "Mar", "Nis", "May", "Haz", "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"};
  const char* long_months[] = {"Ocak",   "Şubat",  "Mart",  "Nisan", "Mayıs", "Haziran",
                               "Temmuz", "Ağustos", "Eylül", "Ekim",  "Kasım", "Aralık"};
  // Index 0 is Sunday, so the list starts with "Paz", not with Monday's "Pzt".
  const char* short_days[] = {"Paz", "Pzt", "Sal", "Çar", "Per", "Cum", "Cmt"};
  const char* long_days[] = {"Pazar", "Pazartesi", "Salı", "Çarşamba", "Perşembe", "Cuma", "Cumartesi"};
  for (size_t i = 0; i < 12; ++i) {
    d.ShortMonthNames[i] = Utf8ToWin1254(short_months[i]);
    d.LongMonthNames[i] = Utf8ToWin1254(long_months[i]);
  }
  for (size_t i = 0; i < 7; ++i) {
    d.ShortDayNames[i] = Utf8ToWin1254(short_days[i]);
    d.LongDayNames[i] = Utf8ToWin1254(long_days[i]);
  }
  return d;
}

}  // namespace

TSystemLocaleData ReadSystemLocaleData(uint32_t locale_id) {
  if (locale_id == kTurkishLocaleId) return TurkishData();
  // An unknown id is no error: the member initializers supply each value.
  return TSystemLocaleData{};
}

}  // namespace tavrix
