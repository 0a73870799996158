// The process-wide number and date format settings, and the lock that guards them.
//
// Conversions "in the locale's form" (decimal separator of float and currency texts, short date
// and time formats) read these settings. They start with the engine's own fixed values (those
// of locale 0: '.' decimals, "yyyy-mm-dd" dates). Whoever changes them for a conversion holds
// the format lock for the whole conversion and restores them before leaving it; the lock is
// reentrant, so readers on the same thread go on working inside it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace tavrix {

// The number and date format settings of one locale, fields in their stored order.
// Texts are Windows-1254 bytes.
struct TLocaleFormats {
  std::string CurrencyString;
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, mmmm dd, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};  // Sunday first
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

  bool operator==(const TLocaleFormats&) const = default;
};

// The lock around the process-wide settings.
void EnterFormatLock();
void LeaveFormatLock();

class TFormatLockGuard {
 public:
  TFormatLockGuard() { EnterFormatLock(); }
  ~TFormatLockGuard() { LeaveFormatLock(); }
  TFormatLockGuard(const TFormatLockGuard&) = delete;
  TFormatLockGuard& operator=(const TFormatLockGuard&) = delete;
};

// A copy of the process-wide settings.
TLocaleFormats GetFormatSettings();
// Replaces the process-wide settings. Only the low byte of CurrencyFormat, NegCurrFormat and
// CurrencyDecimals is kept, the process-wide fields being bytes.
void SetFormatSettings(const TLocaleFormats& formats);

// Single fields, for the conversions that need no more.
char GetDecimalSeparator();
char GetThousandSeparator();
int32_t GetCurrencyDecimals();

// Two-digit years are widened into the hundred years that end `window` years after the
// year `window` years before now (0: the current century). Default 50.
int GetTwoDigitYearWindow();
void SetTwoDigitYearWindow(int window);

// Holds the format lock and installs `formats` for as long as it lives; the settings that were
// in place come back, and the lock is left, when it is destroyed (also by an exception).
class TFormatSettingsScope {
 public:
  explicit TFormatSettingsScope(const TLocaleFormats& formats);
  ~TFormatSettingsScope();
  TFormatSettingsScope(const TFormatSettingsScope&) = delete;
  TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

 private:
  TFormatLockGuard lock_;
  TLocaleFormats saved_;
};

}  // namespace tavrix
