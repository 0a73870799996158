// The one wait window long steps show: a title, a message and a progress bar, on top of the
// other windows, which the user cannot close. ShowWaitWindow makes it on first use and reuses
// it; CloseWaitWindow frees it. TQtQueryWaitWindow puts it behind the data module's query
// routines (install it with SetQueryWaitWindow).
#pragma once

#include <QDialog>
#include <string>

#include "app/core/data_module.h"

class QLabel;
class QProgressBar;

namespace pirlev {

class TFrmBekle : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmBekle(QWidget* parent = nullptr);

  // These only store the values for the next show.
  void SetProgressRange(int minimum, int maximum, int position);
  void SetMessage(const std::string& text);  // Windows-1254
  // Puts the title, the message and the progress values on the window, shows it (not modally)
  // and paints it at once.
  void ShowWindow();
  // Move the bar and paint it at once.
  void StepProgress();
  void SetProgress(int position);

  QLabel* LbBaslik() const { return lb_baslik_; }
  QProgressBar* Track1() const { return track1_; }
  const std::string& Title() const { return title_; }
  const std::string& Message() const { return message_; }

 public slots:
  void reject() override;  // Escape does not close it

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Paint();

  QLabel* lb_baslik_;
  QProgressBar* track1_;
  std::string title_, message_;  // Windows-1254
  int minimum_ = 0, maximum_ = 100, position_ = 0;
};

// Makes the shared wait window when there is none, sets its message and progress values and,
// with `show`, shows it.
void ShowWaitWindow(const std::string& message, int minimum, int maximum, int position, bool show);
// Frees the shared wait window when there is one.
void CloseWaitWindow();
// The shared wait window, or nullptr.
TFrmBekle* SharedWaitWindow();

// The query routines' wait window as the shared Qt window.
class TQtQueryWaitWindow : public TQueryWaitWindow {
 public:
  void Show(const std::string& text, int min, int max) override;
  void SetPosition(int position) override;
  void Hide() override;
};

}  // namespace pirlev
