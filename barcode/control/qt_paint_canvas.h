// The painter's canvas over a QPainter: screen, picture, printer page or PDF.
#pragma once

#include <QPainter>

#include "barcode/paint/paint_canvas.h"

namespace morvanix {

class TQtPaintCanvas : public TPaintCanvas {
 public:
  // `painter` must stay active while this canvas is used.
  explicit TQtPaintCanvas(QPainter& painter, bool printer = false);

  bool IsPrinter() const override { return printer_; }
  int32_t PixelsPerInch() const override;
  void FillPolygon(const std::vector<TPoint>& points, TColor color, TBrushStyle style) override;
  void DrawLine(TPoint from, TPoint to, const TPenSpec& pen) override;
  TTextSize TextExtent(std::string_view text, const TFontSpec& font) override;
  void DrawText(TPoint at, std::string_view text, const TFontSpec& font, int32_t angle) override;
  void DrawTextBox(const TRect& rect, std::string_view text, const TFontSpec& font, TColor background) override;

 private:
  QFont MakeFont(const TFontSpec& font) const;
  QPainter& painter_;
  bool printer_;
};

// A printer's canvas that draws nothing: what a drawing would report at a resolution,
// with texts measured as a device of that resolution measures them.
class TMeasuringCanvas : public TPaintCanvas {
 public:
  explicit TMeasuringCanvas(int32_t pixelsPerInch) : pixelsPerInch_(pixelsPerInch) {}
  bool IsPrinter() const override { return true; }
  int32_t PixelsPerInch() const override { return pixelsPerInch_; }
  void FillPolygon(const std::vector<TPoint>&, TColor, TBrushStyle) override {}
  void DrawLine(TPoint, TPoint, const TPenSpec&) override {}
  TTextSize TextExtent(std::string_view text, const TFontSpec& font) override;
  void DrawText(TPoint, std::string_view, const TFontSpec&, int32_t) override {}
  void DrawTextBox(const TRect&, std::string_view, const TFontSpec&, TColor) override {}

 private:
  int32_t pixelsPerInch_;
};

// Windows-1254 text as a QString, and back (characters the code page lacks become "?").
QString ToQString(std::string_view win1254);
std::string FromQString(const QString& text);
QColor ToQColor(TColor color);

// Text measured for `font` at `pixelsPerInch`, without a painter (metafile writers).
TTextSize MeasureText(std::string_view text, const TFontSpec& font, int32_t pixelsPerInch);

}  // namespace morvanix
