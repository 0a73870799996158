/*
 * Stores what a painter draws in plain lists, in call order, and answers text measurements by
 * fixed arithmetic, so that tests get the same numbers on any machine.
 */
#include "barcode/paint/tests/recording_canvas.h"

namespace morvanix {

TTextSize FixedMeasure(std::string_view text, const TFontSpec& font) {
  // The product is formed before the division, so little is lost to truncation: "AB" at size 10 is
  // 2 * 10 * 6 / 10 = 12 wide and 40 / 3 = 13 high. The font name has no influence.
  return {static_cast<int32_t>(text.size()) * font.Size * 6 / 10, font.Size * 4 / 3};
}

void TRecordingCanvas::FillPolygon(const std::vector<TPoint>& points, TColor color, TBrushStyle style) {
  Fills.push_back({points, color, style});
}

void TRecordingCanvas::DrawLine(TPoint from, TPoint to, const TPenSpec&) { Lines.push_back({from, to}); }

TTextSize TRecordingCanvas::TextExtent(std::string_view text, const TFontSpec& font) { return FixedMeasure(text, font); }

void TRecordingCanvas::DrawText(TPoint at, std::string_view text, const TFontSpec& font, int32_t angle) {
  Texts.push_back({at, std::string(text), font.Size, angle});
}

void TRecordingCanvas::DrawTextBox(const TRect& rect, std::string_view text, const TFontSpec&, TColor background) {
  Boxes.push_back({rect, std::string(text), background});
}

std::vector<TRect> TRecordingCanvas::BarRects(TColor color) const {
  std::vector<TRect> rects;
  for (const Fill& f : Fills) {
    if (f.color != color || f.style != TBrushStyle::Solid || f.points.size() != 4) continue;
    // The size check above guarantees a first point to start from. Taking minima and maxima makes
    // the order of the corners irrelevant, so turned bars work too.
    TRect r{f.points[0].X, f.points[0].Y, f.points[0].X, f.points[0].Y};
    for (const TPoint& p : f.points) {
      r = {std::min(r.Left, p.X), std::min(r.Top, p.Y), std::max(r.Right, p.X), std::max(r.Bottom, p.Y)};
    }
    rects.push_back(r);
  }
  return rects;
}

}  // namespace morvanix
