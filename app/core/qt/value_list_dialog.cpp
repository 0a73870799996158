/*
 * Asks the user to tick rows of a list, optionally with a date range and an extra combo box, and
 * hands the answer back in the caller's records. AskOzelSuzgec drives it: it passes the settings
 * in, fills the list, runs the dialog modally and reads the result once exec returns. The ticks
 * live only in the check states of table column 0, while rows_ keeps the filled records in the
 * same order, so the two are joined by row index. The dialog is accepted only through Confirm,
 * which keeps it open while ConfirmSecim refuses the input.
 */
#include "app/core/qt/value_list_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/qt/date_edit.h"
#include "app/core/qt/date_menus_popup.h"
#include "app/core/qt/form_keys.h"
#include "app/core/qt/message_dialogs.h"

namespace pirlev {
namespace {

QString Tr(const char* utf8) { return QString::fromUtf8(utf8); }

// These buttons take no focus, so after a click the keyboard stays with the list and Space or
// Enter goes on ticking there.
QToolButton* NavigatorButton(const char* text, const char* hint, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(Tr(text));
  button->setToolTip(Tr(hint));
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// The initialisers depend on the order of the fields in the class: date_panel_ must exist before
// its children, and both edits before month_, whose button is made from references to them.
// Reordering the fields would use pointers that are not set yet.
TFrmOzelTarihSor::TFrmOzelTarihSor(QWidget* parent)
    : QDialog(parent),
      date_panel_(new QWidget(this)),
      edit1_(new TQtDateEdit(date_panel_)),
      edit2_(new TQtDateEdit(date_panel_)),
      label2_(new QLabel(Tr(" Bitiş Tarihi"), date_panel_)),
      month_(MakeMonthButton(date_panel_, *edit1_, *edit2_)),
      view_(new QTableWidget(0, 3, this)),
      all_(NavigatorButton("Tümü", "Tümünü Seç", this)),
      none_(NavigatorButton("Hiçbiri", "Tümünden Seçimi Kaldır", this)),
      invert_(NavigatorButton("Ters", "Seçimi Tersine Çevir", this)),
      extra_panel_(new QWidget(this)),
      extra_(new QComboBox(extra_panel_)),
      ok_(new QPushButton(Tr("Tamam"), this)),
      cancel_(new QPushButton(Tr("İptal"), this)),
      not_ticked_(new QPushButton(Tr("Seçilmeyenler"), this)) {
  setObjectName("FrmOzelTarihSor");
  setWindowTitle(Tr("İstediklerinizi Seçiniz"));
  edit1_->setObjectName("ETarih1");
  edit2_->setObjectName("ETarih2");
  view_->setObjectName("SecView");

  auto* dates = new QHBoxLayout(date_panel_);
  dates->addWidget(new QLabel(Tr(" Başlangıç Tarihi"), date_panel_));
  dates->addWidget(edit1_);
  dates->addWidget(MakeQuickDateButton(date_panel_, *edit1_, *edit2_));
  dates->addWidget(label2_);
  dates->addWidget(edit2_);
  dates->addWidget(month_);
  // Stays hidden until SetDates asks for it, so a dialog without that call shows no dates.
  date_panel_->hide();

  view_->setHorizontalHeaderLabels({Tr("Seç"), Tr("Adı"), Tr("No")});
  view_->horizontalHeader()->hide();
  view_->verticalHeader()->hide();
  // The number is kept in the table but not shown; the result is built from rows_, not from this
  // column.
  view_->setColumnHidden(2, true);
  view_->horizontalHeader()->setStretchLastSection(false);
  view_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->installEventFilter(this);
  connect(view_, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column == 0) Invert(row);
  });
  // The current cell stays on the name, where typing searches.
  connect(view_, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
    // Moving to column 1 raises this signal again, but then the column test is false and the
    // recursion ends after one step. Row -1, reported when the table is emptied, is skipped.
    if (row >= 0 && column != 1) view_->setCurrentCell(row, 1);
  });

  auto* navigator = new QHBoxLayout;
  auto* first = NavigatorButton("|<", "İlk", this);
  auto* last = NavigatorButton(">|", "Son", this);
  for (QToolButton* b : {first, last, all_, none_, invert_}) navigator->addWidget(b);
  navigator->addStretch();
  connect(first, &QToolButton::clicked, this, [this] { view_->setCurrentCell(0, 1); });
  // On an empty list this asks for row -1, which names no cell, so nothing becomes current.
  connect(last, &QToolButton::clicked, this, [this] { view_->setCurrentCell(view_->rowCount() - 1, 1); });
  connect(all_, &QToolButton::clicked, this, [this] { TickAll(1); });
  connect(none_, &QToolButton::clicked, this, [this] { TickAll(0); });
  connect(invert_, &QToolButton::clicked, this, [this] { TickAll(-1); });

  (new QHBoxLayout(extra_panel_))->addWidget(extra_);
  extra_panel_->hide();

  not_ticked_->setToolTip(Tr("Seçilmeyenleri süzgeçlemek için tıklayınız..."));
  for (QPushButton* b : {ok_, cancel_, not_ticked_}) {
    // With auto-default off, QDialog does not pick one of these as its default button, so Enter
    // pressed elsewhere does not confirm or cancel the question.
    b->setAutoDefault(false);
    PressOnEnter(b);
  }
  connect(ok_, &QPushButton::clicked, this, [this] { Confirm(false); });
  connect(not_ticked_, &QPushButton::clicked, this, [this] { Confirm(true); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(not_ticked_);
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(date_panel_);
  layout->addWidget(new QLabel(Tr("Görmek istediklerinizi seçiniz :"), this));
  layout->addLayout(navigator);
  layout->addWidget(view_);
  layout->addWidget(extra_panel_);
  layout->addLayout(buttons);
}

void TFrmOzelTarihSor::SetCaption(const std::string& caption) {
  if (!caption.empty()) setWindowTitle(ToQString(caption));
}

// The dates are stored even when the panel is hidden, so FirstDate and LastDate then give back
// what was passed in. In one-date form the second edit gets the first date and is hidden with its
// label and the month button.
void TFrmOzelTarihSor::SetDates(bool shown, bool one_date, tavrix::TDateTime first, tavrix::TDateTime last) {
  dates_shown_ = shown;
  one_date_ = one_date;
  first_ = first;
  last_ = last;
  date_panel_->setVisible(shown);
  if (!shown) return;
  edit1_->SetDate(first);
  edit2_->SetDate(one_date ? first : last);
  for (QWidget* w : std::initializer_list<QWidget*>{label2_, edit2_, month_}) w->setVisible(!one_date);
}

void TFrmOzelTarihSor::SetExtraLines(const std::vector<std::string>& lines, int index) {
  extra_->clear();
  for (const std::string& line : lines) extra_->addItem(ToQString(line));
  // An index outside the lines chooses nothing: with three lines, 3 and -1 both end as -1.
  extra_->setCurrentIndex(index >= 0 && index < extra_->count() ? index : -1);
  extra_panel_->setVisible(!lines.empty());
}

// isVisibleTo asks whether the panel would show if the dialog did. Plain isVisible would be false
// once the dialog has closed, and that is when AskOzelSuzgec reads the index.
int TFrmOzelTarihSor::ExtraIndex() const { return extra_panel_->isVisibleTo(this) ? extra_->currentIndex() : -1; }

// Adds one table row for each entry of rows_, in the same order. Rows() relies on this match, so
// sorting the table or inserting rows elsewhere would put ticks on the wrong records.
bool TFrmOzelTarihSor::Fill(const std::string& source) {
  if (!FillSecimRows(source, rows_)) return false;
  view_->setRowCount(0);
  for (const TSecimSatiri& row : rows_) {
    const int at = view_->rowCount();
    view_->insertRow(at);
    auto* tick = new QTableWidgetItem;
    // ItemIsUserCheckable is left out, so Qt draws the box but does not toggle it. Invert, called
    // for a click in column 0, is then the only toggle; with the flag a click on the box would
    // toggle twice and change nothing.
    tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    tick->setCheckState(Qt::Unchecked);
    view_->setItem(at, 0, tick);
    view_->setItem(at, 1, new QTableWidgetItem(ToQString(row.Adi)));
    view_->setItem(at, 2, new QTableWidgetItem(row.No ? QString::number(*row.No) : QString()));
  }
  view_->resizeColumnToContents(0);
  if (view_->rowCount() > 0) view_->setCurrentCell(0, 1);
  return true;
}

// Returns a copy of rows_ with Secili taken from the current ticks; rows_ itself keeps the values
// it was filled with.
std::vector<TSecimSatiri> TFrmOzelTarihSor::Rows() const {
  std::vector<TSecimSatiri> rows = rows_;
  for (size_t i = 0; i < rows.size(); ++i) rows[i].Secili = view_->item(int(i), 0)->checkState() == Qt::Checked;
  return rows;
}

// Without a current row the key handler passes -1; item() then returns null and nothing happens.
void TFrmOzelTarihSor::Invert(int row) {
  QTableWidgetItem* tick = view_->item(row, 0);
  if (tick != nullptr) tick->setCheckState(tick->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// A negative value flips each row by itself: ticked, unticked, ticked becomes unticked, ticked,
// unticked.
void TFrmOzelTarihSor::TickAll(int how) {
  for (int row = 0; row < view_->rowCount(); ++row) {
    if (how < 0) {
      Invert(row);
    } else {
      view_->item(row, 0)->setCheckState(how > 0 ? Qt::Checked : Qt::Unchecked);
    }
  }
}

// Space and both Enter keys are used up here and do not reach the table. Other keys go on to it,
// so typing still searches the names.
bool TFrmOzelTarihSor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
      Invert(view_->currentRow());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFrmOzelTarihSor::Confirm(bool negate) {
  TTarihSecimRec read;
  const bool dates = dates_shown_;
  // One date is a range of that day: the hidden end follows the start.
  if (dates && one_date_) edit2_->setText(edit1_->text());
  // Without dates both edits are passed as null, so the contents of the hidden edits take no part
  // in the check.
  if (!ConfirmSecim(Rows(), allow_all_, dates ? edit1_ : nullptr, dates ? edit2_ : nullptr, &read)) {
    // A date error has focused its edit; a list refusal goes back to the list.
    if (!edit1_->hasFocus() && !edit2_->hasFocus()) view_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The dates come from the checked record, not from the edits again. Without dates, first_ and
  // last_ keep the values given to SetDates.
  if (dates) {
    first_ = read.IlkTarih;
    last_ = read.SonTarih;
  }
  // Set before accept(), which ends exec. Cancelling does not pass here, so confirmed_ and negate_
  // stay false.
  confirmed_ = true;
  negate_ = negate;
  accept();
}

void AskOzelSuzgec(TTarihSecimRec& dates, const std::string& caption, const std::string& source,
                   TOzelTarihSecimRec& values, bool allow_all, int extra_index,
                   const std::vector<std::string>& extra_lines, bool numbers, QWidget* parent) {
  TFrmOzelTarihSor dialog(parent);
  dialog.SetAllowAll(allow_all);
  // Tur chooses the form: 0 shows no dates, 1 a single date, 2 or more a range.
  dialog.SetDates(dates.Tur > 0, dates.Tur == 1, dates.IlkTarih, dates.SonTarih);
  dialog.SetCaption(caption);
  dialog.SetExtraLines(extra_lines, extra_index);
  // Secili first carries the result of the fill and later that of the confirmation. If the fill
  // fails, the dialog is not shown and nothing else in `values` or `dates` is written.
  values.Secili = dialog.Fill(source);
  if (!values.Secili) return;
  dialog.exec();
  values.Secili = dialog.Confirmed();
  values.Degil = dialog.Negate();
  if (!dialog.Confirmed()) return;
  // Reached only after a confirmation, so cancelling leaves the caller's dates as they were.
  if (dates.Tur > 0) {
    dates.Secili = true;
    dates.IlkTarih = dialog.FirstDate();
    dates.SonTarih = dialog.LastDate();
  }
  FillOzelTarihSecimRec(dialog.Rows(), numbers, dialog.Negate(), dialog.ExtraIndex(), values);
}

}  // namespace pirlev
