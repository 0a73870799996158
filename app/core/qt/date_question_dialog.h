// The date question "Tarihleri Belirleyiniz" (TFrmTarihSor): two date edits with the quick-date
// and month buttons, or one date in its one-date form; "Tamam" checks the dates by the rules of
// app/core/date_question.h and shows what is wrong in its error label.
#pragma once

#include <QDialog>

#include "engine/lib/dates.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace pirlev {

class TQtDateEdit;

class TFrmTarihSor : public QDialog {
  Q_OBJECT
 public:
  // Starts with both dates today, two-date form, not confirmed.
  explicit TFrmTarihSor(QWidget* parent = nullptr);

  bool OneDate() const { return one_date_; }
  void SetOneDate(bool on) { one_date_ = on; }
  tavrix::TDateTime FirstDate() const { return first_; }
  tavrix::TDateTime SecondDate() const { return second_; }
  void SetDates(tavrix::TDateTime first, tavrix::TDateTime second);
  bool Confirmed() const { return confirmed_; }

  TQtDateEdit* ETarih1() const { return edit1_; }
  TQtDateEdit* ETarih2() const { return edit2_; }
  QLabel* LbHata() const { return error_; }
  QLabel* FirstLabel() const { return label1_; }
  QLabel* SecondLabel() const { return label2_; }
  QToolButton* QuickButton() const { return quick_; }
  QToolButton* MonthButton() const { return month_; }
  QPushButton* TamamButton() const { return ok_; }
  QPushButton* IptalButton() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Tamam();

  bool one_date_ = false;
  bool confirmed_ = false;
  tavrix::TDateTime first_ = 0;
  tavrix::TDateTime second_ = 0;
  TQtDateEdit* edit1_;
  TQtDateEdit* edit2_;
  QLabel* label1_;
  QLabel* label2_;
  QLabel* error_;
  QToolButton* quick_;
  QToolButton* month_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Asks for dates modally: with `use_given` the dialog starts with `first` and `last`, else with
// today; when confirmed they receive the dialog's dates. True when confirmed.
bool AskDates(tavrix::TDateTime& first, tavrix::TDateTime& last, bool one_date, bool use_given,
              QWidget* parent = nullptr);

}  // namespace pirlev
