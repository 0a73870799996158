// Fitting a text into a room by making its font smaller, half a point at a time.
#pragma once

#include <QFont>
#include <QFontMetrics>

namespace fennox {

inline constexpr qreal kSmallestPointSize = 5;

// `font` made smaller until `fits` answers true for it or the smallest size is reached.
template <typename Fits>
QFont ShrunkToFit(QFont font, Fits fits) {
  while (!fits(QFontMetrics(font)) && font.pointSizeF() - 0.5 >= kSmallestPointSize)
    font.setPointSizeF(font.pointSizeF() - 0.5);
  return font;
}

}  // namespace fennox
