/*
 * Carries the barcode's font, text colour and bar colour between the control, a plain record and
 * an ini file. The record is the middle step, with the font name in UTF-8 where the control takes
 * Windows-1254. Reading overlays only the values found, so the record is best filled from the
 * control first, and the control changes only when the record is applied.
 */
#include "barcode/app/font_settings.h"

#include <exception>
#include <filesystem>
#include <limits>

#include "barcode/control/barcode_control.h"
#include "engine/lib/ini_file.h"
#include "engine/lib/settings_location.h"
#include "engine/os/win1254.h"

namespace morvanix {
namespace {

// The values of the key itself live in this section of its file.
constexpr const char* kSection = "BARKOD";
// Passed to ReadInteger as the default, so getting it back means there was no usable value and the
// field stays as it was.
constexpr int32_t kMissing = std::numeric_limits<int32_t>::min();

}  // namespace

TFontAyarRec FontRecFromControl(const TEan& control) {
  const TBarcodeSettings& s = control.Settings();
  TFontAyarRec rec;
  rec.Name = tavrix::Win1254ToUtf8(s.Font.Name);
  rec.Size = s.Font.Size;
  rec.Color = static_cast<int32_t>(s.Font.Color);
  rec.Style = (s.Font.Bold ? 1 : 0) + (s.Font.Italic ? 2 : 0);
  rec.LineColor = static_cast<int32_t>(s.LinesColor);
  return rec;
}

void ApplyFontRec(const TFontAyarRec& rec, TEan& control) {
  control.ChangeSettings([&](TBarcodeSettings& s) {
    s.Font.Name = tavrix::Utf8ToWin1254(rec.Name);
    // Only the low 24 bits are kept, so a stored -1 becomes 0xFFFFFF.
    s.Font.Color = static_cast<TColor>(rec.Color) & 0xFFFFFF;
    // A size of zero or less keeps the control's own size.
    if (rec.Size > 0) s.Font.Size = rec.Size;
    s.LinesColor = static_cast<TColor>(rec.LineColor) & 0xFFFFFF;
    if (rec.Style >= 0 && rec.Style <= 3) {
      s.Font.Bold = rec.Style & 1;
      s.Font.Italic = rec.Style & 2;
    }
  });
}

std::string FontSettingsPath() { return tavrix::RegistryIniPath(kFontKey); }

void ReadFontSettings(TFontAyarRec& rec, const std::string& path) {
  try {
    const tavrix::TIniFile ini(path);
    if (!ini.Exists()) return;
    // The default marks an absent FONT value, so the name already in the record survives when
    // nothing is stored.
    const std::string name = ini.ReadString(kSection, "FONT", "\x01");
    if (name != "\x01") rec.Name = name;
    auto read = [&](const char* key, int32_t& field) {
      const int32_t value = ini.ReadInteger(kSection, key, kMissing);
      if (value != kMissing) field = value;
    };
    read("SIZE", rec.Size);
    read("STYLE", rec.Style);
    read("FCOLOR", rec.Color);
    read("LCOLOR", rec.LineColor);
  } catch (const std::exception&) {
    // An unreadable file keeps the current settings.
  }
}

bool WriteFontSettings(const TFontAyarRec& rec, const std::string& path) {
  // An exception from opening, filling or saving the file becomes the false result.
  try {
    std::error_code ignored;  // a folder that cannot be made fails the save below
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    tavrix::TIniFile ini(path);
    ini.WriteString(kSection, "FONT", rec.Name);
    ini.WriteInteger(kSection, "SIZE", rec.Size);
    ini.WriteInteger(kSection, "STYLE", rec.Style);
    ini.WriteInteger(kSection, "FCOLOR", rec.Color);
    ini.WriteInteger(kSection, "LCOLOR", rec.LineColor);
    ini.Save();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace morvanix
