// Pixel geometry of barcode painting: rotation about a centre, the symbol rectangle that
// fits a box at the control's angle, and the expansion of modules to pixel columns.
// Pure functions; no canvas.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/core/module_string.h"

namespace morvanix {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

// Left and top inside, right and bottom outside, as a canvas fills them.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

// Nearest integer, a half going to the even neighbour.
int32_t RoundHalfEven(double x);

// An angle as the control stores it: truncated to a multiple of 90, the sign kept, the
// remainder of a division by 360 (100 gives 90, 450 gives 90, -100 gives -90).
int32_t NormalizeAngle(int32_t angle);

// `point` turned by `angle` degrees about `centre`, counter-clockwise on screen.
TPoint RotatePoint(TPoint point, TPoint centre, int32_t angle);

// The four corners of `rect`, turned about `centre`, in drawing order.
std::vector<TPoint> RotatedRect(const TRect& rect, TPoint centre, int32_t angle);

// The centre of a box: ((left + right) div 2, (top + bottom) div 2).
TPoint BoxCentre(const TRect& box);

// The symbol's own rectangle, centred in `box`, that fills the box once turned by `angle`
// (a multiple of 90): the box itself at 0 and 180 degrees, width and height exchanged at
// 90 and 270; a dimension of odd size comes out one pixel smaller.
TRect SymbolRect(const TRect& box, int32_t angle);

// Modules expanded to exactly `width` pixel columns. With `wholePixels` every module gets
// width div count columns and the rest stays empty; when that is 0 the result is empty and
// `outOfBox` is set. Otherwise every module gets the floor or the ceiling of width / count.
// `marks` (1-based module positions, 0 = unset) become pixel positions.
std::string ExpandModules(std::string_view modules, int32_t width, bool wholePixels,
                          std::array<int32_t, 6>* marks, bool& outOfBox);

// `total` pixels shared out over `parts` like ExpandModules shares a width: the length
// of each part, floor or ceiling of total / parts.
std::vector<int32_t> ShareOut(int32_t total, int32_t parts);

// A bar pixel: "1", "2" or "M".
inline bool IsBarPixel(char c) { return c == '1' || c == '2' || c == 'M'; }

}  // namespace morvanix
