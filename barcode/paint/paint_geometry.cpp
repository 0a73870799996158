/*
 * Does the pixel arithmetic of a drawing: turns points and rectangles, fits a symbol's rectangle
 * to its box, and spreads modules or lengths over pixels. SymbolRect gives an unturned rectangle
 * that fills the box once RotatedRect has turned it about the box's centre. No function keeps
 * state between calls.
 */
#include "barcode/paint/paint_geometry.h"

#include <cmath>
#include <numbers>

namespace morvanix {

int32_t RoundHalfEven(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Cuts toward zero and keeps the sign: 100 gives 90 and -450 gives -90.
int32_t NormalizeAngle(int32_t angle) { return (angle / 90) * 90 % 360; }

// With y growing downward a positive angle turns counterclockwise on the screen: at 90, ten to the
// right becomes ten up. Rounding also removes the tiny remainder cos leaves at 90 degrees.
TPoint RotatePoint(TPoint point, TPoint centre, int32_t angle) {
  const double a = angle * 2 * std::numbers::pi / 360;
  const double dx = point.X - centre.X;
  const double dy = point.Y - centre.Y;
  return {centre.X + RoundHalfEven(std::cos(a) * dx + std::sin(a) * dy),
          centre.Y + RoundHalfEven(std::sin(a) * -dx + std::cos(a) * dy)};
}

std::vector<TPoint> RotatedRect(const TRect& rect, TPoint centre, int32_t angle) {
  return {RotatePoint({rect.Left, rect.Top}, centre, angle), RotatePoint({rect.Right, rect.Top}, centre, angle),
          RotatePoint({rect.Right, rect.Bottom}, centre, angle), RotatePoint({rect.Left, rect.Bottom}, centre, angle)};
}

TPoint BoxCentre(const TRect& box) { return {(box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2}; }

TRect SymbolRect(const TRect& box, int32_t angle) {
  const TPoint c = BoxCentre(box);
  const bool upright = NormalizeAngle(angle) % 180 != 0;
  // The general fit, u = (W - tH) / (1 - t^2), v = tu, reduces to these at multiples of 90.
  const int32_t w = upright ? box.Height() : box.Width();
  const int32_t h = upright ? box.Width() : box.Height();
  // A box 0, 0, 100, 40 at 90 degrees gives 30, -30, 70, 70.
  return {c.X - w / 2, c.Y - h / 2, c.X + w / 2, c.Y + h / 2};
}

std::string ExpandModules(std::string_view modules, int32_t width, bool wholePixels,
                          std::array<int32_t, 6>* marks, bool& outOfBox) {
  outOfBox = false;
  const int32_t count = static_cast<int32_t>(modules.size());
  std::string pixels;
  if (count == 0 || width <= 0) {
    outOfBox = wholePixels;
    return pixels;
  }
  if (wholePixels) {
    const int32_t k = width / count;
    if (k == 0) {
      outOfBox = true;
      return pixels;
    }
    pixels.reserve(static_cast<size_t>(k) * count);
    for (char m : modules) pixels.append(static_cast<size_t>(k), m);
    if (marks) {
      for (int32_t& mark : *marks) mark *= k;
    }
    return pixels;
  }
  pixels.reserve(static_cast<size_t>(width));
  // Matching against a copy keeps a mark already turned into pixels from being taken for a later
  // module's number.
  std::array<int32_t, 6> original{};
  if (marks) original = *marks;
  int64_t accumulator = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (marks) {
      for (size_t m = 0; m < original.size(); ++m) {
        if (original[m] == i + 1) (*marks)[m] = static_cast<int32_t>(pixels.size());
      }
    }
    // Spreads the remainder evenly: 3 modules on 7 pixels get 3, 2 and 2, the accumulator ending
    // at 2, 1 and 0. With fewer pixels than modules, some get none.
    accumulator -= width;
    while (accumulator < 0) {
      pixels += modules[static_cast<size_t>(i)];
      accumulator += count;
    }
  }
  if (marks) {
    for (size_t m = 0; m < original.size(); ++m) {
      if (original[m] == count + 1) (*marks)[m] = width;
    }
  }
  return pixels;
}

// Shares as ExpandModules does, so 7 in 3 parts gives 3, 2, 2; a total of 0 gives zeros.
std::vector<int32_t> ShareOut(int32_t total, int32_t parts) {
  std::vector<int32_t> lengths;
  if (parts <= 0) return lengths;
  lengths.reserve(static_cast<size_t>(parts));
  int64_t accumulator = 0;
  for (int32_t i = 0; i < parts; ++i) {
    int32_t length = 0;
    accumulator -= total;
    while (accumulator < 0) {
      ++length;
      accumulator += parts;
    }
    lengths.push_back(length);
  }
  return lengths;
}

}  // namespace morvanix
