// The program's number and date formats. They live in one place, the process-wide format
// settings of the engine library (engine/lib/format_settings.h), which every formatting routine
// of the program reads; the C and Qt locales are never asked.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/lib/format_settings.h"

namespace pirlev {

// The formats for the two per-computer choices: `para_bicimi` 0 "." thousands and "," decimals,
// 1 the reverse; `tarih_ayiraci` 0 "dd.mm.yyyy", 1 "dd/mm/yyyy"; other values keep the fixed
// values (',' thousands, '.' decimals, '.' dates). Month and day names are Turkish.
tavrix::TLocaleFormats LocaleFormatsFor(int32_t para_bicimi, int32_t tarih_ayiraci);

// Installs the formats of the settings (ParaBicimi, TarihAyiraci) and the two-digit-year
// window 80, then tells the listener (the grids' format controller); its failure is ignored.
void ApplyLocaleFormats();
void SetLocaleFormatsListener(std::function<void()> listener);

inline constexpr int kTwoDigitYearWindow = 80;

}  // namespace pirlev
