/*
 * Carries out the barcode painter's drawing calls on a QPainter and converts its text and colours
 * on the way. Text arrives as Windows-1254 bytes and becomes a QString right before it is measured
 * or drawn. One helper builds the font from a spec and a resolution, so measuring without a
 * painter and drawing on a device ask for the same pixel height when their resolutions agree.
 */
#include "barcode/control/qt_paint_canvas.h"

#include <QFontMetrics>
#include <QPaintDevice>

#include "engine/os/win1254.h"

namespace morvanix {
namespace {

QFont FontAt(const TFontSpec& spec, int32_t pixelsPerInch) {
  QFont font(QString::fromStdString(spec.Name));
  // The size is set in pixels so that the given resolution decides it; QFont does not accept a
  // pixel size below 1.
  font.setPixelSize(std::max(1, FontPixelHeight(spec, pixelsPerInch)));
  font.setBold(spec.Bold);
  font.setItalic(spec.Italic);
  font.setUnderline(spec.Underline);
  font.setStrikeOut(spec.StrikeOut);
  return font;
}

}  // namespace

QString ToQString(std::string_view win1254) { return QString::fromStdString(tavrix::Win1254ToUtf8(win1254)); }

std::string FromQString(const QString& text) {
  std::string out;
  // Going through UTF-32 makes a character outside the basic plane one "?" instead of two for its
  // surrogates.
  for (char32_t c : text.toStdU32String()) {
    const auto byte = tavrix::UnicodeToWin1254(c);
    out += byte ? static_cast<char>(*byte) : '?';
  }
  return out;
}

// Red is in the high byte: 0xFF8000 gives 255, 128, 0.
QColor ToQColor(TColor color) { return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF); }

TTextSize MeasureText(std::string_view text, const TFontSpec& font, int32_t pixelsPerInch) {
  const QFontMetrics metrics(FontAt(font, pixelsPerInch));
  return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

TTextSize TMeasuringCanvas::TextExtent(std::string_view text, const TFontSpec& font) {
  return MeasureText(text, font, pixelsPerInch_);
}

TQtPaintCanvas::TQtPaintCanvas(QPainter& painter, bool printer) : painter_(painter), printer_(printer) {
  // Without antialiasing the bars keep hard edges instead of grey ones.
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

int32_t TQtPaintCanvas::PixelsPerInch() const {
  return painter_.device() ? painter_.device()->logicalDpiY() : 96;
}

QFont TQtPaintCanvas::MakeFont(const TFontSpec& font) const { return FontAt(font, PixelsPerInch()); }

void TQtPaintCanvas::FillPolygon(const std::vector<TPoint>& points, TColor color, TBrushStyle style) {
  QPolygon polygon;
  for (const TPoint& p : points) polygon << QPoint(p.X, p.Y);
  painter_.save();
  // An outline would make the filled bars wider.
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(QBrush(ToQColor(color), style == TBrushStyle::Solid ? Qt::SolidPattern : Qt::DiagCrossPattern));
  painter_.drawPolygon(polygon);
  painter_.restore();
}

void TQtPaintCanvas::DrawLine(TPoint from, TPoint to, const TPenSpec& pen) {
  // Indexed by the value of pen.Style, so the order here must follow that enum.
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                        Qt::DashDotDotLine, Qt::NoPen};
  painter_.save();
  painter_.setPen(QPen(ToQColor(pen.Color), pen.Width, styles[static_cast<int>(pen.Style)]));
  painter_.drawLine(from.X, from.Y, to.X, to.Y);
  painter_.restore();
}

TTextSize TQtPaintCanvas::TextExtent(std::string_view text, const TFontSpec& font) {
  const QFontMetrics metrics(MakeFont(font), painter_.device());
  return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

void TQtPaintCanvas::DrawText(TPoint at, std::string_view text, const TFontSpec& font, int32_t angle) {
  const QFont qfont = MakeFont(font);
  painter_.save();
  painter_.setFont(qfont);
  painter_.setPen(ToQColor(font.Color));
  painter_.translate(at.X, at.Y);
  // QPainter turns clockwise for positive angles, so the minus makes `angle` counter-clockwise: at
  // 90 the text runs upwards.
  painter_.rotate(-angle);
  // drawText places the baseline, so the ascent moves the text down until `at` is its top left
  // corner.
  painter_.drawText(0, QFontMetrics(qfont, painter_.device()).ascent(), ToQString(text));
  painter_.restore();
}

void TQtPaintCanvas::DrawTextBox(const TRect& rect, std::string_view text, const TFontSpec& font, TColor background) {
  const QRect r(rect.Left, rect.Top, rect.Width(), rect.Height());
  painter_.save();
  painter_.fillRect(r, ToQColor(background));
  painter_.setFont(MakeFont(font));
  painter_.setPen(ToQColor(font.Color));
  painter_.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, ToQString(text));
  painter_.restore();
}

}  // namespace morvanix
