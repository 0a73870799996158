/*
 * Keeps one settings object for the whole process and hands out copies or single fields of it
 * under a reentrant lock. A settings scope takes the lock, saves a copy, installs other settings
 * and puts the saved ones back at its end. The two-digit year window stands apart, as an atomic
 * outside the lock.
 */
#include "engine/lib/format_settings.h"

#include <atomic>

namespace tavrix {

namespace {

std::recursive_mutex& FormatMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

TLocaleFormats& ProcessFormats() {
  static TLocaleFormats formats;
  return formats;
}

std::atomic<int> g_two_digit_year_window{50};

// Leaves 0 to 255: 256 becomes 0 and -1 becomes 255.
int32_t LowByte(int32_t value) { return value & 0xFF; }

}  // namespace

void EnterFormatLock() { FormatMutex().lock(); }
void LeaveFormatLock() { FormatMutex().unlock(); }

TLocaleFormats GetFormatSettings() {
  TFormatLockGuard lock;
  return ProcessFormats();
}

void SetFormatSettings(const TLocaleFormats& formats) {
  TFormatLockGuard lock;
  TLocaleFormats& target = ProcessFormats();
  target = formats;
  target.CurrencyFormat = LowByte(formats.CurrencyFormat);
  target.NegCurrFormat = LowByte(formats.NegCurrFormat);
  target.CurrencyDecimals = LowByte(formats.CurrencyDecimals);
}

char GetDecimalSeparator() {
  TFormatLockGuard lock;
  return ProcessFormats().DecimalSeparator;
}

char GetThousandSeparator() {
  TFormatLockGuard lock;
  return ProcessFormats().ThousandSeparator;
}

int32_t GetCurrencyDecimals() {
  TFormatLockGuard lock;
  return ProcessFormats().CurrencyDecimals;
}

int GetTwoDigitYearWindow() { return g_two_digit_year_window.load(); }
void SetTwoDigitYearWindow(int window) { g_two_digit_year_window.store(window); }

// lock_ is declared before saved_, so the lock is already held when the copy is taken.
TFormatSettingsScope::TFormatSettingsScope(const TLocaleFormats& formats) : saved_(GetFormatSettings()) {
  SetFormatSettings(formats);
}

// The body runs before lock_ is destroyed, so the settings are restored under the lock.
TFormatSettingsScope::~TFormatSettingsScope() { SetFormatSettings(saved_); }

}  // namespace tavrix
