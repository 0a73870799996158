/*
 * Runs the main window: edits a barcode on a live control, lays out a sheet of its labels and
 * prints or previews it. The constructor builds the panels and loads the settings record; the
 * first show event copies that record into the fields, whose signals then feed the control. From
 * there on the control holds the barcode that is checked and printed, while the millimetre fields
 * are read anew into a layout record before a print or preview. Font choices sit in a separate
 * record that is applied to the control last.
 */
#include "barcode/app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QSignalBlocker>
#include <cmath>
#include <exception>
#include <utility>

#include "barcode/app/message_box.h"
#include "barcode/app/sheet_printing.h"
#include "barcode/app/small_windows.h"
#include "barcode/control/barcode_control.h"
#include "barcode/control/qt_paint_canvas.h"
#include "barcode/core/ean_specs.h"
#include "barcode/labels/label_templates.h"
#include "engine/lib/settings_location.h"
#include "engine/os/win1254.h"

namespace morvanix {
namespace {

constexpr const char* kPictureFilter = "Bitmap resmi (*.bmp);;Metafile (*.wmf);;EMF biçiminde (*.emf)";

// The codes 0, 1 and 2 are stored in the settings record and passed by the alignment buttons.
// Another value falls to Left, so a 7 read from a file gives Left.
TCaptionAlignment AlignmentOfCode(int code) {
  return code == 1 ? TCaptionAlignment::Center : code == 2 ? TCaptionAlignment::Right : TCaptionAlignment::Left;
}

// The inverse of AlignmentOfCode for 0 to 2, used when the settings are saved; what is neither
// Center nor Right is stored as 0.
int CodeOfAlignment(TCaptionAlignment alignment) {
  return alignment == TCaptionAlignment::Center ? 1 : alignment == TCaptionAlignment::Right ? 2 : 0;
}


// The first character of `text` that Windows-1254 cannot hold: its 1-based place and the
// character; place 0 when every one fits.
std::pair<int, QString> FirstForeignChar(const QString& text) {
  // Goes by code points, so a character beyond 16 bits, such as an emoji, is returned whole rather
  // than as half a surrogate pair. In "a中b" the result is place 2 with the middle character.
  int place = 0;
  for (const char32_t c : text.toStdU32String()) {
    ++place;
    if (!tavrix::UnicodeToWin1254(c)) return {place, QString::fromUcs4(&c, 1)};
  }
  return {0, QString()};
}

QString ForeignCharText(int place, const QString& character) {
  return "Girilen metnin " + QString::number(place) + ". karakteri \"" + character +
         "\" bu programda kullanılamaz: Türkçe karakter kümesinde (Windows-1254) yok.\r\rLütfen düzeltiniz.";
}

// Why `text` cannot stand in a text field (empty: it can): a character Windows-1254 lacks.
QString TextProblem(const QString& text) {
  // Place 0 is the sign that the whole text fits; the character is empty then and must not be
  // quoted.
  const auto [place, character] = FirstForeignChar(text);
  return place ? ForeignCharText(place, character) : QString();
}

// Why `text` cannot be the code of `control`'s kind: a character Windows-1254 lacks, or one
// the PDF417 mode cannot take (named from place `from` on when there is one there).
QString CodeProblem(const QString& text, const TEan& control, size_t from = 0) {
  // This test comes first and holds for every kind. Only text that passes it is converted for the
  // PDF417 search, where one byte stands for one character, so an index found there can be
  // reported as a place.
  if (const QString problem = TextProblem(text); !problem.isEmpty()) return problem;
  const TBarcodeSettings& s = control.Settings();
  if (s.TypBarCode != bcPDF417) return QString();
  const std::string code = FromQString(text);
  // Searches from `from` on and falls back to the whole code when nothing is found there or `from`
  // is at the end. With `from` 3 and a hit at index 1 of the rest, bad becomes 4 and the message
  // names character 5.
  size_t bad = from < code.size() ? FindPDF417BadChar(std::string_view(code).substr(from), s.PDF417.Mode)
                                  : std::string::npos;
  bad = bad == std::string::npos ? FindPDF417BadChar(code, s.PDF417.Mode) : bad + from;
  if (bad == std::string::npos) return QString();
  return "Girilen metnin " + QString::number(static_cast<int>(bad) + 1) + ". karakteri \"" +
         ToQString(code.substr(bad, 1)) +
         "\" PDF417 barkoduna yazılamaz.\r\rPDF417 barkodu Türkçe harfleri (Ç, Ğ, İ, ı, Ö, Ş, Ü) taşıyamaz; "
         "İngilizce harfler, rakamlar ve işaretler kullanılabilir.\r\rLütfen düzeltiniz.";
}

// How many characters of `text` a PDF417 code of `control` cannot take (0 for other kinds).
int Pdf417RefusedCount(const QString& text, const TEan& control) {
  const TBarcodeSettings& s = control.Settings();
  if (s.TypBarCode != bcPDF417) return 0;
  const std::string code = FromQString(text);
  int count = 0;
  // Each search resumes just behind the last hit. With refused characters at indexes 1 and 3 of a
  // four-character code, `from` goes 0, 2, 4; the rest is then empty and the count is 2.
  for (size_t from = 0, bad = 0;
       (bad = FindPDF417BadChar(std::string_view(code).substr(from), s.PDF417.Mode)) != std::string::npos;
       from += bad + 1)
    ++count;
  return count;
}

QString ValidCharsText(TTypBarCode kind) {
  return "Geçerli karakterler : " + ToQString(SetOfCharsText(BarCodeInfo(kind).CharSet));
}

// A millimetre field with two decimals that cannot go below 0. The gaps inside a label pass 20 as
// the limit; the other lengths use the default.
QDoubleSpinBox* Length(QWidget* parent, double most = 1000) {
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(2);
  box->setRange(0, most);
  box->setSingleStep(1);
  box->setMinimumWidth(80);
  return box;
}

// Integer fields that refuse the minus key.
QSpinBox* Whole(QWidget* parent, int most) {
  auto* box = new QSpinBox(parent);
  box->setRange(0, most);
  box->setMinimumWidth(80);
  return box;
}

QToolButton* AlignButton(QWidget* parent, const QString& text, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(hint);
  return button;
}

}  // namespace

QStringList CommandLineArguments(int argc, char** argv) {
  QStringList arguments;
  // Starts at 1 because argv[0] is the program itself, so index 0 of the result is the first real
  // argument, as FormShow expects.
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

TFrmMain::TFrmMain(const QString& programFolder, const QStringList& arguments)
    : QWidget(nullptr), arguments_(arguments), printer_(QPrinter::HighResolution) {
  // An empty name means the folder of the executable. The path is made absolute, so a later change
  // of the working directory does not move the settings file.
  folder_ = QDir(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder).absolutePath();
  setWindowTitle(kProgramTitle);
  // The printer can already be set to PDF here, as when Qt finds no system printer. No file name
  // is given yet; ChoosePdfFile asks for one before printing.
  if (printer_.outputFormat() == QPrinter::PdfFormat) MakePdfPrinter(printer_, QString());
  // The window must be built before FormCreate, which reads the starting font from the EAN
  // control.
  BuildWindow();
  FormCreate();
}

TFrmMain::~TFrmMain() {
  // Destroying the window hides it, and the focus leaving a field (editingFinished) would
  // reach this object's handlers after it is gone: its children are cut off first.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

// With RunDialog set, that hook answers the dialog in place of the user; otherwise exec blocks
// until it is closed. Callers use the returned code or question the dialog object afterwards.
int TFrmMain::Run(QDialog& dialog) { return RunDialog ? RunDialog(dialog) : dialog.exec(); }

// --- building the window ---

void TFrmMain::BuildWindow() {
  auto* grid = new QGridLayout(this);
  grid->addWidget(BuildBuilderPanel(), 0, 0);
  grid->addWidget(BuildBarcodePanel(), 0, 1);
  grid->addWidget(BuildSettingsPanel(), 1, 0);
  grid->addWidget(BuildPrintPanel(), 1, 1);
  grid->setColumnStretch(1, 1);

  PopupMenu = new QMenu(this);
  PopupMenu->addAction("Morvanix Hakkında...", this, &TFrmMain::AboutClick);
  PopupMenu->addSeparator();
  PopupMenu->addAction("ÇIKIŞ", this, &QWidget::close);
}

QWidget* TFrmMain::BuildBuilderPanel() {
  PanelTur = new QGroupBox("Barkod Türü", this);
  auto* grid = new QGridLayout(PanelTur);
  auto* heading = new QLabel("EAN Barkod Numarası Üreticisi:", PanelTur);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  grid->addWidget(heading, 0, 0, 1, 3);
  // Lets only digits in but accepts an empty field, so BtnUretClick has to test for emptiness
  // itself.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
  auto codeField = [&](int most, const char* text) {
    auto* edit = new QLineEdit(text, PanelTur);
    edit->setMaxLength(most);
    edit->setValidator(digits);
    edit->setMaximumWidth(90);
    return edit;
  };
  EUlkeKodu = codeField(3, "869");
  EUreticiKodu = codeField(5, "0143");
  EUrunKodu = codeField(5, "01001");
  LbUreticiKodu = new QLabel("Üretici Kodu", PanelTur);
  grid->addWidget(new QLabel("Ülke Kodu", PanelTur), 1, 0);
  grid->addWidget(EUlkeKodu, 1, 1);
  grid->addWidget(LbUreticiKodu, 2, 0);
  grid->addWidget(EUreticiKodu, 2, 1);
  grid->addWidget(new QLabel("Ürün Kodu", PanelTur), 3, 0);
  grid->addWidget(EUrunKodu, 3, 1);
  CBEanTur = new QComboBox(PanelTur);
  CBEanTur->addItems({"EAN-8", "EAN-13"});
  CBEanTur->setCurrentIndex(1);
  grid->addWidget(new QLabel("EAN Türü", PanelTur), 4, 0);
  grid->addWidget(CBEanTur, 4, 1);
  BtnUret = new QPushButton("ÜRET", PanelTur);
  BtnUret->setToolTip("Barkod Numarası Üret");
  BtnArtir = new QToolButton(PanelTur);
  BtnArtir->setArrowType(Qt::UpArrow);
  BtnArtir->setToolTip("Barkod numarasını otomatik 1 artır");
  grid->addWidget(BtnUret, 5, 0, 1, 2);
  grid->addWidget(BtnArtir, 5, 2);
  grid->setRowStretch(6, 1);

  EUlkeKodu->installEventFilter(this);
  // Waits until the entry is finished, because the room left for the maker code depends on the
  // complete country code, not on each key typed.
  connect(EUlkeKodu, &QLineEdit::editingFinished, this, &TFrmMain::EUlkeKoduExit);
  connect(CBEanTur, &QComboBox::currentIndexChanged, this, &TFrmMain::CBEanTurChange);
  connect(BtnUret, &QPushButton::clicked, this, &TFrmMain::BtnUretClick);
  connect(BtnArtir, &QToolButton::clicked, this, &TFrmMain::BtnArtirClick);
  return PanelTur;
}

QWidget* TFrmMain::BuildBarcodePanel() {
  auto* panel = new QGroupBox(this);
  auto* layout = new QVBoxLayout(panel);
  EAN = new TEan(panel);
  SetUpLabelControl(*EAN);
  EAN->setMinimumSize(260, 130);
  EAN->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(EAN, 1);
  auto* row = new QHBoxLayout;
  BtnResimKaydet = new QToolButton(panel);
  BtnResimKaydet->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  BtnResimKaydet->setToolTip("Barkod Görününümü Kaydet");
  BtnFontAyar = new QToolButton(panel);
  BtnFontAyar->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  BtnFontAyar->setToolTip("Font ve Renk Ayarları");
  auto* label = new QLabel("Barkod Görünümü", panel);
  label->setToolTip("Barkod font ve renk ayarları");
  // A QLabel has no click signal, so its double click is caught in eventFilter.
  label->installEventFilter(this);
  row->addWidget(BtnResimKaydet);
  row->addStretch();
  row->addWidget(label);
  row->addWidget(BtnFontAyar);
  layout->addLayout(row);
  connect(BtnResimKaydet, &QToolButton::clicked, this, &TFrmMain::ResimKaydetClick);
  connect(BtnFontAyar, &QToolButton::clicked, this, &TFrmMain::BtnFontAyarClick);
  connect(EAN, &TEan::EditorRequested, this, [this] { BtnFontAyarClick(); });
  return panel;
}

QWidget* TFrmMain::BuildSettingsPanel() {
  auto* panel = new QGroupBox("Barkod Ayarları", this);
  auto* grid = new QGridLayout(panel);
  EBarkod = new QLineEdit(panel);
  EBarkod->setMaxLength(static_cast<int>(kBarCodeMax));
  EBType = new QComboBox(panel);
  EBType->setMaxVisibleItems(20);
  LbGecerliChars = new QLabel(panel);
  LbGecerliChars->setWordWrap(true);
  LbGecerliChars->setMinimumWidth(300);
  LbGecerliChars->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for the longest list (Code 128's) at the narrowest width, so that the window's
  // opening size shows every kind's list whole.
  int listHeight = 0;
  for (int kind = 0; kind < kBarCodeKindCount; ++kind) {
    LbGecerliChars->setText(ValidCharsText(static_cast<TTypBarCode>(kind)));
    listHeight = std::max(listHeight, LbGecerliChars->heightForWidth(LbGecerliChars->minimumWidth()));
  }
  LbGecerliChars->clear();
  LbGecerliChars->setMinimumHeight(listHeight);
  LbHeader = new QLineEdit(panel);
  LbHeader->setMaxLength(static_cast<int>(kCaptionMax));
  CBHeader = new QCheckBox("Üst başlık gösterilsin", panel);
  LbFooter = new QLineEdit(panel);
  LbFooter->setMaxLength(static_cast<int>(kCaptionMax));
  CBFooter = new QCheckBox("Alt başlık gösterilsin", panel);
  CBSecurity = new QCheckBox("Barkod çubuklarının genişliğini güvenli ayarla", panel);
  CBSecurity->setToolTip(
      "Eğer işaretlenirse, barkod çubuklarının genişliği okuma güvenliğini artırmak için otomatik ayarlanır");
  CBLabels = new QCheckBox("Barkod rakamları gösterilmesin", panel);
  CBLabels->setToolTip("Eğer işaretlenirse barkod rakamları gösterilmez");
  CBStartLines = new QCheckBox("Başlangıç-Bitiş çubukları normal gösterilsin", panel);
  CBStartLines->setToolTip("Eğer işaretlenirse bütün barkod çubukları aynı uzunlukta olur");
  // The positions 0, 1, 2 stand for left, centre and right and are passed on as alignment codes
  // below, so the order must match AlignmentOfCode.
  const char* glyphs[3] = {"◧", "▣", "◨"};
  const char* hints[3] = {"Sola yasla", "Ortala", "Sağa yasla"};
  auto* headerRow = new QHBoxLayout;
  auto* footerRow = new QHBoxLayout;
  headerRow->addWidget(LbHeader, 1);
  footerRow->addWidget(LbFooter, 1);
  for (int i = 0; i < 3; ++i) {
    HeaderAlign[i] = AlignButton(panel, glyphs[i], hints[i]);
    FooterAlign[i] = AlignButton(panel, glyphs[i], hints[i]);
    headerRow->addWidget(HeaderAlign[i]);
    footerRow->addWidget(FooterAlign[i]);
    // The index is captured by value, since the loop variable is gone by the time a button is
    // clicked.
    connect(HeaderAlign[i], &QToolButton::clicked, this, [this, i] { SetCaptionAlignment(true, i); });
    connect(FooterAlign[i], &QToolButton::clicked, this, [this, i] { SetCaptionAlignment(false, i); });
  }
  // The row number moves on with the last widget of each row; a label placed before it uses the
  // same r.
  int r = 0;
  grid->addWidget(new QLabel("BARKOD", panel), r, 0);
  grid->addWidget(EBarkod, r++, 1);
  grid->addWidget(new QLabel("Barkod Türü", panel), r, 0);
  grid->addWidget(EBType, r++, 1);
  grid->addWidget(LbGecerliChars, r++, 0, 1, 2);
  grid->addWidget(new QLabel("Üst Başlık", panel), r, 0);
  grid->addLayout(headerRow, r++, 1);
  grid->addWidget(CBHeader, r++, 1);
  grid->addWidget(new QLabel("Alt Başlık", panel), r, 0);
  grid->addLayout(footerRow, r++, 1);
  grid->addWidget(CBFooter, r++, 1);
  grid->addWidget(CBSecurity, r++, 0, 1, 2);
  grid->addWidget(CBLabels, r++, 0, 1, 2);
  grid->addWidget(CBStartLines, r++, 0, 1, 2);
  grid->setRowStretch(r, 1);

  connect(EBarkod, &QLineEdit::textChanged, this, &TFrmMain::EBarkodChange);
  // The activated signal comes only from a choice by the user. Code that calls setCurrentIndex on
  // this box must therefore call EBTypeChange itself, as FormShow and BtnUretClick do.
  connect(EBType, &QComboBox::activated, this, &TFrmMain::EBTypeChange);
  connect(CBHeader, &QCheckBox::toggled, this, &TFrmMain::CBHeaderClick);
  connect(CBFooter, &QCheckBox::toggled, this, &TFrmMain::CBFooterClick);
  connect(LbHeader, &QLineEdit::textChanged, this, &TFrmMain::LbHeaderChange);
  connect(LbFooter, &QLineEdit::textChanged, this, &TFrmMain::LbFooterChange);
  connect(CBSecurity, &QCheckBox::toggled, this,
          [this](bool on) { EAN->ChangeSettings([on](TBarcodeSettings& s) { s.Security = on; }); });
  // The box asks for the digits to be hidden while the setting says whether they are shown, so the
  // value is inverted here and again when FormShow ticks the box. The start and stop lines below
  // work the same way.
  connect(CBLabels, &QCheckBox::toggled, this,
          [this](bool on) { EAN->ChangeSettings([on](TBarcodeSettings& s) { s.ShowLabels = !on; }); });
  connect(CBStartLines, &QCheckBox::toggled, this,
          [this](bool on) { EAN->ChangeSettings([on](TBarcodeSettings& s) { s.StartStopLines = !on; }); });
  return panel;
}

QWidget* TFrmMain::BuildPrintPanel() {
  auto* panel = new QGroupBox("Barkodu Yazdırma Ayarları ( tüm değerler milimetre )", this);
  auto* layout = new QVBoxLayout(panel);
  auto* fields = new QGridLayout;
  E_Width = Length(panel);
  E_Height = Length(panel);
  E_Hor = Length(panel);
  E_Ver = Length(panel);
  E_YatayBos = Length(panel, 20);
  E_DikeyBos = Length(panel, 20);
  E_Left = Length(panel);
  E_Top = Length(panel);
  E_Right = Length(panel);
  E_Bottom = Length(panel);
  E_Count = Whole(panel, 99999);
  E_Count->setToolTip("Barkod etiketinden kaç tane yazdırılacak?");
  // The range only bounds the entry; whether the position suits the sheet is tested by CheckStart
  // against the computed layout when printing.
  EPosition = Whole(panel, kMaxStartPosition);
  EPosition->setToolTip(
      "İsterseniz, sayfadaki hangi etiketten itibaren yazdırılacağını buraya girebilirsiniz");
  const std::pair<const char*, QWidget*> left[] = {
      {"Etiket Genişliği", E_Width}, {"Etiket Yüksekliği", E_Height}, {"Etiketarası yatay boşluk", E_Hor},
      {"Etiketarası dikey boşluk", E_Ver}, {"Etiketiçi yatay boşluk", E_YatayBos},
      {"Etiketiçi dikey boşluk", E_DikeyBos}};
  const std::pair<const char*, QWidget*> right[] = {
      {"Soldan boşluk", E_Left},  {"Üstten boşluk", E_Top},     {"Sağdan boşluk", E_Right},
      {"Alttan boşluk", E_Bottom}, {"Etiket Sayısı", E_Count}, {"Başlangıç No", EPosition}};
  // Each pass fills one grid row with a pair from both tables, so the tables must keep equal
  // lengths. Column 2 stays empty as the gap between the halves.
  for (int i = 0; i < 6; ++i) {
    fields->addWidget(new QLabel(left[i].first, panel), i, 0);
    fields->addWidget(left[i].second, i, 1);
    fields->addWidget(new QLabel(right[i].first, panel), i, 3);
    fields->addWidget(right[i].second, i, 4);
  }
  fields->setColumnMinimumWidth(2, 16);
  layout->addLayout(fields);

  auto* status = new QGridLayout;
  LblPrinter = new QLabel(panel);
  LblSayfa = new QLabel(panel);
  LblEtiket = new QLabel(panel);
  const std::pair<const char*, QLabel*> lines[] = {{" YAZICI", LblPrinter}, {" SAYFA", LblSayfa}, {" ETİKET", LblEtiket}};
  for (int i = 0; i < 3; ++i) {
    auto* name = new QLabel(lines[i].first, panel);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    status->addWidget(name, i, 0);
    status->addWidget(lines[i].second, i, 1);
  }
  status->setColumnStretch(1, 1);
  layout->addLayout(status);

  BtnYaziciSecimi = new QPushButton("Yazıcı Seçimi", panel);
  BtnSayfaYapisi = new QPushButton(" Sayfa Yapısı", panel);
  BtnAyarKaydet = new QPushButton("Ayarı Kaydet", panel);
  BtnAyarKaydet->setToolTip("Etiket ve barkod ayarlarını kaydetmek için tıklayınız");
  BtnSablon = new QPushButton("Şablon Seçimi", panel);
  BtnSablon->setToolTip("Avery A4 etiket şablonlarından seçim yapmak için tıklayınız");
  BtnOnizle = new QPushButton("Baskı Önizle", panel);
  BtnYaz = new QPushButton("Yaz", panel);
  BtnKapat = new QPushButton("Kapat", panel);
  auto* row1 = new QHBoxLayout;
  auto* row2 = new QHBoxLayout;
  for (QPushButton* b : {BtnYaziciSecimi, BtnSayfaYapisi, BtnAyarKaydet, BtnSablon}) row1->addWidget(b);
  for (QPushButton* b : {BtnOnizle, BtnYaz, BtnKapat}) row2->addWidget(b);
  layout->addLayout(row1);
  layout->addLayout(row2);
  PB = new QProgressBar(panel);
  PB->setToolTip("Yazdırılıyor... Lütfen bekleyiniz");
  // Shown only while BtnYazClick or BtnOnizleClick is working.
  PB->setVisible(false);
  layout->addWidget(PB);
  layout->addStretch();

  connect(BtnYaziciSecimi, &QPushButton::clicked, this, &TFrmMain::YaziciSecimiClick);
  connect(BtnSayfaYapisi, &QPushButton::clicked, this, &TFrmMain::SayfaYapisiClick);
  connect(BtnAyarKaydet, &QPushButton::clicked, this, &TFrmMain::AyarKaydetClick);
  connect(BtnSablon, &QPushButton::clicked, this, &TFrmMain::SablonClick);
  connect(BtnOnizle, &QPushButton::clicked, this, &TFrmMain::BtnOnizleClick);
  connect(BtnYaz, &QPushButton::clicked, this, &TFrmMain::BtnYazClick);
  connect(BtnKapat, &QPushButton::clicked, this, &QWidget::close);
  return panel;
}

// --- start ---

void TFrmMain::FormCreate() {
  // This is the path the settings are written to. The file read at start may be a different one,
  // chosen below, but saving goes here in either case.
  cfg_path_ = QString::fromStdString(
      tavrix::ProgramFilePath(QFile::encodeName(folder_).toStdString(), kProgramTitle, kBarkodCfgName));
  // A settings file that came with a program in a read-only folder is still read.
  const QString readPath = QFile::decodeName(
      tavrix::ProgramFileToRead(QFile::encodeName(folder_).toStdString(), QFile::encodeName(cfg_path_).toStdString(),
                                kBarkodCfgName)
          .c_str());
  // Any result but Ok replaces the whole record with the defaults, so a partly read file leaves no
  // mixture behind. A missing file, as on a first start, brings no warning, yet the defaults are
  // still written at once.
  const TCfgLoad loaded = LoadBarkodCfg(QFile::encodeName(readPath).toStdString(), cfg_);
  if (loaded != TCfgLoad::Ok) {
    SetBarkodCfgDefaults(cfg_);
    if (loaded != TCfgLoad::Missing)
      ShowMessageBox("AYAR DOSYASI HATALI",
                     "Ayar dosyası okunamadı veya bozuk:\r\r" + readPath +
                         "\r\rVarsayılan ayarlar yüklendi ve dosyaya yazılıyor.",
                     miWarning, "T");
    if (!WriteBarkodCfg(QFile::encodeName(cfg_path_).toStdString(), cfg_))
      ShowMessageBox("AYARLAR KAYDEDİLEMEDİ",
                     "Varsayılan ayarlar dosyaya yazılamadı:\r\r" + cfg_path_ +
                         "\r\rAyarlar bu açılışta geçerli, ancak sonraki açılışta hatırlanmayacak.",
                     miStop, "T");
  }
  // The control's own font stands in for values that the user's settings lack. The result reaches
  // the control only at the end of FormShow.
  font_ = FontRecFromControl(*EAN);
  ReadFontSettings(font_);
}

void TFrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first showing loads the settings; hiding and showing the window again must not
  // overwrite what the user has entered since. The flag is set before the call, so a show event
  // arriving during FormShow cannot start it twice.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TFrmMain::FormShow() {
  std::vector<std::string> names;
  // The item order has to be the order of the kinds: EBTypeChange casts the index to TTypBarCode,
  // and the settings store the index as the kind.
  FillTypeList(names, true);
  for (const std::string& name : names) EBType->addItem(ToQString(name));
  EBType->setCurrentIndex(cfg_.Kind);
  // The kind first: a kind change replaces the code with the kind's sample.
  CBEanTur->setCurrentIndex(1);
  // Setting the index in code does not trigger this handler, so it is called by hand. The code
  // field is still empty here and takes the kind's sample, which the saved code replaces next.
  EBTypeChange();
  EBarkod->setText(ToQString(cfg_.BarCode));
  // setText sends no signal when the text is already the same, so the control is given the code
  // directly as well.
  EAN->SetBarCode(cfg_.BarCode);

  TBarcodeCaptionSettings header = EAN->Settings().Caption;
  header.Visible = cfg_.HeaderVisible;
  // A hidden caption has empty text in the control, while the saved text goes to the edit field
  // further down and waits there until the box is ticked.
  header.Text = cfg_.HeaderVisible ? cfg_.HeaderText : std::string();
  header.Alignment = AlignmentOfCode(cfg_.HeaderAlign);
  EAN->SetCaption(header);
  TBarcodeCaptionSettings footer = EAN->Settings().CaptionBottom;
  footer.Visible = cfg_.FooterVisible;
  footer.Text = cfg_.FooterVisible ? cfg_.FooterText : std::string();
  footer.Alignment = AlignmentOfCode(cfg_.FooterAlign);
  EAN->SetCaptionBottom(footer);
  EAN->ChangeSettings([this](TBarcodeSettings& s) {
    s.Security = cfg_.Security;
    s.ShowLabels = cfg_.ShowLabels;
    s.StartStopLines = cfg_.StartStopLines;
  });

  E_Width->setValue(cfg_.Width);
  E_Height->setValue(cfg_.Height);
  E_Count->setValue(cfg_.Count);
  E_Left->setValue(cfg_.Left);
  E_Top->setValue(cfg_.Top);
  E_Right->setValue(cfg_.Right);
  E_Bottom->setValue(cfg_.Bottom);
  E_Ver->setValue(cfg_.VerGap);
  E_Hor->setValue(cfg_.HorGap);
  E_YatayBos->setValue(cfg_.InnerHor);
  E_DikeyBos->setValue(cfg_.InnerVer);

  EUlkeKodu->setText(ToQString(cfg_.UlkeKodu));
  EUreticiKodu->setText(ToQString(cfg_.UreticiKodu));
  EUrunKodu->setText(ToQString(cfg_.UrunKodu));
  // Ticking the box runs CBHeaderClick while the header field is still empty, which clears the
  // caption text. The setText after it restores the text through LbHeaderChange, because the
  // caption is visible by then. The footer goes the same way.
  CBHeader->setChecked(cfg_.HeaderVisible);
  LbHeader->setText(ToQString(cfg_.HeaderText));
  CBFooter->setChecked(cfg_.FooterVisible);
  LbFooter->setText(ToQString(cfg_.FooterText));
  CBSecurity->setChecked(cfg_.Security);
  CBLabels->setChecked(!EAN->Settings().ShowLabels);
  CBStartLines->setChecked(!EAN->Settings().StartStopLines);

  // Exactly four arguments are used, in the order code, kind, header, footer. The kind may have
  // spaces around it but must be 0 or 1: " 1 " is accepted, while "2" or "x" leaves all four
  // unused.
  if (arguments_.size() == 4) {
    bool number = false;
    const int kind = arguments_[1].trimmed().toInt(&number);
    if (number && (kind == 0 || kind == 1)) {
      // The kind first, so that the code is checked as a code of that kind.
      EBType->setCurrentIndex(kind);
      EBTypeChange();
      EBarkod->setText(arguments_[0].trimmed());
      // Called as well because setText stays silent when the field already holds this code.
      EBarkodChange();
      // These texts fill the fields; they appear on the barcode only where the saved settings make
      // the caption visible.
      LbHeader->setText(arguments_[2]);
      LbFooter->setText(arguments_[3]);
    }
  }

  // The paper turned as it was when the settings were saved (a landscape template).
  if (cfg_.Landscape) printer_.setPageOrientation(QPageLayout::Landscape);
  // The layout is computed once here and the fields are connected afterwards, so loading the
  // values above does not recompute it for each one. The count and the gaps inside a label are not
  // connected; SharedChecks reads them afresh before they matter.
  LayoutChanged();
  for (QDoubleSpinBox* box : {E_Width, E_Height, E_Top, E_Left, E_Bottom, E_Right, E_Hor, E_Ver})
    connect(box, &QDoubleSpinBox::valueChanged, this, &TFrmMain::LayoutChanged);
  ApplyFontRec(font_, *EAN);
}

// --- barcode fields ---

bool TFrmMain::RefuseEntry(QLineEdit* edit, QString& accepted, const QString& problem) {
  // A good entry becomes the text to return to after the next bad one. The result is true when the
  // entry was refused, and the calling handler must then stop before passing anything to the
  // control.
  if (problem.isEmpty()) {
    accepted = edit->text();
    return false;
  }
  {
    // Without the blocker, putting the old text back would run the change handler again from
    // inside itself. It is released before the message opens.
    const QSignalBlocker quiet(edit);
    edit->setText(accepted);
  }
  ShowMessageBox("GEÇERSİZ KARAKTER", problem, miWarning, "T");
  return true;
}

void TFrmMain::EBarkodChange() {
  const QString typed = EBarkod->text().trimmed();
  const QString before = barkodAccepted_.trimmed();
  // A code kept through a change to PDF417 may hold letters it cannot take (told then): an
  // edit that brings no new one is taken, so that the code can be mended key by key; the
  // message names the new one.
  size_t same = 0;
  while (same < static_cast<size_t>(std::min(typed.size(), before.size())) && typed[same] == before[same]) ++same;
  QString problem = CodeProblem(typed, *EAN, same);
  // An edit passes when it does not raise the number of refused characters. From a code with two
  // of them, deleting one leaves 1 against 2 and is taken; adding a third gives 3 against 2 and is
  // undone. A character that Windows-1254 lacks is not excused this way.
  if (!problem.isEmpty() && TextProblem(typed).isEmpty() &&
      Pdf417RefusedCount(typed, *EAN) <= Pdf417RefusedCount(before, *EAN))
    problem.clear();
  if (RefuseEntry(EBarkod, barkodAccepted_, problem)) return;
  // The control gets the code without surrounding spaces, though the field keeps them as typed.
  EAN->SetBarCode(FromQString(EBarkod->text().trimmed()));
}

void TFrmMain::EBTypeChange() {
  // An empty combo box reports -1; the range test also protects the cast to the enum.
  const int index = EBType->currentIndex();
  if (index < 0 || index >= kBarCodeKindCount) return;
  const auto kind = static_cast<TTypBarCode>(index);
  try {
    // The kind is set before the code is checked, because CodeProblem takes the kind and the
    // PDF417 mode from the control.
    EAN->SetTypBarCode(kind);
  } catch (const std::exception&) {
    // A PDF417 sample the settings refuse leaves the control's code; the barcode shows it.
  }
  // The code in the field stays the code (what is printed is what the field shows); an
  // empty field takes the kind's sample.
  const QString typed = EBarkod->text().trimmed();
  if (typed.isEmpty()) {
    EBarkod->setText(ToQString(EAN->BarCode()));
  } else {
    // Puts the typed code back over the sample that came with the new kind. A character the kind
    // cannot take is only reported: field and control both keep the code, and EBarkodChange lets
    // the user mend it.
    EAN->SetBarCode(FromQString(typed));
    const QString problem = CodeProblem(typed, *EAN);
    if (!problem.isEmpty()) ShowMessageBox("GEÇERSİZ KARAKTER", problem, miWarning, "T");
  }
  const TBarCodeInfo info = BarCodeInfo(kind);
  PanelTur->setTitle("Barkod Türü : " + ToQString(info.Name));
  LbGecerliChars->setText(ValidCharsText(kind));
}

void TFrmMain::CBHeaderClick() {
  // The caption is changed as a copy and handed back whole, which keeps its alignment and font.
  // Unticking empties the text in the control only; the field still has it and supplies it when
  // the box is ticked again.
  TBarcodeCaptionSettings caption = EAN->Settings().Caption;
  caption.Visible = CBHeader->isChecked();
  caption.Text = caption.Visible ? FromQString(LbHeader->text()) : std::string();
  EAN->SetCaption(caption);
}

void TFrmMain::CBFooterClick() {
  // Mirrors CBHeaderClick for the lower caption; a change to one usually belongs in the other.
  TBarcodeCaptionSettings caption = EAN->Settings().CaptionBottom;
  caption.Visible = CBFooter->isChecked();
  caption.Text = caption.Visible ? FromQString(LbFooter->text()) : std::string();
  EAN->SetCaptionBottom(caption);
}

void TFrmMain::LbHeaderChange() {
  // The text is checked even while the caption is hidden, since CBHeaderClick later passes the
  // field's text on without a check of its own.
  if (RefuseEntry(LbHeader, headerAccepted_, TextProblem(LbHeader->text()))) return;
  TBarcodeCaptionSettings caption = EAN->Settings().Caption;
  // While the caption is hidden the new text stays in the field and is picked up when the box is
  // ticked.
  if (!caption.Visible) return;
  caption.Text = FromQString(LbHeader->text());
  EAN->SetCaption(caption);
}

void TFrmMain::LbFooterChange() {
  // The footer has its own last accepted text, so a refusal here cannot bring back header text.
  if (RefuseEntry(LbFooter, footerAccepted_, TextProblem(LbFooter->text()))) return;
  TBarcodeCaptionSettings caption = EAN->Settings().CaptionBottom;
  if (!caption.Visible) return;
  caption.Text = FromQString(LbFooter->text());
  EAN->SetCaptionBottom(caption);
}

// Works on hidden captions too, so an alignment chosen while a caption is off is in place when it
// is shown and is saved with the settings.
void TFrmMain::SetCaptionAlignment(bool header, int code) {
  TBarcodeCaptionSettings caption = header ? EAN->Settings().Caption : EAN->Settings().CaptionBottom;
  caption.Alignment = AlignmentOfCode(code);
  header ? EAN->SetCaption(caption) : EAN->SetCaptionBottom(caption);
}

// Country and maker code share seven digits, 3 + 4 or 2 + 5, which with five product digits makes
// twelve. Lowering the maximum also cuts longer text already there: with country 869, "01430"
// becomes "0143".
void TFrmMain::EUlkeKoduExit() { EUreticiKodu->setMaxLength(EUlkeKodu->text().size() == 3 ? 4 : 5); }

void TFrmMain::CBEanTurChange() {
  // An EAN-8 number is built without a maker code, so the field is hidden; its text stays for a
  // return to EAN-13.
  const bool ean13 = CBEanTur->currentText() == "EAN-13";
  LbUreticiKodu->setVisible(ean13);
  EUreticiKodu->setVisible(ean13);
}

void TFrmMain::BtnUretClick() {
  // Returns nothing, so that `return fail(...)` can show the message, put the cursor in the faulty
  // field and leave the handler in one statement.
  auto fail = [](const QString& caption, const QString& text, QLineEdit* field) {
    ShowMessageBox(caption, text, miWarning, "T");
    field->setFocus();
  };
  const QString country = EUlkeKodu->text();
  const bool ean13 = CBEanTur->currentText() == "EAN-13";
  if (country.size() <= 1)
    return fail("Ülke kodu yanlış",
                "Ülke kodu 2 veya 3 rakamlı bir sayı olmalıdır.\r\rTürkiyenin EAN ülke kodu = 869\r\rLütfen "
                "düzeltiniz.",
                EUlkeKodu);
  if (ean13 && EUreticiKodu->text().isEmpty())
    return fail("Üretici Kodu boş",
                "EAN-13 barkodları için üretici kodu boş bırakılamaz.\r\rLütfen üretici kodunu giriniz.",
                EUreticiKodu);
  if (EUrunKodu->text().isEmpty())
    return fail("Ürün Kodu boş", "Ürün kodu boş bırakılamaz.\r\rLütfen ürün kodunu belirtiniz.", EUrunKodu);
  // For EAN-8 the country and product digits may come to seven at most: 869 with 1234 passes, 869
  // with 12345 makes eight and is refused. Fewer digits are allowed, because the product code is
  // padded below.
  if (!ean13 && country.size() + EUrunKodu->text().size() > 7)
    return fail("Ürün kodu hatalı",
                "EAN-8 barkodlarında ülkekodu ve ürün kodu toplam 7 rakam etmelidir.\r\rLütfen düzeltiniz.",
                EUrunKodu);
  // The width that brings country and padded part to seven digits. For EAN-13, 869, 143 and 1001
  // give 869 + 0143 + 01001 = 869014301001; for EAN-8, 86 and 123 give 86 + 00123 = 8600123.
  const int w = country.size() == 3 ? 4 : 5;
  QString number;
  if (ean13) {
    number = country + EUreticiKodu->text().rightJustified(w, '0') + EUrunKodu->text().rightJustified(5, '0');
    EBType->setCurrentIndex(bcEan13);
  } else {
    number = country + EUrunKodu->text().rightJustified(w, '0');
    EBType->setCurrentIndex(bcEan8);
  }
  // The kind must change before the number goes in, so that the number is checked and taken as a
  // code of the new kind; this call still works with the old code in the field.
  EBTypeChange();
  EBarkod->setText(number);
  // The first setText hands the number to the control through EBarkodChange; the field then takes
  // over the code as the control holds it.
  EBarkod->setText(ToQString(EAN->BarCode()));
}

void TFrmMain::BtnArtirClick() {
  EAN->IncrementBarCode();
  EBarkod->setText(ToQString(EAN->BarCode()));  // the field shows the code that is printed
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  // Only labels react, so a double click in an edit field under this filter keeps its normal
  // effect. Returning true ends the handling of the event.
  if (event->type() == QEvent::MouseButtonDblClick && qobject_cast<QLabel*>(watched)) {
    BtnFontAyarClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// --- settings ---

void TFrmMain::AyarKaydetClick() {
  // Tested before the question is put, so a barcode that draws with an error is not stored for the
  // next start.
  if (BarcodeInError()) {
    ShowMessageBox("HATALI BARKOD",
                   "Ekrandaki barkod hatalı.\r\rAyarları kaydetmeden önce hatasız bir barkod girmelisiniz.", miWarning,
                   "T");
    return;
  }
  if (ShowMessageBox("ONAYLAYINIZ",
                     "Barkod ve etiket ayarları bu şekilde kaydedilecek ve sonraki açılışlarda hatırlanacak.\r\r"
                     "Onaylıyor musunuz?",
                     miQuestion, "HE") != mrEvet)
    return;
  const TBarcodeSettings& s = EAN->Settings();
  // Starts from the current record, so anything in it that is not set below keeps its value.
  TBarkodCfg c = cfg_;
  c.Kind = EBType->currentIndex();
  // The codes and captions are cut to the record's lengths here; shorter text passes unchanged.
  c.BarCode = s.BarCode.substr(0, kBarCodeMax);
  c.UlkeKodu = FromQString(EUlkeKodu->text()).substr(0, 3);
  c.UreticiKodu = FromQString(EUreticiKodu->text()).substr(0, 5);
  c.UrunKodu = FromQString(EUrunKodu->text()).substr(0, 5);
  c.HeaderVisible = s.Caption.Visible;
  // Taken from the field rather than the control, where a hidden caption has empty text; a
  // switched-off header is thus remembered.
  c.HeaderText = FromQString(LbHeader->text()).substr(0, kCaptionMax);
  c.HeaderAlign = CodeOfAlignment(s.Caption.Alignment);
  c.FooterVisible = s.CaptionBottom.Visible;
  c.FooterText = FromQString(LbFooter->text()).substr(0, kCaptionMax);
  c.FooterAlign = CodeOfAlignment(s.CaptionBottom.Alignment);
  c.Security = s.Security;
  c.StartStopLines = s.StartStopLines;
  c.ShowLabels = s.ShowLabels;
  c.Width = E_Width->value();
  c.Height = E_Height->value();
  c.Count = E_Count->value();
  c.Left = E_Left->value();
  c.Top = E_Top->value();
  c.Right = E_Right->value();
  c.Bottom = E_Bottom->value();
  c.VerGap = E_Ver->value();
  c.HorGap = E_Hor->value();
  c.InnerHor = E_YatayBos->value();
  c.InnerVer = E_DikeyBos->value();
  c.Landscape = printer_.pageLayout().orientation() == QPageLayout::Landscape;
  // The record is taken over before it is written, so after a failed write the new values still
  // hold in memory.
  cfg_ = c;
  if (WriteBarkodCfg(QFile::encodeName(cfg_path_).toStdString(), cfg_)) {
    ShowMessageBox("AYARLAR KAYDEDİLDİ",
                   "Ayarlar bu şekilde kaydedildi.\r\rSonraki açılışlarda bu ayarlar geçerli olacak", miInformation,
                   "T");
  } else {
    ShowMessageBox("AYARLAR KAYDEDİLEMEDİ", "Ayarlar dosyaya yazılamadı:\r\r" + cfg_path_, miStop, "T");
  }
}

void TFrmMain::SablonClick() {
  TFrmSablon chooser(this);
  Run(chooser);
  const int index = chooser.Chosen();
  // A negative index means that no template was chosen; printer and fields then stay as they are,
  // as they do when the template cannot be parsed.
  if (index < 0) return;
  TSablonrec rec;
  if (!ParseSablon(index, rec)) return;
  // The paper size is passed in whole units with the fraction cut off, not rounded: 215.9 becomes
  // 215.
  const int w = static_cast<int>(std::trunc(rec.PageWidth));
  const int h = static_cast<int>(std::trunc(rec.PageHeight));
  // Paper the printer refuses brings only a warning; the label measures are still filled in.
  if (!SetTemplatePaper(printer_, w, h))
    ShowMessageBox("KAĞIT GEÇERSİZ", "Şablon için gereken kağıdı yazıcınız desteklemiyor !", miWarning, "T");
  E_Width->setValue(rec.LabelWidth);
  E_Height->setValue(rec.LabelHeight);
  E_Hor->setValue(rec.HorGap);
  E_Ver->setValue(rec.VerGap);
  E_Left->setValue(rec.Left);
  E_Top->setValue(rec.Top);
  E_Bottom->setValue(rec.Bottom);
  E_Right->setValue(rec.Right);
  E_YatayBos->setValue(2);
  E_DikeyBos->setValue(2);
  // The fields recompute the layout only when a value changes, so this call covers a template that
  // differs in paper alone.
  LayoutChanged();
}

void TFrmMain::ResimKaydetClick() {
  // An erroneous barcode is turned away before a file name is asked for.
  if (BarcodeInError()) {
    ShowMessageBox("HATALI BARKOD", "Barkod görünümü hatalı.\r\rLütfen kaydetmeden önce düzeltiniz.", miStop, "T");
    return;
  }
  QString file = AskPictureFileName
                     ? AskPictureFileName(kPictureFilter, "bmp")
                     : QFileDialog::getSaveFileName(this, QString(), QString(), kPictureFilter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);  // asked below
  if (file.isEmpty()) return;
  // The extension is added before the overwrite question, so that the question concerns the file
  // really written: "etiket" is checked as "etiket.bmp".
  if (QFileInfo(file).suffix().isEmpty()) file += ".bmp";
  if (!MayOverwrite(file)) return;
  try {
    // Two kinds of failure are told apart: a false result is reported as an unsuitable file type,
    // an exception with its own text.
    if (!EAN->SaveToFile(file))
      ShowMessageBox("KAYDEDİLEMEDİ", "Bu dosya türüne kaydedilemez:\r\r" + file, miStop, "T");
  } catch (const std::exception& e) {
    ShowMessageBox("KAYDEDİLEMEDİ", "Barkod görünümü kaydedilemedi:\r\r" + file + "\r\r" + QString::fromUtf8(e.what()),
                   miStop, "T");
  }
}

void TFrmMain::YaziciSecimiClick() {
  QPrintDialog dialog(&printer_, this);
  // The dialog works on printer_ itself, so an accepted choice can change the page the labels are
  // laid out on.
  if (Run(dialog) == QDialog::Accepted) LayoutChanged();
}

void TFrmMain::SayfaYapisiClick() {
  QPageSetupDialog dialog(&printer_, this);
  if (Run(dialog) == QDialog::Accepted) LayoutChanged();
}

void TFrmMain::BtnFontAyarClick() {
  TFrmFontAyar window(font_, *EAN, this);
  Run(window);
}

void TFrmMain::AboutClick() {
  TFrmHakkinda about(this);
  Run(about);
}

// --- layout, printing, preview ---

TEtiketrec TFrmMain::ComputeSheetLayout() {
  // Starts with a fresh record and reads the fields on each call, so the result does not depend on
  // an earlier layout_.
  TEtiketrec rec;
  rec.Width = E_Width->value();
  rec.Height = E_Height->value();
  rec.Left = E_Left->value();
  rec.Top = E_Top->value();
  rec.Bottom = E_Bottom->value();
  rec.Right = E_Right->value();
  rec.HorGap = E_Hor->value();
  rec.VerGap = E_Ver->value();
  rec.InnerHor = E_YatayBos->value();
  rec.InnerVer = E_DikeyBos->value();
  rec.Count = E_Count->value();
  // The namespace is needed: inside the class the plain name would find this member function
  // instead of the free one that completes the record for the printer.
  morvanix::ComputeSheetLayout(printer_, rec);
  return rec;
}

void TFrmMain::LayoutChanged() {
  layout_ = ComputeSheetLayout();
  // toLatin1 gives 0 for a decimal sign outside Latin-1; a comma is used on the page line in that
  // case.
  const char separator = QLocale().decimalPoint().at(0).toLatin1();
  LblPrinter->setText(QString::fromStdString(PrinterLine(layout_)));
  LblSayfa->setText(QString::fromStdString(PageLine(layout_, separator ? separator : ',')));
  LblEtiket->setText(QString::fromStdString(LabelLine(layout_)));
}

void TFrmMain::Fail(const TCheckMessage& message, QWidget* focus) {
  ShowMessageBox(QString::fromStdString(message.Caption), QString::fromStdString(message.Text), message.Icon, "T");
  // A null focus leaves the cursor where it was, for problems that belong to no single field.
  if (focus) focus->setFocus();
}

bool TFrmMain::BarcodeInError() {
  // Brings the visible barcode up to date before a message speaks of it; the verdict itself comes
  // from the call below.
  if (EAN->isVisible()) EAN->repaint();
  // Asked of the drawing rather than read from the last one: an empty code draws nothing,
  // and a hidden or covered control is not drawn at all, so that answer can be stale.
  return EAN->PaintErrorAt(EAN->size(), EAN->logicalDpiY()).LastPaintError != erOK;
}

bool TFrmMain::SharedChecks(TEtiketrec& rec) {
  // The checks run in order, barcode, sheet, then fit, and stop at the first failure, so the user
  // gets one message at a time. The caller's record is filled only after the barcode has passed
  // and is ready for printing when the result is true.
  if (BarcodeInError()) {
    Fail(CheckMessage(TSheetCheck::BadBarcode, rec), nullptr);
    return false;
  }
  rec = ComputeSheetLayout();
  TSheetCheck check = CheckSheet(rec);
  if (check == TSheetCheck::Ok) check = CheckBarcodeFits(*EAN, rec);
  if (check == TSheetCheck::Ok) return true;
  // The count and the vertical inner gap lead to their own fields; the remaining failures put the
  // cursor in the horizontal inner gap.
  QWidget* focus = check == TSheetCheck::BadCount      ? static_cast<QWidget*>(E_Count)
                   : check == TSheetCheck::BadInnerVer ? static_cast<QWidget*>(E_DikeyBos)
                                                       : static_cast<QWidget*>(E_YatayBos);
  Fail(CheckMessage(check, rec), focus);
  return false;
}

void TFrmMain::BtnYazClick() {
  // Takes the focus out of the field being edited, so that a half-typed entry is completed before
  // the values are read.
  setFocus();
  TEtiketrec rec;
  if (!SharedChecks(rec)) return;
  const int start = EPosition->value();
  // Needs the layout that SharedChecks has just computed, and is not part of the shared checks
  // because the preview does not use a start position.
  if (CheckStart(start, rec) != TSheetCheck::Ok) {
    Fail(CheckMessage(TSheetCheck::BadStart, rec), EPosition);
    return;
  }
  // Comes after the checks, so no file name is asked for a sheet that would be refused; cancelling
  // the choice ends the print without a message.
  if (!ChoosePdfFile()) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  PB->setMaximum(rec.Count);
  PB->setValue(0);
  PB->setVisible(true);
  // Printing runs inside this handler, so without a direct repaint the progress bar might not
  // appear until the work is over.
  repaint();
  QString error;
  try {
    PrintSheet(printer_, *EAN, rec, start, [this](int done) { PB->setValue(done); });
  } catch (const std::exception& e) {
    // The text is only kept here. The message waits until the cursor is restored and the bar
    // hidden, which then happens after success and failure alike.
    error = QString::fromUtf8(e.what());
  }
  QGuiApplication::restoreOverrideCursor();
  PB->setVisible(false);
  if (!error.isEmpty())
    ShowMessageBox("YAZDIRMA HATASI", "Etiketler yazdırılamadı.\r\r" + error, miStop, "T");
}

bool TFrmMain::ChoosePdfFile() {
  // Other output needs no file. For PDF, a true result means that the printer has a name which is
  // either new or cleared for overwriting.
  if (printer_.outputFormat() != QPrinter::PdfFormat) return true;
  QString file = printer_.outputFileName();
  // A file printed before, or one the name given with ".pdf" added names, is not
  // overwritten unasked; HAYIR asks for another name.
  while (file.isEmpty() || !MayOverwrite(file)) {
    file = AskPdfFileName ? AskPdfFileName()
                          : QFileDialog::getSaveFileName(this, "PDF dosyasına yazdır", QString(), "PDF dosyası (*.pdf)",
                                                         nullptr, QFileDialog::DontConfirmOverwrite);  // asked above
    // An empty answer means the user cancelled; the printer keeps its former name and nothing is
    // printed.
    if (file.isEmpty()) return false;
    // The name then goes back to the loop test in full: "etiket" becomes "etiket.pdf", and if that
    // file exists the overwrite question is asked about it.
    if (QFileInfo(file).suffix().isEmpty()) file += ".pdf";
  }
  // The layout lines are refreshed only for a changed name, since the printer line is built from
  // the printer's state.
  if (file != printer_.outputFileName()) {
    printer_.setOutputFileName(file);
    LayoutChanged();
  }
  return true;
}

bool TFrmMain::MayOverwrite(const QString& file) {
  // A file that does not exist is approved without a question; for an existing one, anything but
  // mrEvet, such as closing the box, counts as no.
  return !QFileInfo::exists(file) ||
         ShowMessageBox("Dosya Var", "Seçtiğiniz dosya zaten var:\r\r" + file + "\r\rÜzerine yazılsın mı?", miQuestion,
                        "HE") == mrEvet;
}

void TFrmMain::BtnOnizleClick() {
  // As in BtnYazClick, finishes the field being edited before its value is read.
  setFocus();
  TEtiketrec rec;
  if (!SharedChecks(rec)) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Progress is counted in labels of one page here, not in the whole print run. At least 1 is set
  // because Qt shows a bar with the range 0 to 0 as a busy indicator.
  PB->setMaximum(std::max(1, rec.PerPage));
  PB->setValue(0);
  PB->setVisible(true);
  const QImage picture = RenderPreview(*EAN, rec, [this](int done) { PB->setValue(done); });
  // The picture is complete at this point, so the normal cursor returns before the preview window
  // opens and waits for the user.
  QGuiApplication::restoreOverrideCursor();
  PB->setVisible(false);
  TFrmOnizle preview(picture, this);
  Run(preview);
}

// popup returns at once, and the chosen action arrives later through the connections made in
// BuildWindow.
void TFrmMain::contextMenuEvent(QContextMenuEvent* event) { PopupMenu->popup(event->globalPos()); }

}  // namespace morvanix
