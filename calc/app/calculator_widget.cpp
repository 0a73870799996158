/*
 * Turns mouse and key input into calls on logic_ and shows what comes back through the
 * TCalculatorView callbacks. The keypad has no child widgets: its buttons are rectangles in
 * layout_, which painting, hit testing and caption fitting all read. Only the display label and
 * the tape view are children. Relayout fills layout_ from the size, options and fonts, so a change
 * to one of these must be followed by it, while a change of colour needs just ApplyColours.
 */
#include "calc/app/calculator_widget.h"

#include <QApplication>
#include <QResizeEvent>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include "calc/app/calc_tape_view.h"
#include "calc/app/font_fit.h"

namespace fennox {
namespace {

// The system's decimal separator when it is one plain character, else ".".
std::string SystemDecimalSeparator() {
  QString point = QLocale::system().decimalPoint();
  // A separator outside ASCII, such as U+066B, fails the 0x80 test and gives ".".
  if (point.size() == 1 && point[0].unicode() < 0x80 && !point[0].isDigit())
    return point.toStdString();
  return ".";
}

// Counted from the release feedback, not from the press.
constexpr int kKeyFlashMs = 90;

}  // namespace

TQzmCalculator::TQzmCalculator(QWidget* parent) : QWidget(parent), logic_(this) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt then leaves the background uncleared, which is right only as long as paintEvent fills the
  // whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QFont base("MS Sans Serif", 8);
  base.setStyleHint(QFont::SansSerif);
  setFont(base);
  resize(200, 140);

  logic_.SetDecimalSeparator(SystemDecimalSeparator());
  logic_.SetOptions(OptionBit(coShowItemCount) | OptionBit(coShowMemoryButtons));
  // Taken from the size set above: 140 / 3 gives 46 pixels.
  tape_height_ = height() / 3;

  tape_font_ = QFont("Courier New", 10);
  tape_font_.setStyleHint(QFont::TypeWriter);
  tape_font_.setFixedPitch(true);

  display_ = new QLabel(this);
  display_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  display_->setLineWidth(1);
  display_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  display_->setAutoFillBackground(true);
  display_font_ = tape_font_;
  display_->setFont(display_font_);
  display_->setText("0 ");

  tape_view_ = new TQzmCalcTapeView(&logic_.Tape(), this);
  tape_view_->SetTapeFont(tape_font_, tape_text_colour_);
  tape_view_->setVisible(false);
  // The tape view refuses keyboard focus, so a click on it hands the focus to the calculator and
  // typing goes on working.
  connect(tape_view_, &TQzmCalcTapeView::Clicked, this, [this] { setFocus(); });
  connect(tape_view_, &TQzmCalcTapeView::LineDoubleClicked, this,
          [this](int index) { logic_.TapeDoubleClick(index); });

  ApplyColours();
  // The window exists: lay out and clear.
  Relayout();
  logic_.CreateWindow();
}

TQzmCalculator::~TQzmCalculator() = default;

void TQzmCalculator::SetDecimals(int32_t decimals) {
  logic_.SetDecimals(decimals);
  Relayout();
}

void TQzmCalculator::SetMaxPaperCount(int32_t count) {
  logic_.Tape().MaxPaperCount = count;
  Relayout();
}

void TQzmCalculator::SetTapeHeight(int height) {
  tape_height_ = height;
  Relayout();
}

// While the tape is hidden, the new font and colour reach the tape view only and the display keeps
// its own. While it is shown, the display font changes too, and with it the display height and the
// tape's width in characters, which Relayout works out again.
void TQzmCalculator::SetTapeFont(const QFont& font, const QColor& colour) {
  tape_font_ = font;
  tape_text_colour_ = colour;
  tape_view_->SetTapeFont(font, colour);
  if (HasOption(coShowTape)) {
    // The display line takes over the whole font, colour included.
    display_font_ = font;
    display_->setFont(font);
    display_text_colour_ = colour;
    ApplyColours();
  }
  Relayout();
}

void TQzmCalculator::SetOptions(TQzmCalculatorOptions options) {
  logic_.SetOptions(options);
  Relayout();
}

void TQzmCalculator::SetColor(TQzmCalcColorIndex index, TCalcColor colour) {
  colors_.SetColor(index, colour);
  // The display's text colour is held apart from the colour set because SetTapeFont can replace it
  // alone. ApplyColours reads this copy, so a new value in the set has to be copied here.
  if (index == ccDisplayTextColor) display_text_colour_ = ToQColor(colour);
  ApplyColours();
}

void TQzmCalculator::SetColorScheme(TQzmCalcColorScheme scheme) {
  colors_.SetColorScheme(scheme);
  display_text_colour_ = ToQColor(colors_.Color(ccDisplayTextColor));
  ApplyColours();
}

QColor TQzmCalculator::ToQColor(TCalcColor c) const {
  if (c == clWindow) return palette().color(QPalette::Base);
  if (c == clWindowText) return palette().color(QPalette::Text);
  // Red is in the lowest byte: 0xFF8000 becomes red 0, green 128, blue 255. The system colours are
  // matched first, so they never reach this split.
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

void TQzmCalculator::ApplyColours() {
  QPalette pal = display_->palette();
  pal.setColor(QPalette::Window, ToQColor(colors_.Color(ccDisplay)));
  pal.setColor(QPalette::WindowText, display_text_colour_);
  display_->setPalette(pal);
  tape_view_->SetBackground(ToQColor(colors_.Color(ccDisplay)));
  update();
}

QString TQzmCalculator::Text() const { return QString::fromStdString(logic_.Text()); }

void TQzmCalculator::SetText(const QString& text) { logic_.SetText(text.toStdString()); }

// Works from the outside in: the layout is computed first, then the children are placed by it,
// then the tape width in characters is taken from the placed widths, and last the display text is
// fitted to the label's new size. Both child widgets must exist by now.
void TQzmCalculator::Relayout() {
  const bool tape_shown = HasOption(coShowTape);
  TCalcLayoutInput in;
  in.client_width = width();
  in.client_height = height();
  in.memory_buttons = HasOption(coShowMemoryButtons);
  in.clear_tape_button = HasOption(coShowClearTapeButton);
  in.tape_shown = tape_shown;
  in.tape_height = tape_height_;
  in.display_height = QFontMetrics(display_font_).height() + 8;
  // Rows keep room for a caption in the control's font and the button's bevel.
  in.min_row_height = std::max(kMinButtonRowHeight, QFontMetrics(font()).height() + 8);
  layout_ = LayoutCalculator(in);

  tape_view_->setVisible(tape_shown);
  if (tape_shown) {
    const TCalcRect& t = layout_.tape;
    tape_view_->setGeometry(t.left, t.top, t.width, t.height);
    // Called even if the geometry stays the same, when Qt would send the view no resize event.
    tape_view_->TapeChanged();
  }
  const TCalcRect& d = layout_.display;
  display_->setGeometry(d.left, d.top, d.width, d.height);

  int char_width =
      CharacterWidth(QFontMetrics(display_font_).horizontalAdvance(" 0123456789"));
  logic_.SetTapeWidth(TapeWidthInChars(tape_shown, layout_.tape.width, d.width, char_width));
  FitDisplayText();
  update();
}

void TQzmCalculator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Dragging the top edge resizes the tape and leaves the keypad as it was.
  const int old_height = event->oldSize().height();
  // A changed y() tells a drag of the top edge from one of the bottom edge. If the top moves up
  // and the height goes from 200 to 230, a tape of 50 becomes 80; shrinking stops at 30. Qt's
  // first resize carries an invalid old size with height -1, which is left out. This must precede
  // Relayout, which reads tape_height_.
  if (HasOption(coShowTape) && old_height >= 0 && y() != last_top_ &&
      height() != old_height)
    tape_height_ = std::max(tape_height_ + height() - old_height, 30);
  last_top_ = y();
  Relayout();
}

QFont TQzmCalculator::CaptionFont(TQzmCalculatorButton b) const {
  const TCalcRect& r = layout_.buttons[b];
  const QString caption = QString::fromStdString(ButtonCaption(b, logic_.DecimalSeparator()));
  // A little room for the face's bevel on each side.
  return ShrunkToFit(font(), [&](const QFontMetrics& fm) {
    // Both directions must fit: a 40 by 20 face takes a caption up to 36 wide in a font up to 18
    // high.
    return fm.horizontalAdvance(caption) <= r.width - 4 && fm.height() <= r.height - 2;
  });
}

void TQzmCalculator::FitDisplayText() {
  const QString line = QString::fromStdString(logic_.DisplayLine());
  // A framed label indents its text by half an "x".
  const int room = display_->contentsRect().width() -
                   QFontMetrics(display_font_).horizontalAdvance('x') / 2;
  // Starts from display_font_ and not from the label's current font, so the text grows back once a
  // long line gets shorter.
  const QFont font = ShrunkToFit(display_font_, [&](const QFontMetrics& fm) {
    return fm.horizontalAdvance(line) <= room;
  });
  // Measured again because the shrinking also stops at the smallest size, whether or not the line
  // fits.
  const bool fits = QFontMetrics(font).horizontalAdvance(line) <= room;
  display_->setFont(font);
  display_->setAlignment((fits ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  display_->setText(line);
}

// Decides the caption colour and blocks mouse presses; keys go to logic_ without this test.
bool TQzmCalculator::MemoryButtonDisabled(TQzmCalculatorButton b) const {
  return (b == cbMemClear || b == cbMemRecall) && logic_.Engine().Memory == 0;
}

QColor TQzmCalculator::GroupColour(TQzmCalculatorButton b) const {
  if (b == cbTape || b == cbBack || b == cbClearEntry || b == cbClear)
    return ToQColor(colors_.Color(ccEditButtons));
  if (IsOperatorButton(b) || b == cbEqual) return ToQColor(colors_.Color(ccOperatorButtons));
  if (IsDigitButton(b) || b == cbDecimal) return ToQColor(colors_.Color(ccNumberButtons));
  // Relies on the memory buttons being consecutive in the enum, from cbMemClear to cbMemSub.
  // Whatever no test above or here has claimed gets the function colour.
  if (b >= cbMemClear && b <= cbMemSub)
    return ToQColor(colors_.Color(MemoryButtonDisabled(b) ? ccDisabledMemoryButtons
                                                           : ccMemoryButtons));
  return ToQColor(colors_.Color(ccFunctionButtons));
}

void TQzmCalculator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const std::string& separator = logic_.DecimalSeparator();
  for (int i = cbTape; i <= cbMemSub; ++i) {
    const auto b = static_cast<TQzmCalculatorButton>(i);
    if (!layout_.visible[b]) continue;
    const TCalcRect& r = layout_.buttons[b];
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = QRect(r.left, r.top, r.width, r.height);
    // initFrom copies the control's focus state, which would make every button look focused. The
    // focus is drawn once, on the equals button, further down.
    option.state &= ~QStyle::State_HasFocus;
    bool down = b == pressed_ || b == key_pressed_;
    option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    p.setPen(GroupColour(b));
    QRect text_rect = option.rect;
    // The caption moves with the sunken face by one pixel.
    if (down) text_rect.translate(1, 1);
    p.setFont(CaptionFont(b));
    p.drawText(text_rect, Qt::AlignCenter | Qt::TextSingleLine,
               QString::fromStdString(ButtonCaption(b, separator)));
    if (b == cbEqual && hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = option.rect.adjusted(3, 3, -3, -3);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
  }
}

void TQzmCalculator::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  QPoint pos = event->position().toPoint();
  TQzmCalculatorButton b = layout_.ButtonAt(pos.x(), pos.y());
  // Leaving pressed_ at cbNone makes the matching release do nothing.
  if (b == cbNone || MemoryButtonDisabled(b)) return;
  pressed_ = b;
  update();
}

void TQzmCalculator::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || pressed_ == cbNone)
    return QWidget::mouseReleaseEvent(event);
  QPoint pos = event->position().toPoint();
  TQzmCalculatorButton b = pressed_;
  // Cleared before the logic runs, so that callbacks made during PressButton find no button held
  // by the mouse.
  pressed_ = cbNone;
  // The button counts only if the release is over the same one; dragging off it cancels the press.
  if (layout_.ButtonAt(pos.x(), pos.y()) == b) logic_.PressButton(b);
  update();
}

// With Ctrl, letters are sent as their ASCII control characters: C, the third letter, is 0x03 and
// P, the sixteenth, is 0x10. Ctrl+M goes to KeyDown with a code of its own instead. Shift with
// Delete, F9 or Enter is left unhandled, and so is a key without text, such as an arrow; these go
// on to QWidget.
void TQzmCalculator::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  bool handled = false;
  if (ctrl) {
    switch (event->key()) {
      case Qt::Key_C: handled = logic_.KeyPress("\x03"); break;
      case Qt::Key_L: handled = logic_.KeyPress("\x0c"); break;
      case Qt::Key_P: handled = logic_.KeyPress("\x10"); break;
      case Qt::Key_R: handled = logic_.KeyPress("\x12"); break;
      case Qt::Key_S: handled = logic_.KeyPress("\x13"); break;
      case Qt::Key_T: handled = logic_.KeyPress("\x14"); break;
      case Qt::Key_V: handled = logic_.KeyPress("\x16"); break;
      case Qt::Key_M: handled = logic_.KeyDown(ckCtrlM); break;
      default: break;
    }
  } else {
    switch (event->key()) {
      case Qt::Key_Backspace: handled = logic_.KeyPress("\x08"); break;
      case Qt::Key_Escape: handled = logic_.KeyPress("\x1b"); break;
      case Qt::Key_Delete: handled = !shift && logic_.KeyDown(ckDelete); break;
      case Qt::Key_F9: handled = !shift && logic_.KeyDown(ckF9); break;
      case Qt::Key_Return:
      case Qt::Key_Enter: handled = !shift && logic_.KeyDown(ckEnter); break;
      default:
        if (!event->text().isEmpty()) handled = logic_.KeyPress(event->text().toStdString());
        break;
    }
  }
  if (handled) event->accept(); else QWidget::keyPressEvent(event);
}

void TQzmCalculator::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus rectangle on the equals button appears or goes with the focus.
  update();
}

void TQzmCalculator::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TQzmCalculator::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The setFont call in the constructor arrives here before the label exists, hence the null test.
  if (event->type() == QEvent::FontChange && display_) {
    // The control's font colour becomes the display's text colour.
    QColor c = palette().color(QPalette::WindowText);
    // Packs the bytes the way ToQColor unpacks them: red 255, green 128, blue 0 gives 0x0080FF.
    SetColor(ccDisplayTextColor, TCalcColor(c.red() | c.green() << 8 | c.blue() << 16));
    Relayout();  // the keypad's rows follow the caption font
  }
}

// TCalculatorView

void TQzmCalculator::DisplayChanged() { FitDisplayText(); }

void TQzmCalculator::TapeChanged() {
  // A hidden tape can be skipped, as Relayout refreshes it when the option shows it.
  if (tape_view_->isVisible()) tape_view_->TapeChanged();
}

// Enough on its own, because paintEvent asks for the memory state each time it picks a caption
// colour.
void TQzmCalculator::MemoryButtonsChanged() { update(); }

void TQzmCalculator::Beep() { QApplication::beep(); }

void TQzmCalculator::ButtonFeedback(TQzmCalculatorButton button, bool down) {
  if (down) {
    // A button held by the mouse takes precedence, and a button not in the layout has no face to
    // flash.
    if (pressed_ == cbNone && layout_.visible[button]) {
      key_pressed_ = button;
      update();
    }
    return;
  }
  // A key press shows the pressed face for a moment.
  int serial = ++key_flash_serial_;
  QTimer::singleShot(kKeyFlashMs, this, [this, serial] {
    if (serial != key_flash_serial_) return;
    key_pressed_ = cbNone;
    update();
  });
}

void TQzmCalculator::ButtonPressed(TQzmCalculatorButton button) {
  emit OnButtonPressed(static_cast<int>(button));
}

void TQzmCalculator::FocusCalculator() { setFocus(); }

void TQzmCalculator::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::string TQzmCalculator::ClipboardText() {
  return QGuiApplication::clipboard()->text().toStdString();
}

}  // namespace fennox
