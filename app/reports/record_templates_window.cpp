/*
 * Lets a user pick a record-number template, see its settings with sample numbers, and change
 * them. The caller's table is the shared state: RowChosen moves it, ShowCurrent copies its record
 * into the controls, and ShownSablon reads the controls back. StartEdit puts the record into edit,
 * Save posts it, and CancelEdit or reject drops it. UpdateStates follows the table's state, so it
 * must run after each change of that state; ShowCurrent ends with it.
 */
#include "app/reports/record_templates_window.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <limits>

#include "app/core/message_box.h"
#include "app/core/qt/form_keys.h"
#include "app/core/qt/message_dialogs.h"
#include "app/core/sablon_table.h"
#include "app/core/turkish_text.h"
#include "engine/dataset/table_component.h"
#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

QString Tr(const char* utf8) { return QString::fromUtf8(utf8); }

// Two radio buttons in a titled box.
QGroupBox* RadioGroup(const char* title, QRadioButton*& first, const char* first_text, QRadioButton*& second,
                      const char* second_text, QWidget* parent) {
  // The box owns the buttons, the layout and the group; callers get plain pointers that live as
  // long as it does.
  auto* box = new QGroupBox(Tr(title), parent);
  auto* layout = new QHBoxLayout(box);
  first = new QRadioButton(Tr(first_text), box);
  second = new QRadioButton(Tr(second_text), box);
  layout->addWidget(first);
  layout->addWidget(second);
  auto* group = new QButtonGroup(box);
  group->addButton(first);
  group->addButton(second);
  return box;
}

void ReportError(const std::exception& error) {
  // The title is converted to Windows-1254 for the message box, while the error's text is passed
  // on as it is.
  ShowMessageBox(tavrix::Utf8ToWin1254("KAYIT NUMARA ŞABLONLARI"), error.what(), 1, "T");
}

}  // namespace

TFrmSablon::TFrmSablon(tavrix::TTavrixTable& table, std::function<bool()> may_change, QWidget* parent)
    : QDialog(parent), table_(table), may_change_(std::move(may_change)) {
  setObjectName("FrmSablon");
  setWindowTitle(Tr("KAYIT NUMARA ŞABLONLARI"));

  list_panel_ = new QGroupBox(Tr("Şablon Listesi"), this);
  list_ = new QTableWidget(0, 1, list_panel_);
  list_->setHorizontalHeaderLabels({Tr("Açıklama")});
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->verticalHeader()->hide();
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  (new QVBoxLayout(list_panel_))->addWidget(list_);

  detail_panel_ = new QGroupBox(Tr("Seçilen Şablona Ait Bilgiler"), this);
  QGroupBox* kind = RadioGroup("Şablon Türü", sayisal_, "Sayısal", karakter_, "Karakter", detail_panel_);
  karakter_panel_ = new QGroupBox(Tr("Karakter (AlfaNümerik) Ayarları"), detail_panel_);
  uzunluk_ = new QSpinBox(karakter_panel_);
  // A spin box clamps what it is given: a stored length of 3 would show as 6, and ShownSablon
  // would then return 6 for the samples and for Save.
  uzunluk_->setRange(6, 20);
  uzunluk_->setToolTip("[6-20]");
  chars_ = new QLineEdit(karakter_panel_);
  chars_->setMaxLength(3);
  QGroupBox* side = RadioGroup("Şablon Karakterleri Yerleşimi", sol_, "Sol Tarafta", sag_, "Sağ Tarafta",
                               karakter_panel_);
  QGroupBox* fill = RadioGroup("Uzunluğa Ayarlama Yöntemi", doldur_, "0 ile doldur", ayarlama_yok_,
                               "Ayarlama Yok", karakter_panel_);
  auto* karakter_form = new QFormLayout(karakter_panel_);
  karakter_form->addRow(Tr("Uzunluk :"), uzunluk_);
  karakter_form->addRow(Tr("Şablon Karakterleri :"), chars_);
  karakter_form->addRow(side);
  karakter_form->addRow(fill);
  numara_ = new QSpinBox(detail_panel_);
  numara_->setRange(0, std::numeric_limits<int32_t>::max());
  ornekler_ = new QListWidget(detail_panel_);
  goster_ = new QPushButton(Tr("Göster"), detail_panel_);
  degistir_ = new QPushButton(Tr("Değiştir"), detail_panel_);
  kaydet_ = new QPushButton(Tr("Kaydet"), detail_panel_);
  iptal_ = new QPushButton(Tr("İptal"), detail_panel_);
  for (QPushButton* b : {goster_, degistir_, kaydet_, iptal_}) {
    // Buttons in a QDialog are auto-default, and Enter in an edit field would then press one of
    // them.
    b->setAutoDefault(false);
    PressOnEnter(b);
  }

  auto* detail = new QVBoxLayout(detail_panel_);
  detail->addWidget(kind);
  detail->addWidget(karakter_panel_);
  auto* number = new QFormLayout;
  number->addRow(Tr("Şu Andaki Numara :"), numara_);
  detail->addLayout(number);
  auto* samples = new QHBoxLayout;
  samples->addWidget(new QLabel(Tr("Örnek Kayıt Numaraları"), detail_panel_));
  samples->addWidget(goster_);
  detail->addLayout(samples);
  detail->addWidget(ornekler_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(degistir_);
  buttons->addWidget(kaydet_);
  buttons->addWidget(iptal_);
  detail->addLayout(buttons);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_panel_);
  layout->addWidget(detail_panel_);

  connect(list_, &QTableWidget::currentCellChanged, this, [this] { RowChosen(); });
  // The signal comes for both directions, so the panel hides when the other button is chosen as
  // well.
  connect(karakter_, &QRadioButton::toggled, karakter_panel_, &QWidget::setVisible);
  // textEdited comes from the user's typing and not from setText, so CharsEdited can set the text
  // again without calling itself.
  connect(chars_, &QLineEdit::textEdited, this, &TFrmSablon::CharsEdited);
  connect(goster_, &QPushButton::clicked, this, &TFrmSablon::ShowSamples);
  connect(degistir_, &QPushButton::clicked, this, &TFrmSablon::StartEdit);
  connect(kaydet_, &QPushButton::clicked, this, &TFrmSablon::Save);
  connect(iptal_, &QPushButton::clicked, this, &TFrmSablon::CancelEdit);
}

// A positive number shows that one template without the list; zero or less shows the list with its
// first row chosen. If the table is not in browse, the record is shown without a new Locate, which
// leaves an open edit where it is.
void TFrmSablon::Init(int32_t sbno) {
  if (sbno > 0) {
    list_panel_->hide();
    // Read again: the row may have been read before another user advanced it.
    if (table_.State() == tavrix::TDataSetState::dsBrowse) TSablonDataSetTable(table_).Locate(sbno);
    ShowCurrent();
    return;
  }
  list_panel_->show();
  FillList();
  if (list_->rowCount() > 0) {
    list_->setCurrentCell(0, 0);
    // Called directly because setCurrentCell sends no signal if that cell is already current.
    // Otherwise the row is just located twice.
    RowChosen();
  } else {
    ShowCurrent();  // nothing to change
  }
  list_->setFocus(Qt::OtherFocusReason);
}

// Asks the table instead of keeping a flag, so an edit that was open before the window was shown
// counts too.
bool TFrmSablon::Editing() const {
  return table_.State() == tavrix::TDataSetState::dsEdit || table_.State() == tavrix::TDataSetState::dsInsert;
}

void TFrmSablon::FillList() {
  // Clearing the rows can change the current cell. Without this flag RowChosen would move the
  // table in the middle of the loop below, which walks the same table.
  filling_ = true;
  list_->setRowCount(0);
  for (table_.First(); !table_.Eof(); table_.Next()) {
    const TSablonRec row = ReadSablonFields(table_);
    auto* item = new QTableWidgetItem(ToQString(row.SBACIKLAMA));
    // The key is kept with the item, so the record is found again by number and not by its place
    // in the list. The loop leaves the table at its end, and a row has to be located before it is
    // shown.
    item->setData(Qt::UserRole, row.SBNO);
    const int at = list_->rowCount();
    list_->insertRow(at);
    list_->setItem(at, 0, item);
  }
  filling_ = false;
}

void TFrmSablon::RowChosen() {
  if (filling_) return;
  const QTableWidgetItem* item = list_->item(list_->currentRow(), 0);
  // With no current row the index is -1 and there is no item.
  if (item == nullptr) return;
  TSablonDataSetTable(table_).Locate(item->data(Qt::UserRole).toInt());
  // The samples belong to the template shown before.
  ornekler_->clear();
  ShowCurrent();
}

void TFrmSablon::ShowCurrent() {
  // Active is tested first, so a closed table is not asked whether it is empty. Without a record
  // the controls show the defaults of TSablonRec.
  const bool has_row = table_.Active() && !table_.IsEmpty();
  const TSablonRec row = has_row ? ReadSablonFields(table_) : TSablonRec{};
  detail_panel_->setTitle(has_row ? ToQString(row.SBACIKLAMA) : Tr("Seçilen Şablona Ait Bilgiler"));
  (row.SBSAYISAL ? sayisal_ : karakter_)->setChecked(true);
  // Set here as well, because toggled is not sent when the button already had this state.
  karakter_panel_->setVisible(!row.SBSAYISAL);
  uzunluk_->setValue(row.SBUZUNLUK);
  chars_->setText(ToQString(row.SBCHARS));
  (row.SBRIGHT ? sag_ : sol_)->setChecked(true);
  (row.SBPADDING ? doldur_ : ayarlama_yok_)->setChecked(true);
  numara_->setValue(row.SBVALUE);
  UpdateStates();
}

void TFrmSablon::UpdateStates() {
  const bool editing = Editing();
  const bool browse = table_.State() == tavrix::TDataSetState::dsBrowse;
  degistir_->setEnabled(browse && !table_.IsEmpty() && table_.CanModify());
  kaydet_->setEnabled(editing);
  iptal_->setEnabled(editing);
  // Choosing another row calls Locate, which must not happen while an edit is open.
  list_->setEnabled(!editing);
  for (QWidget* w : std::initializer_list<QWidget*>{sayisal_, karakter_, uzunluk_, chars_, sol_, sag_, doldur_,
                                                    ayarlama_yok_, numara_})
    w->setEnabled(editing);
}

TSablonRec TFrmSablon::ShownSablon() const {
  TSablonRec row;
  // Starting from the stored record keeps the fields that have no control here, such as SBNO and
  // SBACIKLAMA.
  if (table_.Active() && !table_.IsEmpty()) row = ReadSablonFields(table_);
  row.SBSAYISAL = sayisal_->isChecked();
  row.SBUZUNLUK = uzunluk_->value();
  row.SBCHARS = FromQString(chars_->text());
  row.SBRIGHT = sag_->isChecked();
  row.SBPADDING = doldur_->isChecked();
  row.SBVALUE = numara_->value();
  return row;
}

void TFrmSablon::ShowSamples() {
  ornekler_->clear();
  // Uses the values in the controls, so the samples show an edit before it is saved.
  const TSablonRec shown = ShownSablon();
  for (int n = 1; n <= 10; ++n) ornekler_->addItem(ToQString(FormatSablonNumber(shown, n)));
}

// An unset may_change_ refuses the edit. It is asked last, so the caller is not bothered when
// there is no record to change.
void TFrmSablon::StartEdit() {
  // An edit of an empty table would make a row.
  if (!table_.Active() || table_.IsEmpty() || !may_change_ || !may_change_()) return;
  try {
    // A template another user advanced since it was shown is read again.
    TSablonDataSetTable(table_).EditCurrent();
  } catch (const std::exception& error) {
    ReportError(error);
    // Shows the record as the table has it now and sets the buttons by its state.
    ShowCurrent();
    return;
  }
  ShowCurrent();  // as read again under the row's lock
  numara_->setFocus(Qt::OtherFocusReason);
}

void TFrmSablon::Save() {
  if (!Editing()) return;
  TSablonRec row = ShownSablon();
  // Blanks around the characters are not stored; ShowCurrent then shows the trimmed text.
  row.SBCHARS = tavrix::TrimBlanks(row.SBCHARS);
  try {
    WriteSablonFields(table_, row);
    // Inside the same try as the field writes, so a refusal of either keeps what was typed in the
    // controls.
    table_.Post();
  } catch (const std::exception& error) {
    // The edit stays open for a correction or İptal.
    ReportError(error);
    UpdateStates();
    return;
  }
  ShowCurrent();
}

void TFrmSablon::CancelEdit() {
  if (Editing()) table_.Cancel();
  // Puts the stored values back over whatever was typed.
  ShowCurrent();
}

void TFrmSablon::CharsEdited(const QString& text) {
  // setText moves the cursor to the end, so its place is kept: x typed between A and B gives AXB
  // with the cursor still after the X, at 2.
  const int at = chars_->cursorPosition();
  chars_->setText(ToQString(UpperCaseTr(FromQString(text))));
  chars_->setCursorPosition(at);
}

// Esc and closing the window come here, so an open edit does not outlive the dialog. An error from
// Cancel is dropped so that the window can still close.
void TFrmSablon::reject() {
  try {
    if (Editing()) table_.Cancel();
  } catch (const std::exception&) {
  }
  QDialog::reject();
}

void OpenSablonWindow(tavrix::TTavrixTable& table, int32_t sbno, const std::function<bool()>& may_change,
                      QWidget* parent) {
  TSablonDataSetTable sablon(table);
  // The lambda refers to the arguments of this call, so it has to run before the function returns.
  // The number it is given may decide between a single template and the list, as Init describes.
  ShowSablonForm(sablon, sbno, [&](int32_t at) {
    TFrmSablon window(table, may_change, parent);
    window.Init(at);
    window.exec();
  });
}

}  // namespace pirlev
