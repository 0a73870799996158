/*
 * Holds the colour tables of the fixed schemes and copies one whole when it is chosen.
 */
#include "calc/core/calc_colors.h"

namespace fennox {
namespace {

// Rows follow TQzmCalcColorScheme from cscalcWindows on, columns follow TQzmCalcColorIndex;
// reordering either enum means reordering this table.
constexpr std::array<TCalcColor, kCalcColorCount> kSchemes[] = {
    // cscalcWindows
    {0x808080, clWindow, clWindowText, 0x000080, 0x800000, 0x0000FF, 0xFF0000, 0x0000FF},
    // cscalcDark
    {0x808080, 0x000000, 0xFFFF00, 0x000000, 0x808000, 0x800000, 0x000080, 0xFF0000},
    // cscalcOcean
    {0x808080, 0xFFFF00, 0x000000, 0x800080, 0x800000, 0x800000, 0xFFFF00, 0xFF0000},
    // cscalcPlain
    {0x808080, 0xFFFFFF, 0x800000, 0x000000, 0x800000, 0x800000, 0xFF0000, 0xFF0000},
};

}  // namespace

void TQzmCalcColors::SetColor(TQzmCalcColorIndex index, TCalcColor color) {
  colors_[index] = color;
  scheme_ = cscalcCustom;
}

void TQzmCalcColors::SetColorScheme(TQzmCalcColorScheme scheme) {
  scheme_ = scheme;
  // cscalcCustom has no row and keeps the current colours.
  if (scheme != cscalcCustom) colors_ = kSchemes[scheme - cscalcWindows];
}

}  // namespace fennox
