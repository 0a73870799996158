// The calculator's eight colours and its colour schemes. Colours are platform colour
// values in blue-green-red order (0x00BBGGRR); clWindow and clWindowText stand for the
// system colours of those names and are resolved by the view.
#pragma once

#include <array>
#include <cstdint>

namespace fennox {

using TCalcColor = uint32_t;
constexpr TCalcColor clWindow = 0x80000005;
constexpr TCalcColor clWindowText = 0x80000008;

enum TQzmCalcColorScheme : uint8_t {
  cscalcCustom, cscalcWindows, cscalcDark, cscalcOcean, cscalcPlain
};

enum TQzmCalcColorIndex : uint8_t {
  ccDisabledMemoryButtons, ccDisplay, ccDisplayTextColor, ccEditButtons, ccFunctionButtons,
  ccMemoryButtons, ccNumberButtons, ccOperatorButtons
};
constexpr int kCalcColorCount = 8;

class TQzmCalcColors {
 public:
  TQzmCalcColors() { SetColorScheme(cscalcWindows); }

  TCalcColor Color(TQzmCalcColorIndex index) const { return colors_[index]; }
  // Setting one colour makes the scheme custom.
  void SetColor(TQzmCalcColorIndex index, TCalcColor color);
  TQzmCalcColorScheme ColorScheme() const { return scheme_; }
  // Any scheme but cscalcCustom copies its eight colours.
  void SetColorScheme(TQzmCalcColorScheme scheme);

 private:
  std::array<TCalcColor, kCalcColorCount> colors_{};
  TQzmCalcColorScheme scheme_ = cscalcCustom;
};

}  // namespace fennox
