// The value-list question "İstediklerinizi Seçiniz" (TFrmOzelTarihSor): an optional date range
// with the date-menu buttons, a list of values to tick, an optional extra combo box, and the
// buttons "Tamam" and "Seçilmeyenler" (the values not ticked). The rules of filling,
// confirming and the result record are app/core/value_list_choice.h.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "app/core/value_list_choice.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;

namespace pirlev {

class TQtDateEdit;

class TFrmOzelTarihSor : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmOzelTarihSor(QWidget* parent = nullptr);

  // Set up before Fill: the caption (empty keeps "İstediklerinizi Seçiniz"), whether dates are
  // shown (with the two dates) and in one-date form, whether every row may be ticked.
  void SetCaption(const std::string& caption);
  void SetDates(bool shown, bool one_date, tavrix::TDateTime first, tavrix::TDateTime last);
  void SetAllowAll(bool on) { allow_all_ = on; }
  // The extra combo with its lines and chosen index; empty lines hide it.
  void SetExtraLines(const std::vector<std::string>& lines, int index);
  // Fills the list from the source; false (the user was told) when its query failed.
  bool Fill(const std::string& source);

  std::vector<TSecimSatiri> Rows() const;
  bool Confirmed() const { return confirmed_; }
  bool Negate() const { return negate_; }
  bool DatesShown() const { return dates_shown_; }
  tavrix::TDateTime FirstDate() const { return first_; }
  tavrix::TDateTime LastDate() const { return last_; }
  // The extra combo's index, -1 when it is not shown.
  int ExtraIndex() const;

  QWidget* DatePanel() const { return date_panel_; }
  TQtDateEdit* ETarih1() const { return edit1_; }
  TQtDateEdit* ETarih2() const { return edit2_; }
  QTableWidget* SecView() const { return view_; }
  QToolButton* TumunuSec() const { return all_; }
  QToolButton* SecimiKaldir() const { return none_; }
  QToolButton* TersineCevir() const { return invert_; }
  QWidget* ExtraPanel() const { return extra_panel_; }
  QComboBox* ExtraCombo() const { return extra_; }
  QPushButton* TamamButton() const { return ok_; }
  QPushButton* IptalButton() const { return cancel_; }
  QPushButton* SecilmeyenlerButton() const { return not_ticked_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Invert(int row);
  void TickAll(int how);  // 1 all, 0 none, -1 inverted
  void Confirm(bool negate);

  bool allow_all_ = false;
  bool dates_shown_ = false;
  bool one_date_ = false;
  bool confirmed_ = false;
  bool negate_ = false;
  tavrix::TDateTime first_ = 0;
  tavrix::TDateTime last_ = 0;
  std::vector<TSecimSatiri> rows_;
  QWidget* date_panel_;
  TQtDateEdit* edit1_;
  TQtDateEdit* edit2_;
  QLabel* label2_;
  QToolButton* month_;
  QTableWidget* view_;
  QToolButton* all_;
  QToolButton* none_;
  QToolButton* invert_;
  QWidget* extra_panel_;
  QComboBox* extra_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* not_ticked_;
};

// The value-list question: asks modally and fills `values` (and `dates` when dates->Tur is
// above 0: shown, one-date form for 1) from the ticked rows. values.Secili tells whether the
// list could be filled and the user confirmed.
void AskOzelSuzgec(TTarihSecimRec& dates, const std::string& caption, const std::string& source,
                   TOzelTarihSecimRec& values, bool allow_all, int extra_index,
                   const std::vector<std::string>& extra_lines, bool numbers, QWidget* parent = nullptr);

}  // namespace pirlev
