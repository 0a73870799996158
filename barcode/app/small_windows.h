// The label program's small modal windows: the template chooser, the one-page preview, the
// barcode font and colour settings, and the about window.
#pragma once

#include <QDialog>
#include <QImage>

#include "barcode/app/font_settings.h"

class QComboBox;
class QFontComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace morvanix {

class TEan;

// "Avery Etiket Şablonu Seçimi": the 98 templates; Chosen() is -1 unless "SEÇ" was pressed.
class TFrmSablon : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmSablon(QWidget* parent = nullptr);
  int Chosen() const { return chosen_; }
  void Lb1Click();
  void SecClick();

  QListWidget* Lb1 = nullptr;
  QLabel* LbKagit = nullptr;
  QLabel* LbEn = nullptr;
  QLabel* LbBoy = nullptr;
  QPushButton* BtnSec = nullptr;
  QPushButton* BtnIptal = nullptr;

 private:
  int chosen_ = -1;
};

// "Bir sayfanın görünümü": the picture stretched over the window, at a quarter of its size.
class TFrmOnizle : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmOnizle(const QImage& picture, QWidget* parent = nullptr);
  QLabel* Image = nullptr;

 private:
  QImage picture_;
};

// " Barkod Font ve Renk Ayarları": works on the program's font record and the main window's
// barcode.
class TFrmFontAyar : public QDialog {
  Q_OBJECT
 public:
  TFrmFontAyar(TFontAyarRec& rec, TEan& control, QWidget* parent = nullptr);
  void ReadWindow();
  void UygulaClick();
  void KaydetClick();

  QFontComboBox* EYazitipi = nullptr;
  QSpinBox* EYaziBoyutu = nullptr;
  QToolButton* TBBold = nullptr;
  QToolButton* TBItalic = nullptr;
  QComboBox* EYaziRengi = nullptr;
  QComboBox* ECizgiRengi = nullptr;
  QPushButton* BtnUygula = nullptr;
  QPushButton* BtnKaydet = nullptr;
  QPushButton* BtnKapat = nullptr;

 private:
  TFontAyarRec& rec_;
  TEan& control_;
};

// "Morvanix Hakkında".
class TFrmHakkinda : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmHakkinda(QWidget* parent = nullptr);
};

// A colour drop-down: the sixteen standard colours with their Turkish names, and the
// current colour added when it is none of them.
void FillColourBox(QComboBox* box, int32_t colour);
int32_t ColourOfBox(const QComboBox* box);

}  // namespace morvanix
