// A canvas that keeps every call, with text measured as 0.6 x size per character and
// 4/3 x size high.
#pragma once

#include <string>
#include <vector>

#include "barcode/paint/paint_canvas.h"

namespace morvanix {

TTextSize FixedMeasure(std::string_view text, const TFontSpec& font);

class TRecordingCanvas : public TPaintCanvas {
 public:
  struct Fill {
    std::vector<TPoint> points;
    TColor color;
    TBrushStyle style;
  };
  struct Text {
    TPoint at;
    std::string text;
    int32_t size;
    int32_t angle;
  };
  struct Line {
    TPoint from, to;
  };
  struct Box {
    TRect rect;
    std::string text;
    TColor background;
  };

  bool Printer = false;
  std::vector<Fill> Fills;
  std::vector<Text> Texts;
  std::vector<Line> Lines;
  std::vector<Box> Boxes;

  bool IsPrinter() const override { return Printer; }
  void FillPolygon(const std::vector<TPoint>& points, TColor color, TBrushStyle style) override;
  void DrawLine(TPoint from, TPoint to, const TPenSpec& pen) override;
  TTextSize TextExtent(std::string_view text, const TFontSpec& font) override;
  void DrawText(TPoint at, std::string_view text, const TFontSpec& font, int32_t angle) override;
  void DrawTextBox(const TRect& rect, std::string_view text, const TFontSpec& font, TColor background) override;

  // Axis-parallel bounds of every solid four-cornered fill in `color`.
  std::vector<TRect> BarRects(TColor color) const;
};

}  // namespace morvanix
