// The Qt dialogs behind the program's message service: a message box and a one-line input box
// built from the layouts of app/core/message_box.h. The dialogs only display; which button
// answers what, the focus, Escape and the accelerator keys come from the layout.
#pragma once

#include <QDialog>
#include <vector>

#include "app/core/message_box.h"

class QLineEdit;
class QPushButton;

namespace pirlev {

// Texts in and out of Qt: the program's Windows-1254 bytes as a QString, and back.
QString ToQString(const std::string& win1254);
std::string FromQString(const QString& text);

class TMessageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TMessageDialog(const TMessageBoxLayout& layout, QWidget* parent = nullptr);
  // The buttons left to right.
  const std::vector<QPushButton*>& Buttons() const { return buttons_; }

 public slots:
  void reject() override;  // Escape and the close box

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TMessageBoxLayout layout_;
  std::vector<QPushButton*> buttons_;
};

class TInputDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TInputDialog(const TInputBoxLayout& layout, QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  QLineEdit* edit_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Shows the dialogs modally over the active window.
class TQtMessageService : public TMessageService {
 public:
  int16_t ShowMessage(const TMessageBoxLayout& layout) override;
  std::optional<std::string> ShowInput(const TInputBoxLayout& layout) override;
};

}  // namespace pirlev
