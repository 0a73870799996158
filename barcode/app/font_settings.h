// The barcode's font and colours: a program-wide record, filled from the barcode control at
// start and from the user's settings (key Software\KELVORA\BARKOD, values FONT, SIZE, STYLE,
// FCOLOR, LCOLOR), and applied back to the control.
#pragma once

#include <cstdint>
#include <string>

#include "barcode/paint/barcode_settings.h"

namespace morvanix {

class TEan;

inline constexpr const char* kFontKey = "Software\\KELVORA\\BARKOD";

struct TFontAyarRec {
  std::string Name;       // UTF-8
  int32_t Style = 0;      // 0 plain, 1 bold, 2 italic, 3 bold and italic
  int32_t Size = 0;       // points
  int32_t Color = 0;      // text colour, 0xRRGGBB
  int32_t LineColor = 0;  // bar colour
  bool operator==(const TFontAyarRec&) const = default;
};

// The control's current font and bar colour.
TFontAyarRec FontRecFromControl(const TEan& control);
// Name, colour, size and bar colour; the style only for 0 to 3.
void ApplyFontRec(const TFontAyarRec& rec, TEan& control);

// The settings file of the key (the user's configuration folder).
std::string FontSettingsPath();
// Reads the values present over `rec`; a missing file or value, or one of the wrong type,
// keeps the field. Never fails.
void ReadFontSettings(TFontAyarRec& rec, const std::string& path = FontSettingsPath());
// False when the file could not be written.
bool WriteFontSettings(const TFontAyarRec& rec, const std::string& path = FontSettingsPath());

}  // namespace morvanix
