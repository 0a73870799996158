// ZORVEL's window offscreen over a program folder: the grid and the one panel that fits (all
// tables present, a table missing, no data folder), check and repair through the buttons with a
// damaged index file, and screenshots of the three panels (build/zorvel-screens).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <string>

#include "repair/app/main_window.h"
#include "repair/core/tests/general_tables_helpers.h"

namespace zorvel {
namespace {

QString ScreenFolder() {
  const QString folder = QString(TAVRIX_BIN_DIR) + "/../zorvel-screens";
  QDir().mkpath(folder);
  return folder;
}

struct ZorvelWindowTest : testing::ProgramFolderTest {
  static void Show(TFrmMain& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // The row's "Dosya Durumu / Son İşlem Sonucu".
  static std::string Row(TFrmMain& window, int row) {
    return (window.Grid->item(row, 3)->text() + " / " + window.Grid->item(row, 4)->text()).toStdString();
  }
  static std::vector<std::string> Rows(TFrmMain& window) {
    std::vector<std::string> rows;
    for (int row = 0; row < window.Grid->rowCount(); ++row) rows.push_back(Row(window, row));
    return rows;
  }
  // Which of the three panels show, as letters: D (no folder), F (files missing), B (maintenance).
  static std::string Panels(TFrmMain& window) {
    std::string shown;
    if (window.PanelDizinYok->isVisible()) shown += 'D';
    if (window.PanelDosyaYok->isVisible()) shown += 'F';
    if (window.PanelBakim->isVisible()) shown += 'B';
    return shown;
  }
  static void Click(QAbstractButton* button) {
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Every visible one-line label, button and check box of the panels shows its whole text.
  static void ExpectPanelTextsWhole(QWidget& panel) {
    for (QWidget* w : panel.findChildren<QWidget*>()) {
      const auto* label = qobject_cast<QLabel*>(w);
      if (!w->isVisible() || (label && label->wordWrap())) continue;
      if (!label && !qobject_cast<QAbstractButton*>(w)) continue;
      EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
    }
  }

};

const std::string kNormal = "Dosya NORMAL / Dosya durumu Normal";

TEST_F(ZorvelWindowTest, DamagedIndexCheckedRepairedAndCheckedAgain) {
  MakeData();
  const std::string before = testing::DumpTables(data);
  testing::FlipIndexPageByte(data, "USER");
  TDM1 dm;
  TFrmMain window(dm);
  EXPECT_EQ(window.windowTitle().toStdString(), "Kelvora Pirlev Pro - Genel Program Dosyaları Bakım Modülü");
  Show(window);
  EXPECT_EQ(window.size(), QSize(536, 390));
  EXPECT_EQ(window.PageControl->currentWidget(), window.TabGenel);
  EXPECT_EQ(window.LbVeriDizin->text().toStdString(), data);
  EXPECT_TRUE(window.CbDizinVarmi->isChecked());
  EXPECT_EQ(window.CbDizinVarmi->text(), "OK.");
  EXPECT_EQ(window.LbDizinVarmi->text(), "Veri dizini bulundu.");

  // All four present, in their order, before any check.
  ASSERT_EQ(window.Grid->rowCount(), 4);
  const char* const names[] = {"Çalışma Dönemi Tanımları", "Kullanıcı Tanımları", "Rapor Tanımları",
                               "Döviz Kurları Dosyası"};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(window.Grid->item(row, 0)->text(), QString::number(row + 1));
    EXPECT_EQ(window.Grid->item(row, 1)->text(), QString::fromUtf8(names[row]));
    EXPECT_EQ(window.Grid->item(row, 2)->checkState(), Qt::Checked);
    EXPECT_EQ(Row(window, row), "Dosya Var / ");
  }
  EXPECT_EQ(Panels(window), "B");
  EXPECT_TRUE(window.BtnKontrol->isEnabled());
  EXPECT_FALSE(window.BtnBozukOnar->isEnabled());
  EXPECT_FALSE(window.BtnTumOnar->isEnabled());
  EXPECT_FALSE(window.CbOnar->isEnabled());
  EXPECT_FALSE(window.CbOnar->isChecked());

  // The check finds the damaged index.
  Click(window.BtnKontrol);
  EXPECT_EQ(Rows(window), (std::vector<std::string>{kNormal, "Dosya HATALI ! / Hatalar Bulundu !", kNormal, kNormal}));
  EXPECT_TRUE(window.BtnBozukOnar->isEnabled());
  EXPECT_TRUE(window.BtnTumOnar->isEnabled());
  EXPECT_TRUE(window.CbOnar->isEnabled());
  window.Grid->selectRow(1);
  ExpectPanelTextsWhole(*window.PanelBakim);
  EXPECT_TRUE(window.grab().save(ScreenFolder() + "/panel-bakim.png"));

  // Repair of the broken ones mends it and says so.
  Click(window.BtnBozukOnar);
  EXPECT_EQ(Rows(window), (std::vector<std::string>{kNormal, "Onarıldı / Dosya Onarıldı", kNormal, kNormal}));
  EXPECT_FALSE(dm.Kayit(2).Bozuk);
  EXPECT_TRUE(window.grab().save(ScreenFolder() + "/panel-bakim-repaired.png"));

  // A second check finds all sound; the records are those of before.
  Click(window.BtnKontrol);
  EXPECT_EQ(Rows(window), std::vector<std::string>(4, kNormal));

  // Another showing needs a check again before a repair.
  window.hide();
  Show(window);
  EXPECT_FALSE(window.CheckedInThisShowing());
  EXPECT_FALSE(window.BtnTumOnar->isEnabled());
  EXPECT_EQ(Rows(window), std::vector<std::string>(4, kNormal));

  EXPECT_TRUE(dm.Database().Connected());
  window.close();
  EXPECT_FALSE(dm.Database().Connected());
  EXPECT_EQ(testing::DumpTables(data), before);
}

// What Qt's table needs to show a cell or a header whole, in `grid`'s font and style.
class MeasureGrid : public QTableWidget {
 public:
  explicit MeasureGrid(const QTableWidget& grid) : QTableWidget(1, 1) {
    setStyle(grid.style());
    setFont(grid.font());
    setShowGrid(grid.showGrid());
  }
  using QTableWidget::sizeHintForColumn;
  int Cell(const QString& text, bool check_box = false) {
    auto* item = new QTableWidgetItem(text);
    if (check_box) item->setCheckState(Qt::Checked);
    setItem(0, 0, item);
    return sizeHintForColumn(0);
  }
  int Header(const QString& text) {
    setHorizontalHeaderLabels({text});
    return horizontalHeader()->sectionSizeHint(0);
  }
};

// Each column is wide enough for every text it can hold, header included: none is cut short
// ("Durum Tesbit Edilemedi !" was shown as "Durum Tesbit …").
TEST_F(ZorvelWindowTest, GridColumnsHoldEveryTextWhole) {
  TDM1 dm;
  TFrmMain window(dm);
  Show(window);
  const std::vector<std::vector<const char*>> texts = {
      {"NO", "1", "2", "3", "4"},
      {"Dosya Adı", "Çalışma Dönemi Tanımları", "Kullanıcı Tanımları", "Rapor Tanımları", "Döviz Kurları Dosyası"},
      {"Var mı?", ""},
      {"Dosya Durumu", "Dosya Var", "Dosya YOK !", "Dosya HATALI !", "Dosya NORMAL", "Bilinmiyor !", "Onarıldı",
       "ONARILAMADI !"},
      {"Son İşlem Sonucu", "Dizin Bulunamadı !", "Hatalar Bulundu !", "Dosya durumu Normal",
       "Durum Tesbit Edilemedi !", "Dosya Onarıldı", "Onarım BAŞARISIZ!"},
  };
  QTableWidget& grid = *window.Grid;
  MeasureGrid measure(grid);
  int total = 0;
  for (int column = 0; column < int(texts.size()); ++column) {
    const int width = grid.columnWidth(column);
    total += width;
    for (size_t i = 0; i < texts[column].size(); ++i) {
      const QString text = QString::fromUtf8(texts[column][i]);
      EXPECT_GE(width, i == 0 ? measure.Header(text) : measure.Cell(text, column == 2)) << texts[column][i];
    }
  }
  // And the columns together stay inside the grid: nothing hides behind its right edge.
  EXPECT_LE(total, grid.viewport()->width());
}

TEST_F(ZorvelWindowTest, AllRepairedWithTheIndexRebuild) {
  MakeData();
  const std::string before = testing::DumpTables(data);
  testing::CutIndexFileShort(data, "RAPOR");
  TDM1 dm;
  TFrmMain window(dm);
  Show(window);
  Click(window.BtnKontrol);
  EXPECT_EQ(Row(window, 2), "Dosya HATALI ! / Hatalar Bulundu !");
  window.CbOnar->setChecked(true);
  Click(window.BtnTumOnar);
  EXPECT_EQ(Rows(window), std::vector<std::string>(4, "Onarıldı / Dosya Onarıldı"));
  Click(window.BtnKontrol);
  EXPECT_EQ(Rows(window), std::vector<std::string>(4, kNormal));
  window.close();
  EXPECT_EQ(testing::DumpTables(data), before);
}

TEST_F(ZorvelWindowTest, MissingTableShowsOnlyItsPanelWithTheCount) {
  MakeData({"DONEM", "USER", "DOVIZ"});
  TDM1 dm;
  TFrmMain window(dm);
  Show(window);
  EXPECT_EQ(Panels(window), "F");
  EXPECT_EQ(window.LbOlmayan->text(), "1");
  EXPECT_TRUE(window.LbOlmayan->font().bold());
  EXPECT_EQ(window.Grid->item(2, 2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(Rows(window), (std::vector<std::string>{"Dosya Var / ", "Dosya Var / ", "Dosya YOK ! / ", "Dosya Var / "}));
  ExpectPanelTextsWhole(*window.PanelDosyaYok);
  EXPECT_TRUE(window.grab().save(ScreenFolder() + "/panel-dosya-yok.png"));
}

TEST_F(ZorvelWindowTest, NoDataFolderShowsOnlyItsPanel) {
  TDM1 dm;
  TFrmMain window(dm);
  Show(window);
  EXPECT_EQ(Panels(window), "D");
  EXPECT_EQ(window.LbVeriDizin->text().toStdString(), data);
  EXPECT_FALSE(window.CbDizinVarmi->isChecked());
  EXPECT_EQ(window.CbDizinVarmi->text(), "YOK !!!");
  EXPECT_EQ(window.LbDizinVarmi->text(), "Veri dizini bulunamadı !");
  EXPECT_EQ(Rows(window), std::vector<std::string>(4, "Dosya YOK ! / Dizin Bulunamadı !"));
  for (int row = 0; row < 4; ++row) EXPECT_EQ(window.Grid->item(row, 2)->checkState(), Qt::Unchecked);
  ExpectPanelTextsWhole(*window.PanelDizinYok);
  EXPECT_TRUE(window.grab().save(ScreenFolder() + "/panel-dizin-yok.png"));

  // The information page is there to read; it holds text only.
  window.PageControl->setCurrentWidget(window.TabBilgi);
  EXPECT_EQ(window.PageControl->tabText(1), "Bilgi");
  for (QWidget* w : window.TabBilgi->findChildren<QWidget*>()) EXPECT_TRUE(qobject_cast<QLabel*>(w));
  EXPECT_TRUE(window.grab().save(ScreenFolder() + "/page-bilgi.png"));
}

}  // namespace
}  // namespace zorvel
