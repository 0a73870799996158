/*
 * Paints the tape model's lines in a scroll area whose vertical bar counts lines, not pixels: its
 * value is the index of the line at the top, and both painting and hit testing start from it. The
 * lines are read from the model at each paint and not kept in the view. The bar's range is worked
 * out from the line count, so whoever changes the model must call TapeChanged. Mouse input leaves
 * as signals.
 */
#include "calc/app/calc_tape_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "calc/app/font_fit.h"

namespace fennox {

TQzmCalcTapeView::TQzmCalcTapeView(const TQzmCalcTape* tape, QWidget* parent)
    : QAbstractScrollArea(parent), tape_(tape) {
  setFocusPolicy(Qt::NoFocus);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TQzmCalcTapeView::SetTapeFont(const QFont& font, const QColor& text_colour) {
  setFont(font);
  viewport()->setFont(font);
  text_colour_ = text_colour;
  UpdateScrollRange();
  viewport()->update();
}

void TQzmCalcTapeView::SetBackground(const QColor& colour) {
  background_ = colour;
  viewport()->update();
}

// At least 1, since callers divide by it and the paint loop steps by it.
int TQzmCalcTapeView::LineHeight() const { return std::max(QFontMetrics(font()).height(), 1); }

void TQzmCalcTapeView::UpdateScrollRange() {
  // Counts whole lines only: a 105 pixel viewport with 20 pixel lines holds 5, so 12 lines give a
  // range of 0 to 7.
  int visible = std::max(viewport()->height() / LineHeight(), 1);
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setRange(0, std::max(tape_->Count() - visible, 0));
}

void TQzmCalcTapeView::TapeChanged() {
  UpdateScrollRange();
  // Must follow the new range, because a scroll bar clamps its value to the range it has.
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  viewport()->update();
}

int TQzmCalcTapeView::LineAt(const QPoint& p) const {
  int index = verticalScrollBar()->value() + p.y() / LineHeight();
  return index >= 0 && index < tape_->Count() ? index : -1;
}

QFont TQzmCalcTapeView::LineFont(const QString& line) const {
  const int room = viewport()->width() - 2;
  return ShrunkToFit(font(), [&](const QFontMetrics& fm) { return fm.horizontalAdvance(line) <= room - 2; });
}

void TQzmCalcTapeView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  TapeChanged();
}

void TQzmCalcTapeView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), background_);
  const int line_height = LineHeight();
  const int first = verticalScrollBar()->value();
  const int width = tape_->Width();
  const int room = viewport()->width() - 2;
  for (int i = first, y = 0; i < tape_->Count() && y < viewport()->height(); ++i, y += line_height) {
    QString line = QString::fromStdString(tape_->Line(i));
    QString trimmed = line.trimmed();
    // A blank line still takes up its row, as the loop header advances y.
    if (trimmed.isEmpty()) continue;
    // Set again for each line, because a line past the paper count leaves the pen white.
    p.setPen(trimmed.startsWith('-') ? QColor(Qt::red) : text_colour_);
    if (line.size() < width) line += QString(width - line.size(), ' ');
    // A line longer than the tape is drawn smaller, and ends at the tape's right edge when
    // even that is too wide: its label stays in view.
    const QFont line_font = LineFont(line);
    const QFontMetrics lfm(line_font);
    p.setFont(line_font);
    const QString body = line.left(line.size() - 1);
    const QString last = line.right(1);
    // With a room of 198, a 190 pixel line starts at 2; a 230 pixel line starts at -32 and so ends
    // at 198.
    const int x = std::min(2, room - lfm.horizontalAdvance(line));
    const int x_last = x + lfm.horizontalAdvance(body);
    const int baseline = y + (line_height + lfm.ascent() - lfm.descent()) / 2;
    p.drawText(x, baseline, body);
    if (tape_->PastPaperCount(i)) {
      p.fillRect(QRect(x_last, y, lfm.horizontalAdvance(last), line_height), Qt::red);
      p.setPen(Qt::white);
    }
    p.drawText(x_last, baseline, last);
  }
}

void TQzmCalcTapeView::mousePressEvent(QMouseEvent* event) {
  emit Clicked();
  QAbstractScrollArea::mousePressEvent(event);
}

void TQzmCalcTapeView::mouseDoubleClickEvent(QMouseEvent* event) {
  int index = LineAt(event->position().toPoint());
  if (index >= 0) emit LineDoubleClicked(index);
}

}  // namespace fennox
