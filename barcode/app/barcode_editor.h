// The barcode control's own editor: every property of a target control on eight pages,
// shown on a preview control at once and copied to the target by OK or "Apply".
#pragma once

#include <QDialog>
#include <QPrinter>
#include <functional>

#include "barcode/paint/barcode_settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace morvanix {

class TEan;

class TEANSetupFmt : public QDialog {
  Q_OBJECT

 public:
  explicit TEANSetupFmt(QWidget* parent = nullptr);

  // Copies the target's properties into the fields and the preview.
  void LoadFrom(TEan* target);
  // Copies the fields to the target; nothing without one.
  void Apply();
  TEan* Preview() const { return preview_; }
  TEan* Target() const { return target_; }
  // Shows the page whose title (without "&") is `name`; the first for an empty or unknown name.
  void ShowPage(const QString& name);

  // Colour, font and file choices (tests answer them).
  std::function<bool(TColor& colour)> AskColour;
  std::function<bool(TFontSpec& font)> AskFont;
  std::function<QString(const QString& filter)> AskFileName;

  struct TCaptionFields {
    QCheckBox* Visible = nullptr;
    QCheckBox* AutoCaption = nullptr;
    QCheckBox* AutoSize = nullptr;
    QLineEdit* Text = nullptr;
    QRadioButton* Left = nullptr;
    QRadioButton* Right = nullptr;
    QRadioButton* Center = nullptr;
    QPushButton* Font = nullptr;
    QWidget* Group = nullptr;
    TFontSpec FontValue;
  };

  QTabWidget* Pages = nullptr;
  QComboBox* CBTyp = nullptr;
  QPlainTextEdit* Code = nullptr;
  QLabel* ValidChars = nullptr;
  QCheckBox* AddUp = nullptr;
  QComboBox* BackColour = nullptr;
  QComboBox* LinesColour = nullptr;
  QCheckBox* Transparent = nullptr;
  QCheckBox* FontAutoSize = nullptr;
  QPushButton* ChangeFont = nullptr;
  QLabel* FontSample = nullptr;
  TCaptionFields Upper, Bottom;
  QCheckBox* Mask[50] = {};
  QComboBox* Angle = nullptr;
  QSpinBox* WidthBox = nullptr;
  QSpinBox* HeightBox = nullptr;
  QCheckBox* StartStop = nullptr;
  QCheckBox* Labels = nullptr;
  QCheckBox* Security = nullptr;
  QPushButton* ExportHtml = nullptr;
  QComboBox* ErrorLevel = nullptr;
  QComboBox* Mode = nullptr;
  QLineEdit* Cols = nullptr;
  QLineEdit* Rows = nullptr;
  QCheckBox* Truncated = nullptr;
  QDoubleSpinBox* PrintSize[8] = {};  // width, height, left, top, right, bottom, hor. and vert. space
  QLineEdit* PrintCount = nullptr;
  QCheckBox* NextMethod = nullptr;
  QLabel* LayoutLine = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* BtnOk = nullptr;
  QPushButton* BtnCancel = nullptr;
  QPushButton* BtnHelp = nullptr;
  QPushButton* BtnApply = nullptr;

  void PrintLayoutChanged();
  void PrintClick();
  QPrinter& Printer() { return printer_; }

 private:
  QWidget* TextPage();
  QWidget* ColourPage();
  QWidget* CaptionPage();
  QWidget* MaskPage();
  QWidget* MiscPage();
  QWidget* FunctionsPage();
  QWidget* Pdf417Page();
  QWidget* PrintPage();
  QWidget* AboutPage();
  void BuildCaption(TCaptionFields& f, QWidget* parent, const QString& visibleText);
  void LoadCaption(TCaptionFields& f, const TBarcodeCaptionSettings& c);
  TBarcodeCaptionSettings ReadCaption(const TCaptionFields& f, TBarcodeCaptionSettings c) const;
  void KindChanged();
  void RefreshPreview();
  void SelectColour(QComboBox* box, TColor colour, TColor& user);
  TColor ColourOf(const QComboBox* box, TColor user) const;
  void ShowFontSample();
  bool ChooseFont(TFontSpec& font);

  TEan* preview_ = nullptr;
  TEan* target_ = nullptr;
  TFontSpec font_;
  TColor userBack_ = clWhite, userLines_ = clBlack;
  QPrinter printer_;
  bool loading_ = false;
};

// Opens the editor (freed when closed) on a double click of `control`.
void UseEditorOnDoubleClick(TEan& control);

}  // namespace morvanix
