/*
 * Runs the modal date question. The dates come from SetDates or stay at today, showEvent copies
 * them into the edits, and Tamam checks the edits and stores the result only when it is accepted.
 * SetOneDate and SetDates must be called before the dialog is shown, because showEvent is what
 * applies them. AskDates wraps the whole sequence for callers.
 */
#include "app/core/qt/date_question_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/core/date_question.h"
#include "app/core/program_clock.h"
#include "app/core/qt/date_edit.h"
#include "app/core/qt/date_menus_popup.h"
#include "app/core/qt/form_keys.h"
#include "app/core/qt/message_dialogs.h"

namespace pirlev {

// Members are initialised in the order of their declaration. The edits must stay declared before
// the two tool buttons, which bind references to them.
TFrmTarihSor::TFrmTarihSor(QWidget* parent)
    : QDialog(parent),
      first_(ProgramToday()),
      second_(ProgramToday()),
      edit1_(new TQtDateEdit(this)),
      edit2_(new TQtDateEdit(this)),
      label1_(new QLabel(this)),
      label2_(new QLabel(this)),
      error_(new QLabel(this)),
      quick_(MakeQuickDateButton(this, *edit1_, *edit2_)),
      month_(MakeMonthButton(this, *edit1_, *edit2_)),
      ok_(new QPushButton(QString::fromUtf8("Tamam"), this)),
      cancel_(new QPushButton(QString::fromUtf8("İptal    "), this)) {
  setObjectName("FrmTarihSor");
  edit1_->setObjectName("ETarih1");
  edit2_->setObjectName("ETarih2");
  error_->setObjectName("LbHata");
  error_->setStyleSheet("color: red");
  error_->hide();
  auto* grid = new QGridLayout;
  grid->addWidget(label1_, 0, 0);
  grid->addWidget(edit1_, 0, 1);
  grid->addWidget(quick_, 0, 2);
  grid->addWidget(label2_, 1, 0);
  grid->addWidget(edit2_, 1, 1);
  grid->addWidget(month_, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(error_);
  layout->addLayout(buttons);
  // Without auto-default, Enter in an edit presses neither button; the filter makes Enter work on
  // the one that has the focus.
  for (QPushButton* b : {ok_, cancel_}) {
    b->setAutoDefault(false);
    PressOnEnter(b);
  }
  for (QWidget* edit : {static_cast<QWidget*>(edit1_), static_cast<QWidget*>(edit2_)})
    edit->installEventFilter(new TEnterKeyFilter(this, false));
  connect(ok_, &QPushButton::clicked, this, &TFrmTarihSor::Tamam);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmTarihSor::SetDates(tavrix::TDateTime first, tavrix::TDateTime second) {
  first_ = first;
  second_ = second;
}

void TFrmTarihSor::showEvent(QShowEvent* event) {
  const TTarihSorTexts texts = TarihSorTexts(one_date_);
  setWindowTitle(ToQString(texts.Caption));
  label1_->setText(ToQString(texts.FirstLabel));
  label2_->setText(ToQString(texts.SecondLabel));
  edit1_->SetDate(first_);
  edit2_->SetDate(second_);
  // The one-date form hides the second edit, though it is still filled from second_.
  label2_->setVisible(!one_date_);
  edit2_->setVisible(!one_date_);
  month_->setVisible(!one_date_);
  QDialog::showEvent(event);
  edit1_->setFocus(Qt::OtherFocusReason);
}

void TFrmTarihSor::Tamam() {
  // A date being typed is taken as it stands.
  setFocus(Qt::OtherFocusReason);
  tavrix::TDateTime first = first_, second = second_;
  // The check works on local copies, so a refused entry leaves the stored dates as they were and
  // the dialog open.
  const TTarihSorCheck check = CheckTarihSor(one_date_, *edit1_, *edit2_, first, second);
  if (!check.Confirmed) {
    error_->setText(ToQString(check.Error));
    error_->show();
    (check.Focus == 2 ? edit2_ : edit1_)->setFocus(Qt::OtherFocusReason);
    return;
  }
  first_ = first;
  second_ = second;
  confirmed_ = true;
  accept();
}

// When the question is not confirmed, `first` and `last` keep the caller's values. When it is,
// both are written, also in the one-date form.
bool AskDates(tavrix::TDateTime& first, tavrix::TDateTime& last, bool one_date, bool use_given, QWidget* parent) {
  TFrmTarihSor dialog(parent);
  dialog.SetOneDate(one_date);
  if (use_given) dialog.SetDates(first, last);
  dialog.exec();
  if (!dialog.Confirmed()) return false;
  first = dialog.FirstDate();
  last = dialog.SecondDate();
  return true;
}

}  // namespace pirlev
