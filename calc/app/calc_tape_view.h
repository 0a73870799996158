// The paper tape on screen: an owner-drawn, scrolling list of the tape model's lines.
// The model belongs to the calculator; it must outlive this view.
#pragma once

#include <QAbstractScrollArea>

#include "calc/core/calc_tape.h"

namespace fennox {

class TQzmCalcTapeView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  TQzmCalcTapeView(const TQzmCalcTape* tape, QWidget* parent);

  void SetTapeFont(const QFont& font, const QColor& text_colour);
  void SetBackground(const QColor& colour);
  // Lines changed: repaint and show the newest line at the bottom.
  void TapeChanged();
  int LineHeight() const;
  // The line under a point of the viewport, -1 when none.
  int LineAt(const QPoint& viewport_point) const;
  // The font a tape line is drawn in: the tape's font, made smaller for a line wider than
  // the tape.
  QFont LineFont(const QString& line) const;

 signals:
  void Clicked();
  void LineDoubleClicked(int line_index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void UpdateScrollRange();

  const TQzmCalcTape* tape_;
  QColor background_{Qt::white};
  QColor text_colour_{Qt::black};
};

}  // namespace fennox
