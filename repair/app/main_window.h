// ZORVEL's window: the data folder, the four general tables in a grid (number, name, whether
// the files exist, file state, last result) and below it one of three panels: the data folder
// is missing, some tables are missing, or the maintenance buttons (check, repair the broken
// ones, repair all, with the index rebuild option). A second page holds the information text.
// Closing the window closes the database and ends the program.
#pragma once

#include <QWidget>

#include "repair/core/repair_data_module.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace zorvel {

class TFrmMain : public QWidget {
  Q_OBJECT

 public:
  explicit TFrmMain(TDM1& dm, QWidget* parent = nullptr);

  // Fills the grid on the first call (existence is asked then), copies the records into it
  // afterwards, and shows the one panel that fits.
  void RefreshTableStatus();
  void BtnKontrolClick();
  // 1: every existing table; 2: the existing ones marked broken.
  void RepairTables(int mode);
  void BtnBozukOnarClick() { RepairTables(2); }
  void BtnTumOnarClick() { RepairTables(1); }
  void CbDizinVarmiPropertiesChange();

  bool CheckedInThisShowing() const { return checked_; }

  QTabWidget* PageControl = nullptr;
  QWidget* TabGenel = nullptr;
  QWidget* TabBilgi = nullptr;
  QLabel* LbVeriDizin = nullptr;
  QCheckBox* CbDizinVarmi = nullptr;
  QLabel* LbDizinVarmi = nullptr;
  QTableWidget* Grid = nullptr;
  QFrame* PanelDizinYok = nullptr;
  QFrame* PanelDosyaYok = nullptr;
  QLabel* LbOlmayan = nullptr;
  QFrame* PanelBakim = nullptr;
  QPushButton* BtnKontrol = nullptr;
  QCheckBox* CbOnar = nullptr;
  QPushButton* BtnBozukOnar = nullptr;
  QPushButton* BtnTumOnar = nullptr;

 protected:
  // FormShow: the check of this showing is forgotten, then the status is refreshed.
  void showEvent(QShowEvent* event) override;
  // FormClose: the database is closed; errors are ignored.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreatePageGenel();
  void CreatePageBilgi();
  QFrame* CreatePanelDizinYok();
  QFrame* CreatePanelDosyaYok();
  QFrame* CreatePanelBakim();
  // Runs `work` under a wait cursor.
  template <class TWork>
  void Busy(TWork work);

  TDM1& dm_;
  bool checked_ = false;
};

}  // namespace zorvel
