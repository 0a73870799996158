// The Morvanix window: the EAN number builder, the barcode, its settings, the label sheet
// fields with the layout status lines, printing and the one-page preview. Settings live in
// Barkod.cfg (beside the program when that folder is writable, else in the user's
// configuration folder) and the barcode's font and colours in the user's settings.
#pragma once

#include <QPrinter>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "barcode/app/font_settings.h"
#include "barcode/labels/barkod_cfg.h"
#include "barcode/labels/sheet_layout.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace morvanix {

class TEan;

// The program's arguments after its name, every one kept (also those Qt would take as its
// own options), decoded from the locale's encoding.
QStringList CommandLineArguments(int argc, char** argv);

class TFrmMain : public QWidget {
  Q_OBJECT

 public:
  // `programFolder`: where Barkod.cfg belongs (empty: the program's folder). `arguments`:
  // the command line without the program's name.
  explicit TFrmMain(const QString& programFolder = QString(), const QStringList& arguments = {});
  ~TFrmMain() override;

  QString CfgPath() const { return cfg_path_; }
  const TBarkodCfg& Cfg() const { return cfg_; }
  const TFontAyarRec& FontRec() const { return font_; }
  QPrinter& Printer() { return printer_; }
  const TEtiketrec& Layout() const { return layout_; }

  // Modal dialogs run through this (tests answer them); answers the dialog's result.
  std::function<int(QDialog&)> RunDialog;
  // File names the user picks: for pictures (filter, default extension) and PDF output.
  std::function<QString(const QString& filter, const QString& extension)> AskPictureFileName;
  std::function<QString()> AskPdfFileName;

  // Number builder.
  QGroupBox* PanelTur = nullptr;
  QLineEdit* EUlkeKodu = nullptr;
  QLabel* LbUreticiKodu = nullptr;
  QLineEdit* EUreticiKodu = nullptr;
  QLineEdit* EUrunKodu = nullptr;
  QComboBox* CBEanTur = nullptr;
  QPushButton* BtnUret = nullptr;
  QToolButton* BtnArtir = nullptr;
  // Barcode.
  TEan* EAN = nullptr;
  QToolButton* BtnResimKaydet = nullptr;
  QToolButton* BtnFontAyar = nullptr;
  // Barcode settings.
  QLineEdit* EBarkod = nullptr;
  QComboBox* EBType = nullptr;
  QLabel* LbGecerliChars = nullptr;
  QLineEdit* LbHeader = nullptr;
  QCheckBox* CBHeader = nullptr;
  QLineEdit* LbFooter = nullptr;
  QCheckBox* CBFooter = nullptr;
  QCheckBox* CBSecurity = nullptr;
  QCheckBox* CBLabels = nullptr;
  QCheckBox* CBStartLines = nullptr;
  QToolButton* HeaderAlign[3] = {};  // left, centre, right
  QToolButton* FooterAlign[3] = {};
  // Sheet fields.
  QDoubleSpinBox* E_Width = nullptr;
  QDoubleSpinBox* E_Height = nullptr;
  QDoubleSpinBox* E_Hor = nullptr;
  QDoubleSpinBox* E_Ver = nullptr;
  QDoubleSpinBox* E_YatayBos = nullptr;
  QDoubleSpinBox* E_DikeyBos = nullptr;
  QDoubleSpinBox* E_Left = nullptr;
  QDoubleSpinBox* E_Top = nullptr;
  QDoubleSpinBox* E_Right = nullptr;
  QDoubleSpinBox* E_Bottom = nullptr;
  QSpinBox* E_Count = nullptr;
  QSpinBox* EPosition = nullptr;
  QLabel* LblPrinter = nullptr;
  QLabel* LblSayfa = nullptr;
  QLabel* LblEtiket = nullptr;
  QPushButton* BtnYaziciSecimi = nullptr;
  QPushButton* BtnSayfaYapisi = nullptr;
  QPushButton* BtnAyarKaydet = nullptr;
  QPushButton* BtnSablon = nullptr;
  QPushButton* BtnOnizle = nullptr;
  QPushButton* BtnYaz = nullptr;
  QPushButton* BtnKapat = nullptr;
  QProgressBar* PB = nullptr;
  QMenu* PopupMenu = nullptr;

  void EBarkodChange();
  void EBTypeChange();
  void CBHeaderClick();
  void CBFooterClick();
  void LbHeaderChange();
  void LbFooterChange();
  void EUlkeKoduExit();
  void CBEanTurChange();
  void BtnUretClick();
  void BtnArtirClick();
  void AyarKaydetClick();
  void SablonClick();
  void ResimKaydetClick();
  void YaziciSecimiClick();
  void SayfaYapisiClick();
  void BtnFontAyarClick();
  void AboutClick();
  void LayoutChanged();
  // The layout from the fields and the current printer.
  TEtiketrec ComputeSheetLayout();
  void BtnYazClick();
  void BtnOnizleClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildWindow();
  QWidget* BuildBuilderPanel();
  QWidget* BuildBarcodePanel();
  QWidget* BuildSettingsPanel();
  QWidget* BuildPrintPanel();
  void FormCreate();
  void FormShow();
  void SetCaptionAlignment(bool header, int code);
  // With a `problem`, `edit` goes back to its `accepted` text and the problem is shown;
  // otherwise its text becomes the accepted one. True when refused.
  bool RefuseEntry(QLineEdit* edit, QString& accepted, const QString& problem);
  // Whether the barcode on screen cannot be drawn (an empty code included).
  bool BarcodeInError();
  // The checks shared by printing and the preview; false after a message.
  bool SharedChecks(TEtiketrec& rec);
  // For PDF output: the file to write, asked for when none is chosen yet or when the chosen
  // one exists and may not be overwritten. False when the user gave none.
  bool ChoosePdfFile();
  // True when `file` does not exist or the user lets it be overwritten.
  bool MayOverwrite(const QString& file);
  void Fail(const TCheckMessage& message, QWidget* focus);
  int Run(QDialog& dialog);

  QString folder_;
  QStringList arguments_;
  QString cfg_path_;
  TBarkodCfg cfg_;
  TFontAyarRec font_;
  TEtiketrec layout_;
  QPrinter printer_;
  bool shown_ = false;
  // The last texts the fields took; a refused entry goes back to them.
  QString barkodAccepted_, headerAccepted_, footerAccepted_;
};

}  // namespace morvanix
