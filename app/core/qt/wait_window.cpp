/*
 * Shows one shared progress window while a long step keeps the program busy. ShowWaitWindow
 * creates or reuses it, stores the message and range and, when asked, puts them on the widgets;
 * later position changes go straight to the bar. Each visible change is painted at once, because
 * the working code may not return to the event loop. The window ignores Escape and close requests,
 * so it stays until CloseWaitWindow or the destruction of its parent removes it.
 */
#include "app/core/qt/wait_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>

#include "app/core/qt/message_dialogs.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// A QPointer turns null when the window is destroyed, also together with its parent, so the next
// ShowWaitWindow makes a new one instead of using a dead pointer.
QPointer<TFrmBekle>& Shared() {
  static QPointer<TFrmBekle> window;
  return window;
}

// Centred on the program's main window when there is one.
QWidget* MainWindow() {
  QWidget* active = QApplication::activeWindow();
  return active != nullptr ? active->window() : nullptr;
}

}  // namespace

TFrmBekle::TFrmBekle(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      title_(tavrix::Utf8ToWin1254("LÜTFEN BEKLEYİNİZ...")),
      message_(tavrix::Utf8ToWin1254("İşlem yapılıyor. Lütfen bekleyiniz.")) {
  setObjectName("FrmBekle");
  setFixedSize(335, 107);
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  lb_baslik_ = new QLabel(this);
  lb_baslik_->setObjectName("LbBaslik");
  lb_baslik_->setWordWrap(true);
  track1_ = new QProgressBar(this);
  track1_->setObjectName("Track1");
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(lb_baslik_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(track1_);
}

void TFrmBekle::SetProgressRange(int minimum, int maximum, int position) {
  minimum_ = minimum;
  maximum_ = maximum;
  position_ = position;
}

void TFrmBekle::SetMessage(const std::string& text) { message_ = text; }

void TFrmBekle::ShowWindow() {
  setWindowTitle(ToQString(title_));
  lb_baslik_->setText(ToQString(message_));
  track1_->setRange(minimum_, maximum_);
  track1_->setValue(position_);
  if (!isVisible()) {
    // Centred only when it is about to appear, so an already visible window is not moved. With the
    // fixed size of 335 x 107, rect().center() is (167, 53): a main window centred at (800, 450)
    // puts this one at (633, 397).
    if (QWidget* main = MainWindow(); main != nullptr && main != this)
      move(main->geometry().center() - rect().center());
    show();
  }
  Paint();
}

void TFrmBekle::StepProgress() { SetProgress(track1_->value() + 1); }

void TFrmBekle::SetProgress(int position) {
  position_ = position;
  track1_->setValue(position);
  Paint();
}

void TFrmBekle::Paint() {
  // repaint() draws immediately; update() would only queue the painting for an event loop that may
  // not run until the step is over.
  if (isVisible()) repaint();
}

void TFrmBekle::reject() {}

void TFrmBekle::closeEvent(QCloseEvent* event) {
  // Only the program ends it: CloseWaitWindow frees it.
  event->ignore();
}

void ShowWaitWindow(const std::string& message, int minimum, int maximum, int position, bool show) {
  QPointer<TFrmBekle>& window = Shared();
  if (window == nullptr) window = new TFrmBekle(MainWindow());
  window->SetMessage(message);
  // With `show` false the new values are only stored, and a visible window keeps its old text and
  // bar.
  window->SetProgressRange(minimum, maximum, position);
  if (show) window->ShowWindow();
}

void CloseWaitWindow() {
  QPointer<TFrmBekle>& window = Shared();
  if (window == nullptr) return;
  try {
    // hide() sends no close event, so the refusal in closeEvent does not stand in the way.
    window->hide();
    delete window.data();
  } catch (const std::exception&) {
  }
  window = nullptr;
}

TFrmBekle* SharedWaitWindow() { return Shared().data(); }

void TQtQueryWaitWindow::Show(const std::string& text, int min, int max) { ShowWaitWindow(text, min, max, 0, true); }

void TQtQueryWaitWindow::SetPosition(int position) {
  // Without a window the position is dropped; only Show creates one.
  if (TFrmBekle* window = SharedWaitWindow()) window->SetProgress(position);
}

void TQtQueryWaitWindow::Hide() { CloseWaitWindow(); }

}  // namespace pirlev
