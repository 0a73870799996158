/*
 * Builds the program's small dialogs in code and carries their results back to the caller. The
 * template chooser returns a row number through Chosen(), while the font window works directly on
 * a font record and a barcode control that it holds by reference, so both must outlive it. There
 * ReadWindow copies the widgets into the record; applying passes the record on to the control, and
 * saving writes it to the settings file. The colour box helpers keep the colour value as item
 * data, so reading a choice back does not depend on the text shown.
 */
#include "barcode/app/small_windows.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "barcode/app/message_box.h"
#include "barcode/app/standard_colours.h"
#include "barcode/control/barcode_control.h"
#include "barcode/labels/label_templates.h"

namespace morvanix {
namespace {

QIcon Swatch(int32_t colour) {
  QPixmap pixmap(16, 12);
  // fromRgb() ignores the top byte, so a 0xRRGGBB value with zero there still gives an opaque
  // swatch.
  pixmap.fill(QColor::fromRgb(static_cast<QRgb>(colour)));
  return QIcon(pixmap);
}

// The font is copied, made bold and set back, because font() gives read-only access. The parent
// widget owns the label.
QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

// May be called again on a filled box, since the old items go first. The standard colours must be
// in place before the search, or a standard colour would be added a second time as a number.
void FillColourBox(QComboBox* box, int32_t colour) {
  box->clear();
  for (const TStandardColour& c : kStandardColours) box->addItem(Swatch(c.Value), c.TurkishName, c.Value);
  int index = box->findData(colour);
  if (index < 0) {
    // A colour outside the table gets its hexadecimal value as text, padded to six digits:
    // 0x00ab12 shows as #00AB12. The item data keeps the value as it was passed, so ColourOfBox
    // returns it unchanged.
    box->addItem(Swatch(colour), QString("#%1").arg(colour & 0xFFFFFF, 6, 16, QChar('0')).toUpper(), colour);
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
}

// Reads the item data of the current entry. With nothing selected the data is an invalid QVariant
// and the result is 0, which is also the value for black.
int32_t ColourOfBox(const QComboBox* box) { return box->currentData().toInt(); }

// --- template chooser ---

TFrmSablon::TFrmSablon(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Avery Etiket Şablonu Seçimi");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Heading("Avery A4 Hazır Etiket Kağıtları", this));
  Lb1 = new QListWidget(this);
  // Rows are added in template order, so a row number of the list is also the template index that
  // ParseSablon and Chosen() use. Sorting the list would break that.
  for (int i = 0; i < kSablonCount; ++i) {
    TSablonrec rec;
    ParseSablon(i, rec);
    Lb1->addItem(QString::fromStdString(rec.Name) + "  :  " + QString::fromStdString(rec.Category));
  }
  // Measured after the rows are added, because the hint comes from the items; the extra 40 pixels
  // leave room beside the longest line.
  Lb1->setMinimumWidth(Lb1->sizeHintForColumn(0) + 40);
  Lb1->setMinimumHeight(320);
  layout->addWidget(Lb1);
  LbKagit = new QLabel("Kağıt Boyutu", this);
  layout->addWidget(LbKagit);
  auto* sizes = new QHBoxLayout;
  LbEn = new QLabel(this);
  LbBoy = new QLabel(this);
  sizes->addWidget(new QLabel("Eni :", this));
  sizes->addWidget(LbEn);
  sizes->addSpacing(20);
  sizes->addWidget(new QLabel("Boyu :", this));
  sizes->addWidget(LbBoy);
  sizes->addStretch();
  layout->addLayout(sizes);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BtnSec = new QPushButton("SEÇ", this);
  BtnIptal = new QPushButton("İptal", this);
  buttons->addWidget(BtnSec);
  buttons->addWidget(BtnIptal);
  layout->addLayout(buttons);
  // The dialog follows its layout's size hint and cannot be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Moving through the list with the keyboard changes the row too, so the sizes below follow
  // without a click.
  connect(Lb1, &QListWidget::currentRowChanged, this, [this] { Lb1Click(); });
  connect(Lb1, &QListWidget::itemDoubleClicked, this, [this] { SecClick(); });
  connect(BtnSec, &QPushButton::clicked, this, &TFrmSablon::SecClick);
  connect(BtnIptal, &QPushButton::clicked, this, &QDialog::reject);
  // Selects the first template so that the size labels are filled and SEÇ has a row to return when
  // pressed at once.
  Lb1->setCurrentRow(0);
  Lb1Click();
}

void TFrmSablon::Lb1Click() {
  TSablonrec rec;
  // A row that ParseSablon rejects leaves the labels as they were.
  if (!ParseSablon(Lb1->currentRow(), rec)) return;
  const QLocale locale;
  LbEn->setText(locale.toString(rec.PageWidth, 'f', 2));
  LbBoy->setText(locale.toString(rec.PageHeight, 'f', 2));
  // Templates carry fractions of a millimetre while the paper test takes whole ones: 297.13 x
  // 210.08 becomes 297 x 210, shown as A4 yatay. The two size labels keep the fractions, written
  // with the user's decimal sign.
  const int w = static_cast<int>(std::trunc(rec.PageWidth));
  const int h = static_cast<int>(std::trunc(rec.PageHeight));
  LbKagit->setText("Kağıt Boyutu  " + QString::fromStdString(PaperName(w, h)) + " " +
                   (IsLandscape(w, h) ? "yatay" : "dikey"));
}

void TFrmSablon::SecClick() {
  // Stored before accept() ends the dialog. İptal goes straight to reject(), so chosen_ keeps its
  // -1 there.
  chosen_ = Lb1->currentRow();
  accept();
}

// --- preview ---

TFrmOnizle::TFrmOnizle(const QImage& picture, QWidget* parent) : QDialog(parent), picture_(picture) {
  setWindowTitle("Bir sayfanın görünümü");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Image = new QLabel(this);
  // Without an explicit minimum the label would ask for the full size of its pixmap, and the
  // window could not open at a quarter of it.
  Image->setMinimumSize(1, 1);
  Image->setScaledContents(true);
  Image->setPixmap(QPixmap::fromImage(picture_));
  layout->addWidget(Image);
  // A picture of 1680 x 2376 pixels opens as 420 x 594. The lower bound of 1 covers a null image.
  resize(std::max(1, picture_.width() / 4), std::max(1, picture_.height() / 4));
}

// --- font and colours ---

TFrmFontAyar::TFrmFontAyar(TFontAyarRec& rec, TEan& control, QWidget* parent)
    : QDialog(parent), rec_(rec), control_(control) {
  setWindowTitle(" Barkod Font ve Renk Ayarları");
  auto* grid = new QGridLayout(this);
  EYazitipi = new QFontComboBox(this);
  EYaziBoyutu = new QSpinBox(this);
  // The range has to be set before setValue() below, which clamps to it: with QSpinBox's default
  // maximum of 99 a stored size of 150 would turn into 99.
  EYaziBoyutu->setRange(1, 200);
  TBBold = new QToolButton(this);
  TBBold->setText("K");
  TBBold->setToolTip("Kalın");
  TBBold->setCheckable(true);
  QFont bold = TBBold->font();
  bold.setBold(true);
  TBBold->setFont(bold);
  TBItalic = new QToolButton(this);
  TBItalic->setText("İ");
  TBItalic->setToolTip("İtalik");
  TBItalic->setCheckable(true);
  QFont italic = TBItalic->font();
  italic.setItalic(true);
  TBItalic->setFont(italic);
  EYaziRengi = new QComboBox(this);
  ECizgiRengi = new QComboBox(this);
  grid->addWidget(Heading("YAZITİPİ", this), 0, 0);
  grid->addWidget(EYazitipi, 0, 1, 1, 3);
  grid->addWidget(Heading("YAZI BOYUTU", this), 1, 0);
  grid->addWidget(EYaziBoyutu, 1, 1);
  grid->addWidget(TBBold, 1, 2);
  grid->addWidget(TBItalic, 1, 3);
  grid->addWidget(Heading("YAZI RENGİ", this), 2, 0);
  grid->addWidget(EYaziRengi, 2, 1, 1, 3);
  grid->addWidget(Heading("ÇİZGİ RENGİ", this), 3, 0);
  grid->addWidget(ECizgiRengi, 3, 1, 1, 3);
  grid->addWidget(new QLabel("* barkod çizgilerinin rengi", this), 4, 1, 1, 3);
  auto* buttons = new QHBoxLayout;
  BtnUygula = new QPushButton("Uygula", this);
  BtnUygula->setToolTip("Font ve renk ayarlarını barkoda uygula");
  BtnKaydet = new QPushButton("Kaydet", this);
  BtnKaydet->setToolTip("Font ve renk ayarlarını kaydet");
  BtnKapat = new QPushButton("Kapat", this);
  BtnKapat->setToolTip("Bu pencereyi kapat");
  buttons->addWidget(BtnUygula);
  buttons->addWidget(BtnKaydet);
  buttons->addWidget(BtnKapat);
  grid->addLayout(buttons, 5, 0, 1, 4);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  connect(BtnUygula, &QPushButton::clicked, this, &TFrmFontAyar::UygulaClick);
  connect(BtnKaydet, &QPushButton::clicked, this, &TFrmFontAyar::KaydetClick);
  // Closing does not read the widgets, so changes neither applied nor saved are dropped. What
  // Uygula or Kaydet already put into the record stays there.
  connect(BtnKapat, &QPushButton::clicked, this, &QDialog::accept);

  // FormShow
  EYazitipi->setCurrentFont(QFont(QString::fromStdString(rec_.Name)));
  // The name is written into the edit field as well, so a font that is not installed here still
  // shows under its stored name, which ReadWindow takes back from the text.
  EYazitipi->setEditText(QString::fromStdString(rec_.Name));
  EYaziBoyutu->setValue(rec_.Size);
  // Style holds both flags in one number: 0 plain, 1 bold, 2 italic, 3 both. ReadWindow encodes it
  // the same way, and the two must change together.
  TBBold->setChecked(rec_.Style == 1 || rec_.Style == 3);
  TBItalic->setChecked(rec_.Style == 2 || rec_.Style == 3);
  FillColourBox(EYaziRengi, rec_.Color);
  FillColourBox(ECizgiRengi, rec_.LineColor);
}

void TFrmFontAyar::ReadWindow() {
  rec_.Name = EYazitipi->currentText().toStdString();
  rec_.Size = EYaziBoyutu->value();
  rec_.Color = ColourOfBox(EYaziRengi);
  rec_.LineColor = ColourOfBox(ECizgiRengi);
  const bool b = TBBold->isChecked(), i = TBItalic->isChecked();
  rec_.Style = b && i ? 3 : b ? 1 : i ? 2 : 0;
}

void TFrmFontAyar::UygulaClick() {
  ReadWindow();
  // Changes the barcode but writes no file, so the look lasts beyond this run only if Kaydet is
  // pressed too.
  ApplyFontRec(rec_, control_);
}

void TFrmFontAyar::KaydetClick() {
  // An answer other than mrEvet returns before ReadWindow, so refusing leaves the record untouched
  // as well as the file.
  if (ShowMessageBox("Onaylayınız",
                     "Yazıtipi ve renk ayarları bu şekilde kaydedilecek ve sonraki açılışlarda hatırlanacak.\r\r"
                     "Onaylıyor musunuz?",
                     miQuestion, "HE") != mrEvet)
    return;
  // The shared record changes here although the barcode on screen does not: its look waits for
  // Uygula. A failed write leaves the new values in the record.
  ReadWindow();
  if (!WriteFontSettings(rec_))
    ShowMessageBox("AYARLAR KAYDEDİLEMEDİ",
                   "Yazıtipi ve renk ayarları dosyaya yazılamadı:\r\r" + QString::fromStdString(FontSettingsPath()),
                   miStop, "T");
}

// --- about ---

TFrmHakkinda::TFrmHakkinda(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Morvanix Hakkında");
  auto* layout = new QVBoxLayout(this);
  QLabel* name = Heading("Morvanix", this);
  // Taken from the heading label, so the larger font stays bold.
  QFont big = name->font();
  big.setPointSize(big.pointSize() + 6);
  name->setFont(big);
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  for (const char* line : {"Barkod Etiket Programı", "Sürüm 1.0",
                           "EAN-8, EAN-13 ve 31 başka barkod türü; 98 hazır A4 etiket şablonu.",
                           "Kelvora Yazılım"}) {
    auto* label = new QLabel(line, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
  }
  auto* close = new QPushButton("TAMAM", this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace morvanix
