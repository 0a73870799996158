// TDataEngine: the locale list, sort orders and format settings.
#include <algorithm>
#include <cstdlib>

#include "engine/core/data_engine.h"
#include "engine/core/system_locale_formats.h"
#include "engine/lib/collation.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Holds the engine's list of locales and answers questions about their names, sort orders and
// formats. LoadLocales must run before the name lookups, which search only that list, while sort
// orders and formats are worked out from the locale id alone. Formats for the ANSI locale are
// fixed; for others they are read from the system as text and converted, with defaults for missing
// or unreadable values.
constexpr uint32_t kGermanPhoneBookLocaleId = MakeLocaleIdentifier(MakeLanguageIdentifier(7, 1), 1);

// A numeric answer of the system; `fallback` when it is not a number.
int32_t NumberOrDefault(const std::string& text, int32_t fallback) {
  // strtol would read empty text as 0 and also pass the end test below, so the fallback has to be
  // chosen here.
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "12" gives 12, while "12x" gives the fallback.
  return *end == '\0' ? int32_t(value) : fallback;
}

// Only the first byte is kept, so a longer separator is shortened to one character.
char FirstCharOr(const std::string& text, char fallback) { return text.empty() ? fallback : text[0]; }

}  // namespace

// Rebuilds the list from scratch, so a second call leaves no duplicates. The ANSI locale and those
// without an abbreviation are skipped here.
void TDataEngine::LoadLocales() {
  FreeLocales();
  for (const TLocaleInfo& info : KnownLocales()) {
    if (info.LocaleId == kAnsiLocaleId || info.LocaleAbbreviation.empty()) continue;
    locales_.push_back(std::make_unique<TDataLocale>(this, info.LocaleId, std::string(info.LocaleName),
                                                     std::string(info.LocaleAbbreviation)));
    const uint32_t language = info.LocaleId & 0xFFFF;
    // German with the default sort, 0 in the upper 16 bits, also brings in its phone book variant,
    // which has sort 1 there. The sort below moves it to its place.
    if (PrimaryLanguageOf(language) == 7 && SubLanguageOf(language) == 1 && (info.LocaleId >> 16) == 0)
      locales_.push_back(
          std::make_unique<TDataLocale>(this, kGermanPhoneBookLocaleId, "German (German Phone Book)", "DEP"));
  }
  std::stable_sort(locales_.begin(), locales_.end(),
                   [](const auto& a, const auto& b) { return CompareLocaleNames(*a, *b) < 0; });
  // Inserted after sorting, so ANSI comes first whatever its name.
  locales_.insert(locales_.begin(), std::make_unique<TDataLocale>(this, kAnsiLocaleId, "ANSI Standard", "ANSI"));
}

void TDataEngine::FreeLocales() {
  while (!locales_.empty()) locales_.pop_back();
}

bool TDataEngine::IsValidLocaleID(uint32_t id) const { return IsValidLocaleId(id); }

bool TDataEngine::IsKnownLocaleName(std::string_view name) const {
  return std::any_of(locales_.begin(), locales_.end(),
                     [&](const auto& locale) { return CompareShortTextNoCase(locale->LocaleName, name) == 0; });
}

// Returns 0 for an unknown name, which is also the ANSI locale's id; IsKnownLocaleName tells the
// two cases apart.
uint32_t TDataEngine::FindLocaleByName(std::string_view name) const {
  for (const auto& locale : locales_)
    if (CompareShortTextNoCase(locale->LocaleName, name) == 0) return locale->LocaleId;
  return 0;
}

// From the collation itself, not from the loaded list: a caller that never loaded the
// locales must not get the identity order for a table whose keys the collation compares.
void TDataEngine::GetLocaleSortOrder(uint32_t id, TSortOrder& order) const { order = LocaleSortOrder(id); }

TLocaleFormats TDataEngine::GetLocaleFormats(uint32_t id) const {
  TLocaleFormats formats;  // locale 0's fixed values
  if (id == kAnsiLocaleId) return formats;
  const TSystemLocaleData system = ReadSystemLocaleData(id);
  formats.CurrencyString = system.Currency;
  // These settings arrive as text, so an empty or non-numeric answer turns into the default given
  // here.
  formats.CurrencyFormat = NumberOrDefault(system.CurrencyFormat, 0);
  formats.NegCurrFormat = NumberOrDefault(system.NegCurrFormat, 0);
  formats.ThousandSeparator = FirstCharOr(system.ThousandSeparator, ',');
  formats.DecimalSeparator = FirstCharOr(system.DecimalSeparator, '.');
  formats.CurrencyDecimals = NumberOrDefault(system.CurrencyDecimals, 2);
  formats.DateSeparator = FirstCharOr(system.DateSeparator, '/');
  formats.ShortDateFormat = system.ShortDate;
  formats.LongDateFormat = system.LongDate;
  formats.TimeSeparator = FirstCharOr(system.TimeSeparator, ':');
  formats.TimeAMString = system.AM;
  formats.TimePMString = system.PM;
  // Leading zeros with a 12-hour clock give "hh:mm AMPM" and "hh:mm:ss AMPM"; a 24-hour clock
  // without leading zeros gives "h:mm" and "h:mm:ss".
  const std::string hour = NumberOrDefault(system.LeadingZeroHours, 0) != 0 ? "hh" : "h";
  const std::string suffix = NumberOrDefault(system.TwentyFourHours, 0) != 0 ? "" : " AMPM";
  formats.ShortTimeFormat = hour + ":mm" + suffix;
  formats.LongTimeFormat = hour + ":mm:ss" + suffix;
  formats.ShortMonthNames = system.ShortMonthNames;
  formats.LongMonthNames = system.LongMonthNames;
  formats.ShortDayNames = system.ShortDayNames;
  formats.LongDayNames = system.LongDayNames;
  return formats;
}

// Returns a copy of the current settings, to be handed to RestoreFormatSettings once a temporary
// change is over.
TLocaleFormats TDataEngine::SaveFormatSettings() const { return GetFormatSettings(); }

void TDataEngine::RestoreFormatSettings(const TLocaleFormats& formats) { SetFormatSettings(formats); }

}  // namespace tavrix
