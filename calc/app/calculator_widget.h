// The calculator control: display line, keypad, optional paper tape above the display,
// colour sets, and keyboard, mouse and clipboard input. Every press goes through the
// calculator logic (calc/core/calc_processor.h); this class shows its results.
#pragma once

#include <QFont>
#include <QWidget>

#include "calc/core/calc_colors.h"
#include "calc/core/calc_layout.h"
#include "calc/core/calc_processor.h"

class QLabel;

namespace fennox {

class TQzmCalcTapeView;

class TQzmCalculator : public QWidget, private TCalculatorView {
  Q_OBJECT

 public:
  explicit TQzmCalculator(QWidget* parent = nullptr);
  ~TQzmCalculator() override;

  TQzmCustomCalculator& Logic() { return logic_; }
  const TQzmCustomCalculator& Logic() const { return logic_; }

  int32_t Decimals() const { return logic_.Decimals(); }
  void SetDecimals(int32_t decimals);
  int32_t MaxPaperCount() const { return logic_.Tape().MaxPaperCount; }
  void SetMaxPaperCount(int32_t count);
  int TapeHeight() const { return tape_height_; }
  void SetTapeHeight(int height);
  const QFont& TapeFont() const { return tape_font_; }
  void SetTapeFont(const QFont& font, const QColor& colour);
  char TapeSeparatorChar() const { return logic_.TapeSeparatorChar; }
  void SetTapeSeparatorChar(char c) { logic_.TapeSeparatorChar = c; }
  TQzmCalculatorOptions Options() const { return logic_.Options(); }
  void SetOptions(TQzmCalculatorOptions options);
  bool HasOption(TQzmCalculatorOption o) const { return logic_.HasOption(o); }

  TCalcColor Color(TQzmCalcColorIndex index) const { return colors_.Color(index); }
  void SetColor(TQzmCalcColorIndex index, TCalcColor colour);
  TQzmCalcColorScheme ColorScheme() const { return colors_.ColorScheme(); }
  void SetColorScheme(TQzmCalcColorScheme scheme);
  // A platform colour value as a Qt colour (system colours from the palette).
  QColor ToQColor(TCalcColor colour) const;

  void PressButton(TQzmCalculatorButton button) { logic_.PressButton(button); }
  void SetDisplayValue(TCalcValue x) { logic_.SetDisplayValue(x); }
  TCalcValue DisplayValue() const { return logic_.DisplayValue(); }
  // The display line as shown, and the text being fed as key presses.
  QString Text() const;
  void SetText(const QString& text);

  // Geometry of the parts, for the window and for tests.
  const TCalcLayout& Layout() const { return layout_; }
  TQzmCalcTapeView* TapeView() const { return tape_view_; }
  QLabel* DisplayLabel() const { return display_; }
  int TapeWidthChars() const { return logic_.Tape().Width(); }
  TQzmCalculatorButton DrawnPressedButton() const { return pressed_; }
  // The control's font, made smaller where a button's caption would not fit its face.
  QFont CaptionFont(TQzmCalculatorButton button) const;

 signals:
  void OnButtonPressed(int button);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // TCalculatorView
  void DisplayChanged() override;
  void TapeChanged() override;
  void MemoryButtonsChanged() override;
  void Beep() override;
  void ButtonFeedback(TQzmCalculatorButton button, bool down) override;
  void ButtonPressed(TQzmCalculatorButton button) override;
  void FocusCalculator() override;
  void SetClipboardText(const std::string& text) override;
  std::string ClipboardText() override;

  void Relayout();
  // Shows the display line in the display font, smaller when the line is too long for
  // it, and right-aligned (its end in view) when even the smallest size is too wide.
  void FitDisplayText();
  void ApplyColours();
  QColor GroupColour(TQzmCalculatorButton button) const;
  bool MemoryButtonDisabled(TQzmCalculatorButton button) const;

  TQzmCustomCalculator logic_;
  TQzmCalcColors colors_;
  TCalcLayout layout_;
  TQzmCalcTapeView* tape_view_ = nullptr;
  QLabel* display_ = nullptr;
  QFont tape_font_;
  QFont display_font_;
  QColor tape_text_colour_{Qt::black};
  QColor display_text_colour_{Qt::black};
  int tape_height_ = 0;
  int last_top_ = 0;
  TQzmCalculatorButton pressed_ = cbNone;      // held by the mouse
  TQzmCalculatorButton key_pressed_ = cbNone;  // flashed by a key
  int key_flash_serial_ = 0;
};

}  // namespace fennox
