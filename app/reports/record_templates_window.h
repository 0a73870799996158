// The record-number template editor "KAYIT NUMARA ŞABLONLARI" (TFrmSablon) over the data
// module's SABLON table: the list of templates, the chosen template's settings, a change of
// them for a user with the right, and ten sample numbers in the template's form.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

#include "app/core/record_templates.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace tavrix {
class TTavrixTable;
}

namespace pirlev {

class TFrmSablon : public QDialog {
  Q_OBJECT
 public:
  // `table`: the open SABLON table, whose current row the window shows and edits. `may_change`
  // is the rights check of "Değiştir" (it tells the user when it refuses).
  TFrmSablon(tavrix::TTavrixTable& table, std::function<bool()> may_change, QWidget* parent = nullptr);

  // 0 or less: the whole list, on its first template; a number: only that template, on which
  // the table already stands.
  void Init(int32_t sbno);

  // The settings as the editors show them now (also while editing).
  TSablonRec ShownSablon() const;

  QGroupBox* ListPanel() const { return list_panel_; }
  QTableWidget* List() const { return list_; }
  QGroupBox* DetailPanel() const { return detail_panel_; }
  QRadioButton* Sayisal() const { return sayisal_; }
  QRadioButton* Karakter() const { return karakter_; }
  QGroupBox* KarakterPanel() const { return karakter_panel_; }
  QSpinBox* Uzunluk() const { return uzunluk_; }
  QLineEdit* Karakterler() const { return chars_; }
  QRadioButton* SolTarafta() const { return sol_; }
  QRadioButton* SagTarafta() const { return sag_; }
  QRadioButton* SifirlaDoldur() const { return doldur_; }
  QRadioButton* AyarlamaYok() const { return ayarlama_yok_; }
  QSpinBox* Numara() const { return numara_; }
  QListWidget* Ornekler() const { return ornekler_; }
  QPushButton* Goster() const { return goster_; }
  QPushButton* Degistir() const { return degistir_; }
  QPushButton* Kaydet() const { return kaydet_; }
  QPushButton* Iptal() const { return iptal_; }

 public slots:
  void reject() override;  // closing cancels an unposted edit

 private:
  bool Editing() const;
  void FillList();
  void RowChosen();
  void ShowCurrent();
  void UpdateStates();
  void ShowSamples();
  void StartEdit();
  void Save();
  void CancelEdit();
  void CharsEdited(const QString& text);

  tavrix::TTavrixTable& table_;
  std::function<bool()> may_change_;
  bool filling_ = false;
  QGroupBox* list_panel_;
  QTableWidget* list_;
  QGroupBox* detail_panel_;
  QRadioButton* sayisal_;
  QRadioButton* karakter_;
  QGroupBox* karakter_panel_;
  QSpinBox* uzunluk_;
  QLineEdit* chars_;
  QRadioButton* sol_;
  QRadioButton* sag_;
  QRadioButton* doldur_;
  QRadioButton* ayarlama_yok_;
  QSpinBox* numara_;
  QListWidget* ornekler_;
  QPushButton* goster_;
  QPushButton* degistir_;
  QPushButton* kaydet_;
  QPushButton* iptal_;
};

// The editor's opener for the program: opens TFrmSablon modally at `sbno` (0: all templates),
// asking first when that template is missing (ShowSablonForm).
void OpenSablonWindow(tavrix::TTavrixTable& table, int32_t sbno, const std::function<bool()>& may_change,
                      QWidget* parent = nullptr);

}  // namespace pirlev
