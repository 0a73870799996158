// The single window of Fennox: the calculator filling the client area, every setting on
// the calculator's pop-up menu, six settings in Fennox.ini and the tape saved to Serit.txt,
// both in the window's folder (the program's folder) while it is writable, else in the user's
// settings folder under "Fennox".
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "calc/core/fennox_settings.h"

class QAction;
class QMenu;

namespace fennox {

class TFennoxHostServices;
class TQzmCalculator;

class TFrmMain : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = " Kelvora Hesap Makinası";

  // `folder` holds Fennox.ini and Serit.txt; empty means the program's folder. `services`
  // may be null (the desktop's boxes and opener); otherwise it must outlive the window.
  explicit TFrmMain(const QString& folder = QString(), TFennoxHostServices* services = nullptr);
  ~TFrmMain() override;

  TQzmCalculator* Calculator() const { return calculator_; }
  const TFennoxSettings& Settings() const { return settings_; }
  QString IniPath() const { return ini_path_; }
  QString TapePath() const { return tape_path_; }
  QMenu* PopupMenu() const { return popup_; }

  // The menu's items, in menu order within each group.
  QAction* MSeritGoster = nullptr;
  QAction* MSeritGizle = nullptr;
  QMenu* MSeritBoyu = nullptr;
  std::vector<QAction*> TapeHeightItems;  // 60, 80, 100, 120, 140
  std::vector<QAction*> DecimalsItems;    // Yok, 1 .. 5
  std::vector<QAction*> ColourItems;      // Aqua, Beyaz, Gök Mavisi
  QAction* MSeritKaydet = nullptr;
  QAction* MSonucuKopyala = nullptr;
  QAction* MAyarKaydet = nullptr;
  QAction* MVarsayilan = nullptr;
  QAction* MKapat = nullptr;

  void MSeritGosterClick();
  void MSeritGizleClick();
  void MNormalBoyClick(int height);
  void MKurusYokClick(int decimals);
  void MAquaClick(int renk);
  void MSeritKaydetClick();
  void PencereBoyutlarnKaydet1Click();
  void VarsaylanBoyutlarKullan1Click();
  void KAPAT1Click();
  void PopupMenu1Popup();
  void HelpClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateCalculator();
  void CreateMenu();
  void TakeFromCalculator();
  void ApplyDisplayColour(int32_t renk);
  void ReportFailedSave();

  std::unique_ptr<TFennoxHostServices> own_services_;
  TFennoxHostServices* services_;
  TFennoxSettings settings_;
  QString ini_path_;
  QString tape_path_;
  TQzmCalculator* calculator_ = nullptr;
  QMenu* popup_ = nullptr;
  bool placed_ = false;
};

}  // namespace fennox
