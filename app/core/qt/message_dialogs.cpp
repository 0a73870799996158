/*
 * Shows message boxes and input questions as modal Qt dialogs built from layout records.
 * TQtMessageService creates the dialog over the active window, runs it and turns its outcome into
 * the answer: the result number of a button, or the typed text. Texts pass between Windows-1254
 * strings and QString through ToQString and FromQString.
 */
#include "app/core/qt/message_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "engine/os/win1254.h"

namespace pirlev {
namespace {

QFont DialogFont(bool bold) {
  QFont font("Tahoma");
  font.setStyleHint(QFont::SansSerif);
  font.setBold(bold);
  return font;
}

// The icon of a kind; the dialog's own default is the information icon.
QStyle::StandardPixmap PixmapOf(TMessageIcon icon) {
  switch (icon) {
    case TMessageIcon::Warning:
      return QStyle::SP_MessageBoxWarning;
    case TMessageIcon::Stop:
      return QStyle::SP_MessageBoxCritical;
    case TMessageIcon::Help:
      return QStyle::SP_MessageBoxQuestion;
    default:
      return QStyle::SP_MessageBoxInformation;
  }
}

}  // namespace

QString ToQString(const std::string& win1254) { return QString::fromStdString(tavrix::Win1254ToUtf8(win1254)); }

std::string FromQString(const QString& text) { return tavrix::Utf8ToWin1254(text.toStdString()); }

TMessageDialog::TMessageDialog(const TMessageBoxLayout& layout, QWidget* parent) : QDialog(parent), layout_(layout) {
  setWindowTitle(ToQString(layout.Caption));
  setFont(DialogFont(false));
  auto* top = new QHBoxLayout;
  if (layout.Icon != TMessageIcon::None) {
    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(PixmapOf(layout.Icon), nullptr, this).pixmap(size, size));
    top->addWidget(icon, 0, Qt::AlignTop);
  }
  auto* text = new QLabel(ToQString(layout.DisplayText()), this);
  text->setObjectName("text");
  // Plain text keeps Qt from reading markup in a message, so a "<b>" in it is shown as typed.
  text->setTextFormat(Qt::PlainText);
  text->setFont(DialogFont(layout.Bold));
  text->setPalette([&] {
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    return p;
  }());
  top->addWidget(text, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (const TMessageButton& b : layout.Buttons) {
    auto* button = new QPushButton(ToQString(b.Caption), this);
    button->setAutoDefault(false);
    // Each button carries its own result; done() makes that number the return value of exec().
    const int result = b.Result;
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    row->addWidget(button);
    buttons_.push_back(button);
  }
  row->addStretch();
  // DefaultButton is a zero-based index into the buttons in layout order and is not range-checked,
  // so a layout needs at least one button and an index within the list.
  QPushButton* first = buttons_[layout.DefaultButton];
  first->setDefault(true);
  first->setFocus();
  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(row);
}

// QDialog calls this for Escape and for closing the window, so both give the layout's EscapeResult
// and not the usual Rejected.
void TMessageDialog::reject() { done(layout_.EscapeResult); }

// Tries the accelerator letters first, then Enter, and leaves other keys to QDialog. Shift, keypad
// and Alt are masked out of the modifiers, so Ctrl with a letter does not answer the box.
void TMessageDialog::keyPressEvent(QKeyEvent* event) {
  // A letter alone or with Alt presses the button it is the accelerator of.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::AltModifier);
  std::string typed = FromQString(event->text());
  // A key press may carry no text, for example with Alt; the key code then stands in for it, so
  // Key_E (0x45) gives "E". The upper limit keeps out special keys such as Escape, whose codes
  // start at 0x01000000.
  if (typed.empty() && event->key() > 0 && event->key() < 0x10000)
    if (std::optional<uint8_t> byte = tavrix::UnicodeToWin1254(static_cast<char32_t>(event->key())))
      typed = std::string(1, static_cast<char>(*byte));
  if (mods == Qt::NoModifier && typed.size() == 1) {
    if (std::optional<int16_t> result = layout_.AnswerToKey(typed[0])) {
      done(*result);
      return;
    }
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The focused button goes before the default one: after a Tab to the second button, Enter
    // presses the second.
    for (QPushButton* b : buttons_)
      if (b->hasFocus()) {
        b->click();
        return;
      }
    buttons_[layout_.DefaultButton]->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

TInputDialog::TInputDialog(const TInputBoxLayout& layout, QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQString(layout.Caption));
  setFont(DialogFont(false));
  auto* prompt = new QLabel(ToQString(layout.Prompt), this);
  edit_ = new QLineEdit(ToQString(layout.InitialText), this);
  if (layout.Password) {
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");  // '*', whatever the style's own
  }
  ok_ = new QPushButton(ToQString(layout.OkCaption), this);
  cancel_ = new QPushButton(ToQString(layout.CancelCaption), this);
  // As the default button, OK is also pressed by Enter in the edit.
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok_);
  row->addWidget(cancel_);
  auto* main = new QVBoxLayout(this);
  main->addWidget(prompt);
  main->addWidget(edit_);
  main->addLayout(row);
  edit_->setFocus();
}

int16_t TQtMessageService::ShowMessage(const TMessageBoxLayout& layout) {
  TMessageDialog dialog(layout, QApplication::activeWindow());
  return static_cast<int16_t>(dialog.exec());
}

// A cancelled dialog gives nullopt, while an accepted empty edit gives an empty string, so callers
// can tell the two apart.
std::optional<std::string> TQtMessageService::ShowInput(const TInputBoxLayout& layout) {
  TInputDialog dialog(layout, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return FromQString(dialog.Edit()->text());
}

}  // namespace pirlev
