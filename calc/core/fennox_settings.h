// The six settings of the Fennox window, kept in section AYAR of Fennox.ini, and the
// display colours behind the "RENK" numbers.
#pragma once

#include <cstdint>
#include <string>

#include "calc/core/calc_colors.h"

namespace fennox {

constexpr int kDesignClientWidth = 294;
constexpr int kDesignClientHeight = 325;
constexpr const char* kIniFileName = "Fennox.ini";
constexpr const char* kTapeFileName = "Serit.txt";
constexpr const char* kIniSection = "AYAR";
constexpr int kMinWindowWidth = 200;
constexpr int kMinWindowHeight = 250;
constexpr int kMinTapeHeight = 30;

// "RENK" 1 aqua, 2 white, 3 sky blue; 0 for any other number.
TCalcColor DisplayColourOfRenk(int32_t renk);
// The "RENK" number of a display colour, 0 when it is none of the three.
int32_t RenkOfDisplayColour(TCalcColor colour);

struct TFennoxSettings {
  int32_t Decimals = 2;      // "DECIMALS"
  int32_t SeritBoyu = 80;    // "SERITBOYU": tape height in pixels
  int32_t SeritGoster = 1;   // "SERITGOSTER": tape shown
  int32_t Renk = 1;          // "RENK": display colour
  int32_t En = kDesignClientWidth;    // "EN": window width
  int32_t Boy = kDesignClientHeight;  // "BOY": window height

  void SetDefaults(int design_width, int design_height);
  // Reads the keys that are present and readable when the file exists; the others keep
  // their values. Answers whether the file existed.
  bool ReadIni(const std::string& path);
  // Answers false when the file could not be written.
  bool WriteIni(const std::string& path) const;
  // Brings the window size within the minimum and the screen's free area, the tape height
  // within 30 pixels and the window's height, and the decimals within the 15 a number can
  // show (fixed-point entry below 0 likewise).
  void Clamp(int screen_width, int screen_height);
};

}  // namespace fennox
