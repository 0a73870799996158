/*
 * A tabbed dialog edits the settings of one barcode control, with a second control inside it as
 * preview. LoadFrom copies the target's settings into the fields and the preview; field changes
 * then reach the preview through KindChanged, RefreshPreview or the code box, and the target
 * changes when Apply runs. Captions, mask, angle and size skip the preview until then. While
 * loading_ is set, the slots that would answer the fields' signals do nothing, so filling the
 * fields can't write half-loaded values back. The target is held by plain pointer and not owned.
 */
#include "barcode/app/barcode_editor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "barcode/app/message_box.h"
#include "barcode/app/standard_colours.h"
#include "barcode/control/barcode_control.h"
#include "barcode/control/qt_paint_canvas.h"
#include "barcode/core/ean_specs.h"

namespace morvanix {
namespace {

// Index of the "User color" entry, which ColourPage adds after the standard colours. It holds only
// while kStandardColours has exactly 16 entries.
constexpr int kUserColour = 16;
constexpr int kAngles[] = {0, 90, 180, 270};

// A QFont has no colour, so f.Color is lost here; ShowFontSample applies it through the palette
// instead.
QFont ToQFont(const TFontSpec& f) {
  QFont font(ToQString(f.Name), f.Size);
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  return font;
}

// The colour comes from the caller because a QFont can't supply it. pointSize() is -1 for a font
// sized in pixels; such a font gets size 10.
TFontSpec FromQFont(const QFont& font, TColor colour) {
  TFontSpec f;
  f.Name = FromQString(font.family());
  f.Size = font.pointSize() > 0 ? font.pointSize() : 10;
  f.Bold = font.bold();
  f.Italic = font.italic();
  f.Underline = font.underline();
  f.StrikeOut = font.strikeOut();
  f.Color = colour;
  return f;
}

// Reads a whole number with blanks around it allowed: " 7 " gives 7, while an empty field, "abc"
// or a number too large for int gives the fallback. Zero and negative numbers pass through
// unchanged.
int IntOr(const QLineEdit* edit, int fallback) {
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : fallback;
}

}  // namespace

// Builds the preview and the pages first, because the calls at the end fill widgets that the page
// functions create. The dialog is usable without a target: the preview starts as an EAN 13 code,
// and Apply does nothing until LoadFrom has set one.
TEANSetupFmt::TEANSetupFmt(QWidget* parent) : QDialog(parent), printer_(QPrinter::HighResolution) {
  setWindowTitle("Morvanix - barcode settings");
  auto* layout = new QVBoxLayout(this);
  preview_ = new TEan(this);
  preview_->DisableEditor = true;
  preview_->setMinimumSize(200, 90);
  layout->addWidget(preview_, 0, Qt::AlignHCenter);
  Pages = new QTabWidget(this);
  // A single & in a tab title marks a shortcut letter, so && is written to show one &. ShowPage
  // has to allow for this.
  Pages->addTab(TextPage(), "Text && bar code type");
  Pages->addTab(ColourPage(), "Colors && Fonts");
  Pages->addTab(CaptionPage(), "Caption");
  Pages->addTab(MaskPage(), "Mask");
  Pages->addTab(MiscPage(), "Misc.");
  Pages->addTab(FunctionsPage(), "Functions");
  Pages->addTab(Pdf417Page(), "PDF417");
  Pages->addTab(PrintPage(), "Print");
  Pages->addTab(AboutPage(), "About");
  layout->addWidget(Pages, 1);
  auto* buttons = new QHBoxLayout;
  BtnOk = new QPushButton("OK", this);
  BtnCancel = new QPushButton("Cancel", this);
  BtnHelp = new QPushButton("Help", this);
  BtnApply = new QPushButton("Apply", this);
  buttons->addStretch();
  for (QPushButton* b : {BtnOk, BtnCancel, BtnHelp, BtnApply}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(BtnOk, &QPushButton::clicked, this, [this] {
    Apply();
    accept();
  });
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnApply, &QPushButton::clicked, this, &TEANSetupFmt::Apply);

  // Printing to PDF has no device to dictate the paper, so A4 is set for the layout count; a real
  // printer keeps its own page.
  if (printer_.outputFormat() == QPrinter::PdfFormat) printer_.setPageSize(QPageSize(QPageSize::A4));
  // The guard keeps the combo box's signal from running KindChanged. It is called by hand below,
  // since no signal comes at all when the index is already the wanted one.
  loading_ = true;
  preview_->SetTypBarCode(bcEan13);
  CBTyp->setCurrentIndex(bcEan13);
  loading_ = false;
  KindChanged();
  // font_ takes over the preview's own font, so that the first RefreshPreview doesn't replace it
  // with an unset one.
  font_ = preview_->Settings().Font;
  ShowFontSample();
  PrintLayoutChanged();
}

QWidget* TEANSetupFmt::TextPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  CBTyp = new QComboBox(page);
  std::vector<std::string> names;
  // The list position is cast straight to TTypBarCode elsewhere, so the names must come in the
  // order of that enum, without gaps or sorting.
  FillTypeList(names, true);
  for (const std::string& name : names) CBTyp->addItem(ToQString(name));
  Code = new QPlainTextEdit(page);
  Code->setMaximumHeight(60);
  ValidChars = new QLabel(page);
  ValidChars->setWordWrap(true);
  AddUp = new QCheckBox("EAN && ISBN Add Up", page);
  grid->addWidget(new QLabel("Bar code type", page), 0, 0);
  grid->addWidget(CBTyp, 0, 1);
  grid->addWidget(new QLabel("Text", page), 1, 0);
  grid->addWidget(Code, 1, 1);
  grid->addWidget(ValidChars, 2, 0, 1, 2);
  grid->addWidget(AddUp, 3, 1);
  grid->setRowStretch(4, 1);
  connect(CBTyp, &QComboBox::currentIndexChanged, this, [this] {
    if (!loading_) KindChanged();
  });
  connect(Code, &QPlainTextEdit::textChanged, this, [this] {
    if (loading_) return;
    preview_->SetBarCode(FromQString(Code->toPlainText()));
    // While typing, the preview only grows: at 200 wide with 260 needed it becomes 260, and it
    // stays so when the text gets shorter. KindChanged sets the width afresh.
    preview_->resize(std::max(preview_->PDF417Width(), preview_->width()), preview_->height());
  });
  connect(AddUp, &QCheckBox::toggled, this, [this] { RefreshPreview(); });
  return page;
}

QWidget* TEANSetupFmt::ColourPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  BackColour = new QComboBox(page);
  LinesColour = new QComboBox(page);
  // Each entry carries its colour as item data, which SelectColour searches and ColourOf reads.
  // The last entry has -1, as its colour lives in userBack_ or userLines_.
  for (QComboBox* box : {BackColour, LinesColour}) {
    for (const TStandardColour& c : kStandardColours) box->addItem(c.Name, c.Value);
    box->addItem("User color", -1);
  }
  Transparent = new QCheckBox("Transparent", page);
  FontAutoSize = new QCheckBox("Font auto size", page);
  ChangeFont = new QPushButton("Change font", page);
  FontSample = new QLabel("AaBbYyZz 0123", page);
  grid->addWidget(new QLabel("Background", page), 0, 0);
  grid->addWidget(BackColour, 0, 1);
  grid->addWidget(new QLabel("Lines", page), 1, 0);
  grid->addWidget(LinesColour, 1, 1);
  grid->addWidget(Transparent, 2, 1);
  grid->addWidget(FontAutoSize, 3, 1);
  grid->addWidget(ChangeFont, 4, 0);
  grid->addWidget(FontSample, 4, 1);
  grid->setRowStretch(5, 1);
  // Asks for a colour when the user entry is picked and stores it in the given member. On cancel
  // the member keeps its former colour, and the box stays on the user entry.
  auto userColour = [this](QComboBox* box, TColor& user) {
    if (loading_ || box->currentIndex() != kUserColour) return;
    TColor chosen = user;
    // AskColour, when set, stands in for the dialog. In the dialog's branch the mask drops the
    // alpha byte, so 0xFF102030 becomes 0x102030.
    const bool ok = AskColour ? AskColour(chosen) : [&] {
      const QColor c = QColorDialog::getColor(ToQColor(user), this);
      if (c.isValid()) chosen = static_cast<TColor>(c.rgb() & 0xFFFFFF);
      return c.isValid();
    }();
    if (ok) user = chosen;
  };
  // The activated signal comes also when the current entry is picked again, which lets the user
  // reopen the colour dialog; currentIndexChanged would stay silent then. It doesn't come when
  // LoadFrom sets the index.
  connect(BackColour, &QComboBox::activated, this, [this, userColour] {
    userColour(BackColour, userBack_);
    RefreshPreview();
  });
  connect(LinesColour, &QComboBox::activated, this, [this, userColour] {
    userColour(LinesColour, userLines_);
    RefreshPreview();
  });
  connect(Transparent, &QCheckBox::toggled, this, [this] { RefreshPreview(); });
  connect(FontAutoSize, &QCheckBox::toggled, this, [this] { RefreshPreview(); });
  connect(ChangeFont, &QPushButton::clicked, this, [this] {
    if (!ChooseFont(font_)) return;
    ShowFontSample();
    RefreshPreview();
  });
  return page;
}

// Works on a copy and writes to font only after a confirmed choice, so cancel leaves it whole. The
// font dialog offers no colour, so the old one is carried over; AskFont, when set, replaces the
// dialog and may change the whole spec.
bool TEANSetupFmt::ChooseFont(TFontSpec& font) {
  TFontSpec chosen = font;
  bool ok = false;
  if (AskFont) {
    ok = AskFont(chosen);
  } else {
    const QFont picked = QFontDialog::getFont(&ok, ToQFont(font), this);
    if (ok) chosen = FromQFont(picked, font.Color);
  }
  if (ok) font = chosen;
  return ok;
}

// Adds one caption's fields to the parent page, whose layout must already be a QVBoxLayout. The
// lambdas keep a reference to f, so it has to live as long as the widgets: pass a member such as
// Upper or Bottom, not a local.
void TEANSetupFmt::BuildCaption(TCaptionFields& f, QWidget* parent, const QString& visibleText) {
  auto* box = new QVBoxLayout;
  f.Visible = new QCheckBox(visibleText, parent);
  box->addWidget(f.Visible);
  f.Group = new QWidget(parent);
  auto* grid = new QGridLayout(f.Group);
  f.AutoCaption = new QCheckBox("AutoCaption", f.Group);
  f.AutoSize = new QCheckBox("AutoSize", f.Group);
  f.Text = new QLineEdit(f.Group);
  // Radio buttons with the same parent exclude one another. The separate Group widget per caption
  // keeps the upper and bottom alignments independent.
  f.Left = new QRadioButton("Left", f.Group);
  f.Right = new QRadioButton("Right", f.Group);
  f.Center = new QRadioButton("Center", f.Group);
  f.Font = new QPushButton("Font", f.Group);
  grid->addWidget(f.AutoCaption, 0, 0);
  grid->addWidget(f.AutoSize, 0, 1);
  grid->addWidget(f.Font, 0, 2);
  grid->addWidget(f.Text, 1, 0, 1, 3);
  grid->addWidget(f.Left, 2, 0);
  grid->addWidget(f.Right, 2, 1);
  grid->addWidget(f.Center, 2, 2);
  box->addWidget(f.Group);
  static_cast<QVBoxLayout*>(parent->layout())->addLayout(box);
  connect(f.Visible, &QCheckBox::toggled, f.Group, &QWidget::setVisible);
  connect(f.AutoCaption, &QCheckBox::toggled, f.Text, [&f](bool on) { f.Text->setEnabled(!on); });
  connect(f.Font, &QPushButton::clicked, this, [this, &f] { ChooseFont(f.FontValue); });
}

QWidget* TEANSetupFmt::CaptionPage() {
  auto* page = new QWidget;
  // The layout attaches itself to the page; BuildCaption fetches it from there, so it must exist
  // before the first call.
  new QVBoxLayout(page);
  BuildCaption(Upper, page, "Upper caption visible");
  BuildCaption(Bottom, page, "Bottom caption visible");
  static_cast<QVBoxLayout*>(page->layout())->addStretch();
  return page;
}

QWidget* TEANSetupFmt::MaskPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  // Fills columns of ten from top to bottom: i = 12 is "13. Digit" in row 2 of column 1. The boxes
  // have no slot, as the mask is read when Apply runs.
  for (int i = 0; i < 50; ++i) {
    Mask[i] = new QCheckBox(QString::number(i + 1) + ". Digit", page);
    grid->addWidget(Mask[i], i % 10, i / 10);
  }
  return page;
}

QWidget* TEANSetupFmt::MiscPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  Angle = new QComboBox(page);
  // The degrees are stored as item data, so Apply and LoadFrom work with the angle itself and not
  // with its position.
  for (int a : kAngles) Angle->addItem(QString::number(a), a);
  WidthBox = new QSpinBox(page);
  WidthBox->setRange(1, 5000);
  HeightBox = new QSpinBox(page);
  HeightBox->setRange(1, 5000);
  StartStop = new QCheckBox("Show start/stop lines", page);
  Labels = new QCheckBox("Show labels", page);
  Security = new QCheckBox("Security zoom", page);
  grid->addWidget(new QLabel("Angle", page), 0, 0);
  grid->addWidget(Angle, 0, 1);
  grid->addWidget(new QLabel("Width", page), 1, 0);
  grid->addWidget(WidthBox, 1, 1);
  grid->addWidget(new QLabel("Height", page), 2, 0);
  grid->addWidget(HeightBox, 2, 1);
  grid->addWidget(StartStop, 3, 1);
  grid->addWidget(Labels, 4, 1);
  grid->addWidget(Security, 5, 1);
  grid->setRowStretch(6, 1);
  // These three show at once in the preview. Angle, width and height have no slot and wait for
  // Apply.
  for (QCheckBox* box : {StartStop, Labels, Security})
    connect(box, &QCheckBox::toggled, this, [this] { RefreshPreview(); });
  return page;
}

QWidget* TEANSetupFmt::FunctionsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  ExportHtml = new QPushButton("Export to HTML", page);
  layout->addWidget(ExportHtml, 0, Qt::AlignLeft);
  layout->addStretch();
  connect(ExportHtml, &QPushButton::clicked, this, [this] {
    if (!target_) return;
    const QString filter = "HTML file (*.htm *.html)";
    // AskFileName, when set, replaces the file dialog; an empty name means the user cancelled.
    const QString file = AskFileName ? AskFileName(filter) : QFileDialog::getSaveFileName(this, QString(), QString(), filter);
    if (file.isEmpty()) return;
    // Qt doesn't support exceptions passing through its signal delivery, so a failed export has to
    // end here as a message.
    try {
      target_->SaveTypesAsHtml(file, 0);
    } catch (const std::exception& e) {
      ShowMessageBox("Export to HTML", QString::fromUtf8(e.what()), miStop, "T");
    }
  });
  return page;
}

QWidget* TEANSetupFmt::Pdf417Page() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  // The index is cast to TPdf417ErrorCorrection, so the order matters: automatic is 0 and level n
  // sits at n + 1, for example level 8 at 9.
  ErrorLevel = new QComboBox(page);
  ErrorLevel->addItem("Auto error level");
  for (int i = 0; i <= 8; ++i) ErrorLevel->addItem("Error level " + QString::number(i));
  Mode = new QComboBox(page);
  // These entries too are used by position, as TPdf417Mode values, and must keep that enum's
  // order.
  Mode->addItems({"Alphanumeric", "Binary", "BinaryHex", "Numeric", "Automatic"});
  Cols = new QLineEdit(page);
  Rows = new QLineEdit(page);
  Truncated = new QCheckBox("Truncated", page);
  grid->addWidget(new QLabel("Error level", page), 0, 0);
  grid->addWidget(ErrorLevel, 0, 1);
  grid->addWidget(new QLabel("Mode", page), 1, 0);
  grid->addWidget(Mode, 1, 1);
  grid->addWidget(new QLabel("Cols", page), 2, 0);
  grid->addWidget(Cols, 2, 1);
  grid->addWidget(new QLabel("Rows", page), 3, 0);
  grid->addWidget(Rows, 3, 1);
  grid->addWidget(Truncated, 4, 1);
  grid->setRowStretch(5, 1);
  connect(ErrorLevel, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
  connect(Mode, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
  connect(Cols, &QLineEdit::textChanged, this, [this] { RefreshPreview(); });
  connect(Rows, &QLineEdit::textChanged, this, [this] { RefreshPreview(); });
  connect(Truncated, &QCheckBox::toggled, this, [this] { RefreshPreview(); });
  return page;
}

QWidget* TEANSetupFmt::PrintPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  // The position in this list is the meaning of PrintSize[i] in PrintLayoutChanged and PrintClick,
  // which passes the values to PrintLabels in this order. Reordering the names means changing
  // both.
  const char* names[8] = {"Width", "Height", "Left", "Top", "Right", "Bottom", "Horizontal space", "Vertical space"};
  const double values[8] = {40, 20, 10, 10, 10, 10, 10, 10};
  for (int i = 0; i < 8; ++i) {
    PrintSize[i] = new QDoubleSpinBox(page);
    PrintSize[i]->setRange(0, 1000);
    PrintSize[i]->setDecimals(2);
    // The value is set before the signal is connected. Otherwise PrintLayoutChanged would run
    // while later boxes, LayoutLine and PrintCount don't exist yet.
    PrintSize[i]->setValue(values[i]);
    // The first four go in columns 0 and 1, the rest in columns 2 and 3: i = 5, "Bottom", lands in
    // row 1, columns 2 and 3.
    grid->addWidget(new QLabel(names[i], page), i % 4, (i / 4) * 2);
    grid->addWidget(PrintSize[i], i % 4, (i / 4) * 2 + 1);
    connect(PrintSize[i], &QDoubleSpinBox::valueChanged, this, &TEANSetupFmt::PrintLayoutChanged);
  }
  PrintCount = new QLineEdit("1", page);
  NextMethod = new QCheckBox("Use next method", page);
  LayoutLine = new QLabel(page);
  PrintButton = new QPushButton("&Print", page);
  grid->addWidget(new QLabel("Count", page), 4, 0);
  grid->addWidget(PrintCount, 4, 1);
  grid->addWidget(NextMethod, 4, 3);
  grid->addWidget(LayoutLine, 5, 0, 1, 4);
  grid->addWidget(PrintButton, 6, 3);
  grid->setRowStretch(7, 1);
  connect(PrintButton, &QPushButton::clicked, this, &TEANSetupFmt::PrintClick);
  return page;
}

QWidget* TEANSetupFmt::AboutPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* note = new QLabel("Morvanix barcode control\n\n33 symbologies, PDF417, pictures and label printing.", page);
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  return page;
}

// Selects the tab by its title, written either with && as stored or with a single & as seen:
// "Colors & Fonts" and "Colors && Fonts" both match. An unknown or empty name leads to the first
// page.
void TEANSetupFmt::ShowPage(const QString& name) {
  for (int i = 0; i < Pages->count(); ++i) {
    const QString title = Pages->tabText(i);
    if (title == name || QString(title).replace("&&", "&") == name) {
      Pages->setCurrentIndex(i);
      return;
    }
  }
  Pages->setCurrentIndex(0);
}

// Puts the chosen kind into the preview and then reads the code back from it, so the text box
// shows what the preview really holds, also when the change of kind threw. An index of -1, no
// selection, is ignored.
void TEANSetupFmt::KindChanged() {
  const int index = CBTyp->currentIndex();
  if (index < 0) return;
  const auto kind = static_cast<TTypBarCode>(index);
  try {
    preview_->SetTypBarCode(kind);
  } catch (const std::exception&) {
  }
  // Sets the width to what the preview reports for PDF417, but never below 1.
  preview_->resize(std::max(preview_->PDF417Width(), 1), preview_->height());
  // Without the guard, setting the text would send it straight back to the preview through the
  // textChanged slot.
  loading_ = true;
  Code->setPlainText(ToQString(preview_->BarCode()));
  loading_ = false;
  AddUp->setVisible(kind == bcEan13);
  ValidChars->setText(ToQString(SetOfCharsText(BarCodeCharSet(kind))));
}

// Selects the entry with this colour. One not in the list is kept in user and shown as the user
// entry; the upper bound also turns away a match on that entry's own -1.
void TEANSetupFmt::SelectColour(QComboBox* box, TColor colour, TColor& user) {
  const int index = box->findData(static_cast<int>(colour));
  if (index >= 0 && index < kUserColour) {
    box->setCurrentIndex(index);
  } else {
    user = colour;
    box->setCurrentIndex(kUserColour);
  }
}

// The counterpart of SelectColour: the user entry's item data is just a marker, so its colour is
// taken from the member passed in.
TColor TEANSetupFmt::ColourOf(const QComboBox* box, TColor user) const {
  return box->currentIndex() == kUserColour ? user : static_cast<TColor>(box->currentData().toInt());
}

void TEANSetupFmt::ShowFontSample() {
  FontSample->setFont(ToQFont(font_));
  QPalette palette = FontSample->palette();
  palette.setColor(QPalette::WindowText, ToQColor(font_.Color));
  FontSample->setPalette(palette);
}

// Visibility of the group and the enabled state of the text are set directly as well, because
// toggled isn't emitted when a check box already has the wanted state.
void TEANSetupFmt::LoadCaption(TCaptionFields& f, const TBarcodeCaptionSettings& c) {
  f.Visible->setChecked(c.Visible);
  f.Group->setVisible(c.Visible);
  f.AutoSize->setChecked(c.AutoSize);
  f.AutoCaption->setChecked(c.AutoCaption);
  f.Text->setEnabled(!c.AutoCaption);
  f.Text->setText(ToQString(c.Text));
  // Unchecking the selected radio button of a group has no effect in Qt; the old choice goes off
  // when the one matching button is checked.
  f.Left->setChecked(c.Alignment == TCaptionAlignment::Left);
  f.Right->setChecked(c.Alignment == TCaptionAlignment::Right);
  f.Center->setChecked(c.Alignment == TCaptionAlignment::Center);
  f.FontValue = c.Font;
}

// Takes the current settings by value and overwrites what the dialog can edit, so any other member
// of c keeps its value. Left is the result when neither Right nor Center is checked.
TBarcodeCaptionSettings TEANSetupFmt::ReadCaption(const TCaptionFields& f, TBarcodeCaptionSettings c) const {
  c.Visible = f.Visible->isChecked();
  c.AutoSize = f.AutoSize->isChecked();
  c.AutoCaption = f.AutoCaption->isChecked();
  c.Text = FromQString(f.Text->text());
  c.Alignment = f.Right->isChecked()    ? TCaptionAlignment::Right
                : f.Center->isChecked() ? TCaptionAlignment::Center
                                        : TCaptionAlignment::Left;
  c.Font = f.FontValue;
  return c;
}

// Makes target the control that Apply writes to and shows its settings. A null target clears the
// link and leaves the fields as they were. The control must outlive its use here.
void TEANSetupFmt::LoadFrom(TEan* target) {
  target_ = target;
  if (!target) return;
  const TBarcodeSettings& s = target->Settings();
  loading_ = true;
  CBTyp->setCurrentIndex(s.TypBarCode);
  Code->setPlainText(ToQString(s.BarCode));
  AddUp->setChecked(s.Ean13AddUp);
  AddUp->setVisible(s.TypBarCode == bcEan13);
  ValidChars->setText(ToQString(SetOfCharsText(BarCodeCharSet(s.TypBarCode))));
  SelectColour(BackColour, s.BackgroundColor, userBack_);
  SelectColour(LinesColour, s.LinesColor, userLines_);
  Transparent->setChecked(s.Transparent);
  font_ = s.Font;
  FontAutoSize->setChecked(s.FontAutoSize);
  StartStop->setChecked(s.StartStopLines);
  Labels->setChecked(s.ShowLabels);
  Security->setChecked(s.Security);
  // Brings the angle into 0 to 359 before the search: -90 becomes 270. An angle not in the list,
  // such as 45, is not found, and the box shows 0.
  Angle->setCurrentIndex(std::max(0, Angle->findData((s.Angle % 360 + 360) % 360)));
  WidthBox->setValue(target->width());
  HeightBox->setValue(target->height());
  // LabelMaskFree counts positions from 1, the Mask array from 0.
  for (int i = 0; i < 50; ++i) Mask[i]->setChecked(target->LabelMaskFree(i + 1));
  LoadCaption(Upper, s.Caption);
  LoadCaption(Bottom, s.CaptionBottom);
  ErrorLevel->setCurrentIndex(s.PDF417.SecurityLevel);
  Mode->setCurrentIndex(s.PDF417.Mode);
  Cols->setText(QString::number(s.PDF417.Cols));
  Rows->setText(QString::number(s.PDF417.Rows));
  Truncated->setChecked(s.PDF417.Truncated);
  loading_ = false;
  ShowFontSample();
  // The first change carries everything except PDF417, where the preview's own values are kept;
  // the second brings the PDF417 part, when kind and code are already in place.
  preview_->ChangeSettings([&](TBarcodeSettings& p) {
    const TPdf417PaintSettings pdf = p.PDF417;
    p = s;
    p.PDF417 = pdf;
  });
  preview_->ChangeSettings([&](TBarcodeSettings& p) { p.PDF417 = s.PDF417; });
  preview_->resize(target->size());
}

// Sends the fields with a direct preview effect in one change. Kind and code are left out, as
// KindChanged and the code box's slot pass them on themselves.
void TEANSetupFmt::RefreshPreview() {
  if (loading_) return;
  preview_->ChangeSettings([this](TBarcodeSettings& p) {
    p.Ean13AddUp = AddUp->isChecked();
    p.BackgroundColor = ColourOf(BackColour, userBack_);
    p.LinesColor = ColourOf(LinesColour, userLines_);
    p.Transparent = Transparent->isChecked();
    p.FontAutoSize = FontAutoSize->isChecked();
    p.Font = font_;
    p.StartStopLines = StartStop->isChecked();
    p.ShowLabels = Labels->isChecked();
    p.Security = Security->isChecked();
    // A combo box without a selection has index -1; max turns that into the first entry before the
    // cast.
    p.PDF417.SecurityLevel = static_cast<TPdf417ErrorCorrection>(std::max(0, ErrorLevel->currentIndex()));
    p.PDF417.Mode = static_cast<TPdf417Mode>(std::max(0, Mode->currentIndex()));
    // While a field is empty or half typed the preview still needs a number: 5 columns, and 0
    // rows.
    p.PDF417.Cols = IntOr(Cols, 5);
    p.PDF417.Rows = IntOr(Rows, 0);
    p.PDF417.Truncated = Truncated->isChecked();
  });
}

// Writes the fields to the target; without one it does nothing. The dialog stays open, so it can
// be applied again and again, and OK calls it before closing.
void TEANSetupFmt::Apply() {
  if (!target_) return;
  // One character per position, '_' for a checked box and a blank otherwise. With only the third
  // box checked the mask is two blanks, '_' and 47 blanks.
  std::string mask(50, ' ');
  for (int i = 0; i < 50; ++i)
    if (Mask[i]->isChecked()) mask[static_cast<size_t>(i)] = '_';
  try {
    // Kind and code first: a new kind brings its own caption, which the fields then replace.
    target_->ChangeSettings([&](TBarcodeSettings& t) {
      t.TypBarCode = static_cast<TTypBarCode>(std::max(0, CBTyp->currentIndex()));
      t.BarCode = FromQString(Code->toPlainText());
    });
    target_->ChangeSettings([&](TBarcodeSettings& t) {
      t.Ean13AddUp = AddUp->isChecked();
      t.BackgroundColor = ColourOf(BackColour, userBack_);
      t.LinesColor = ColourOf(LinesColour, userLines_);
      t.Transparent = Transparent->isChecked();
      t.Font = font_;
      t.FontAutoSize = FontAutoSize->isChecked();
      t.StartStopLines = StartStop->isChecked();
      t.ShowLabels = Labels->isChecked();
      t.Security = Security->isChecked();
      t.LabelMask = mask;
      t.Angle = Angle->currentData().toInt();
      // t.Caption is read after the first change, so members the dialog doesn't edit come from the
      // caption the new kind brought.
      t.Caption = ReadCaption(Upper, t.Caption);
      t.CaptionBottom = ReadCaption(Bottom, t.CaptionBottom);
      t.PDF417.Cols = IntOr(Cols, 5);
      t.PDF417.Rows = IntOr(Rows, 0);
      t.PDF417.SecurityLevel = static_cast<TPdf417ErrorCorrection>(std::max(0, ErrorLevel->currentIndex()));
      t.PDF417.Mode = static_cast<TPdf417Mode>(std::max(0, Mode->currentIndex()));
      t.PDF417.Truncated = Truncated->isChecked();
    });
  } catch (const std::exception& e) {
    ShowMessageBox("Bar code editor", QString::fromUtf8(e.what()), miStop, "T");
  }
  // The size belongs to the widget and not to its settings, so it is set apart from them, also
  // after an error message.
  target_->resize(WidthBox->value(), HeightBox->value());
}

// Counts how many labels fit on the page and puts the product into the count field, replacing a
// number typed there. On a 210 x 297 mm page the starting values give columns at 10, 60 and 110
// and nine rows from 10 to 250, so 27.
void TEANSetupFmt::PrintLayoutChanged() {
  const QRectF page = printer_.pageLayout().fullRect(QPageLayout::Millimeter);
  const double w = PrintSize[0]->value(), h = PrintSize[1]->value();
  const double left = PrintSize[2]->value(), top = PrintSize[3]->value();
  const double right = PrintSize[4]->value(), bottom = PrintSize[5]->value();
  const double hs = PrintSize[6]->value(), vs = PrintSize[7]->value();
  // A step of zero would never move the loops below forward, and a page without area has no
  // layout; the old texts then stay.
  if (w + hs <= 0 || h + vs <= 0 || page.isEmpty()) return;
  int cols = 0, rows = 0;
  // The comparison is strict: a fourth column at 160 would end at exactly 200, the right limit,
  // and is not counted. The cap bounds the loop for very small steps.
  for (double x = left; x + w < page.width() - right && cols < 100000; x += w + hs) ++cols;
  for (double y = top; y + h < page.height() - bottom && rows < 100000; y += h + vs) ++rows;
  LayoutLine->setText(QString::asprintf("Cols : %d,  Rows:%d", cols, rows));
  PrintCount->setText(QString::number(cols * rows));
}

// Prints from the preview, not the target. For PDF output the file name is asked once and stays in
// printer_, so later prints from this dialog go to the same file without a question.
void TEANSetupFmt::PrintClick() {
  if (printer_.outputFormat() == QPrinter::PdfFormat && printer_.outputFileName().isEmpty()) {
    const QString filter = "PDF (*.pdf)";
    const QString file = AskFileName ? AskFileName(filter) : QFileDialog::getSaveFileName(this, QString(), QString(), filter);
    if (file.isEmpty()) return;
    printer_.setOutputFileName(file);
  }
  double v[8];
  for (int i = 0; i < 8; ++i) v[i] = PrintSize[i]->value();
  try {
    // An unreadable count prints one label. The sizes go in the order of PrintPage's names.
    preview_->PrintLabels(printer_, NextMethod->isChecked(), IntOr(PrintCount, 1), v[0], v[1], v[2], v[3], v[4], v[5],
                          v[6], v[7]);
  } catch (const std::exception& e) {
    ShowMessageBox("Print", QString::fromUtf8(e.what()), miStop, "T");
  }
}

// Opens an editor for the control whenever it emits EditorRequested, on the page the signal names.
// The control is also the connection's context, so the lambda with its reference is dropped when
// the control is destroyed.
void UseEditorOnDoubleClick(TEan& control) {
  QObject::connect(&control, &TEan::EditorRequested, &control, [&control](const QString& page) {
    // open() returns at once while the dialog stays up, so the editor lives on the heap and
    // deletes itself on closing. LoadFrom comes before it is shown, so that it appears with the
    // control's settings.
    auto* editor = new TEANSetupFmt(control.window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->LoadFrom(&control);
    editor->ShowPage(page);
    editor->open();
  });
}

}  // namespace morvanix
