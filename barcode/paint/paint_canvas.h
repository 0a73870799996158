// What the barcode painter draws on: a screen, a picture, a printer page or a metafile
// writer. Coordinates are device pixels; texts are Windows-1254.
#pragma once

#include <string_view>
#include <vector>

#include "barcode/paint/barcode_settings.h"
#include "barcode/paint/paint_geometry.h"

namespace morvanix {

struct TTextSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

enum class TBrushStyle : uint8_t { Solid, DiagonalCross };

class TPaintCanvas {
 public:
  virtual ~TPaintCanvas() = default;

  // The printer's canvas: the error hatch is not drawn there.
  virtual bool IsPrinter() const { return false; }
  // Vertical pixels per inch, for font heights.
  virtual int32_t PixelsPerInch() const { return 96; }

  // Fills the polygon with `color` in `style`, without an outline.
  virtual void FillPolygon(const std::vector<TPoint>& points, TColor color, TBrushStyle style) = 0;
  virtual void DrawLine(TPoint from, TPoint to, const TPenSpec& pen) = 0;
  // The size `text` takes in `font` (unturned).
  virtual TTextSize TextExtent(std::string_view text, const TFontSpec& font) = 0;
  // `text` with its top-left corner at `at`, turned by `angle` degrees about that point,
  // on a transparent background.
  virtual void DrawText(TPoint at, std::string_view text, const TFontSpec& font, int32_t angle) = 0;
  // Fills `rect` with `background` and writes `text` word-wrapped and centred in it.
  virtual void DrawTextBox(const TRect& rect, std::string_view text, const TFontSpec& font, TColor background) = 0;
};

// A font's height in pixels as the painter uses it: size x pixels per inch / 72, rounded.
int32_t FontPixelHeight(const TFontSpec& font, int32_t pixelsPerInch);

}  // namespace morvanix
