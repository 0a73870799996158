/*
 * Converts between display colours and their stored numbers, and loads, saves and bounds the
 * window's settings. ReadIni takes values as they stand in the file, so Clamp has to run
 * afterwards, once the screen size is known, to bring sizes and decimals into range.
 */
#include "calc/core/fennox_settings.h"

#include <algorithm>
#include <exception>

#include "calc/core/calc_number_format.h"
#include "engine/lib/ini_file.h"

namespace fennox {

// The colours have blue in the high byte and red in the low one, so 0xFFFF00 is aqua and not
// yellow.
TCalcColor DisplayColourOfRenk(int32_t renk) {
  switch (renk) {
    case 1: return 0xFFFF00;
    case 2: return 0xFFFFFF;
    case 3: return 0xF0CAA6;
    default: return 0;
  }
}

int32_t RenkOfDisplayColour(TCalcColor colour) {
  switch (colour) {
    case 0xF0CAA6: return 3;
    case 0xFFFF00: return 1;
    case 0xFFFFFF: return 2;
    default: return 0;
  }
}

void TFennoxSettings::SetDefaults(int design_width, int design_height) {
  SeritGoster = 1;
  SeritBoyu = 80;
  Decimals = 2;
  Renk = 1;
  En = design_width;
  Boy = design_height;
}

bool TFennoxSettings::ReadIni(const std::string& path) {
  try {
    tavrix::TIniFile ini(path);
    if (!ini.Exists()) return false;
    // The current value is passed as the default, so a missing key changes nothing. An exception
    // further down leaves the fields read before it changed.
    Decimals = ini.ReadInteger(kIniSection, "DECIMALS", Decimals);
    SeritBoyu = ini.ReadInteger(kIniSection, "SERITBOYU", SeritBoyu);
    SeritGoster = ini.ReadInteger(kIniSection, "SERITGOSTER", SeritGoster);
    Renk = ini.ReadInteger(kIniSection, "RENK", Renk);
    En = ini.ReadInteger(kIniSection, "EN", En);
    Boy = ini.ReadInteger(kIniSection, "BOY", Boy);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TFennoxSettings::WriteIni(const std::string& path) const {
  try {
    tavrix::TIniFile ini(path);
    ini.WriteInteger(kIniSection, "DECIMALS", Decimals);
    ini.WriteInteger(kIniSection, "SERITBOYU", SeritBoyu);
    ini.WriteInteger(kIniSection, "SERITGOSTER", SeritGoster);
    ini.WriteInteger(kIniSection, "RENK", Renk);
    ini.WriteInteger(kIniSection, "EN", En);
    ini.WriteInteger(kIniSection, "BOY", Boy);
    ini.Save();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TFennoxSettings::Clamp(int screen_width, int screen_height) {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires: a screen 150 wide still gives 200.
  En = std::clamp(En, kMinWindowWidth, std::max(kMinWindowWidth, screen_width));
  Boy = std::clamp(Boy, kMinWindowHeight, std::max(kMinWindowHeight, screen_height));
  // Boy must be clamped first, since it is the upper bound here; its minimum of 250 keeps that
  // bound above 30.
  SeritBoyu = std::clamp(SeritBoyu, kMinTapeHeight, Boy);
  Decimals = std::clamp<int32_t>(Decimals, -kMaxCalcDecimals, kMaxCalcDecimals);
}

}  // namespace fennox
