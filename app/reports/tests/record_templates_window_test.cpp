// The template editor over a real SABLON table with the 19 default templates, driven by clicks
// and keys.
#include "app/reports/record_templates_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/core/sablon_table.h"
#include "app/core/scripted_messages.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

// Gives each test its own folder, a database named Period over it and a filled SABLON table. The
// window works on this same table object, so a test reads the window's edit state from
// table->State().
struct SablonWindowTest : ::testing::Test {
  SablonWindowTest() {
    // The dataset library is started before a component is made; the destructor goes the other
    // way: table, database, then library.
    tavrix::StartTavrixDatasets();
    database = std::make_unique<tavrix::TTavrixDatabase>();
    database->SetDatabaseName("Period");
    database->SetDirectory(folder.Path());
    database->Open();
    table = std::make_unique<tavrix::TTavrixTable>();
    table->SetDatabaseName("Period");
    table->SetTableName(kSablonTableName);
    DefineSablonTable(*table);
    table->CreateTable();
    table->Open();
    TSablonDataSetTable sablon(*table);
    // The adapter is just a view on the fixture's table and goes out of scope with the
    // constructor.
    for (int entry = 1; entry <= kDefaultSablonCount; ++entry) EXPECT_TRUE(InsertDefaultSablon(sablon, entry));
  }
  ~SablonWindowTest() override {
    table.reset();
    database.reset();
    tavrix::StopTavrixDatasets();
  }
  // The template as another component reads it from the table's files.
  TSablonRec Stored(int32_t sbno) {
    // This component has its own cursor and finds the folder through the name Period, so the
    // fixture's database must be open. An edit not yet posted in the fixture's table does not show
    // here.
    tavrix::TTavrixTable other;
    other.SetDatabaseName("Period");
    other.SetTableName(kSablonTableName);
    other.Open();
    TSablonDataSetTable sablon(other);
    // EXPECT, because ASSERT macros work only in functions that return void.
    EXPECT_TRUE(sablon.Locate(sbno));
    return sablon.Current();
  }
  // Presses the button first, so the texts come from the editors as they stand at the call. A test
  // that wants the list untouched reads Ornekler() itself.
  QStringList Samples(TFrmSablon& window) {
    QTest::mouseClick(window.Goster(), Qt::LeftButton);
    QStringList texts;
    for (int i = 0; i < window.Ornekler()->count(); ++i) texts << window.Ornekler()->item(i)->text();
    return texts;
  }
  // Clicks the list's row of template `sbno`.
  void Choose(TFrmSablon& window, int32_t sbno) {
    QTableWidget* list = window.List();
    for (int row = 0; row < list->rowCount(); ++row) {
      // The rows are matched by the template number kept in the first column's user data, not by
      // position or title.
      if (list->item(row, 0)->data(Qt::UserRole).toInt() == sbno) {
        // The row must be scrolled into view first, or its rectangle would lie outside the
        // viewport and the click would miss it.
        list->scrollToItem(list->item(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row, 0)).center());
        return;
      }
    }
    ADD_FAILURE() << "no row for " << sbno;
  }
  void Show(TFrmSablon& window) {
    window.show();
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  tavrix::testing::TempFolder folder;
  std::unique_ptr<tavrix::TTavrixDatabase> database;
  std::unique_ptr<tavrix::TTavrixTable> table;
  int right_checks = 0;
  bool right = true;
  // Reads right at the moment of the call, so a test can grant or withdraw it while the window is
  // open; right_checks shows how often the window asked.
  std::function<bool()> may_change = [this] {
    ++right_checks;
    return right;
  };
};

TEST_F(SablonWindowTest, ListPreviewAndTheChosenTemplate) {
  TFrmSablon window(*table, may_change);
  window.Init(0);
  Show(window);
  EXPECT_EQ(window.windowTitle(), "KAYIT NUMARA ŞABLONLARI");
  EXPECT_TRUE(window.ListPanel()->isVisible());
  ASSERT_EQ(window.List()->rowCount(), 19);
  EXPECT_EQ(window.List()->currentRow(), 0);
  // In the order of the template numbers.
  EXPECT_EQ(window.DetailPanel()->title(), "Satış Kayıt Numaraları");
  EXPECT_TRUE(window.KarakterPanel()->isVisible());
  EXPECT_FALSE(window.Numara()->isEnabled());  // browse
  EXPECT_FALSE(window.Kaydet()->isEnabled());
  // The samples are ten, so mid(8) leaves the last two. They show the number growing from one
  // digit to two without padding.
  EXPECT_EQ(Samples(window).mid(8), QStringList({"ST9", "ST10"}));  // no zero fill

  // Down the list: the table follows it, and a new template clears the samples.
  QTest::keyClick(window.List(), Qt::Key_Down);
  EXPECT_EQ(window.DetailPanel()->title(), "Alış Kayıt Numaraları");
  // The second row is template 3, not 2: the numbers have gaps, so a row index can't stand for a
  // template number.
  EXPECT_EQ(table->FieldByName("SBNO").AsInteger(), 3);
  EXPECT_EQ(window.Ornekler()->count(), 0);
  Choose(window, 30);
  EXPECT_EQ(window.DetailPanel()->title(), "Fatura Numaraları");
  EXPECT_EQ(Samples(window), QStringList({"FT000001", "FT000002", "FT000003", "FT000004", "FT000005", "FT000006",
                                          "FT000007", "FT000008", "FT000009", "FT000010"}));
}

TEST_F(SablonWindowTest, ChangingATemplate) {
  TFrmSablon window(*table, may_change);
  window.Init(0);
  Show(window);
  Choose(window, 32);
  EXPECT_EQ(window.DetailPanel()->title(), "İrsaliye Numaraları");

  // Without the right nothing changes.
  right = false;
  QTest::mouseClick(window.Degistir(), Qt::LeftButton);
  // The refusal itself went through the check once; the table must then still be in browse state
  // with the list usable.
  EXPECT_EQ(right_checks, 1);
  EXPECT_EQ(table->State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_TRUE(window.List()->isEnabled());

  right = true;
  QTest::mouseClick(window.Degistir(), Qt::LeftButton);
  EXPECT_EQ(table->State(), tavrix::TDataSetState::dsEdit);
  EXPECT_FALSE(window.List()->isEnabled());
  EXPECT_FALSE(window.Degistir()->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), window.Numara());

  // Length 6, characters typed in lower case, left, zero fill; the preview follows the editors.
  window.Uzunluk()->setValue(6);
  window.Karakterler()->clear();
  QTest::keyClicks(window.Karakterler(), "abc");
  EXPECT_EQ(window.Karakterler()->text(), "ABC");
  QTest::mouseClick(window.SifirlaDoldur(), Qt::LeftButton);
  QStringList samples = Samples(window);
  // The length counts characters and digits together: of 6 places ABC takes three, so 1 becomes
  // 001 and 10 becomes 010.
  EXPECT_EQ(samples.front(), "ABC001");
  EXPECT_EQ(samples.back(), "ABC010");
  // Selecting the old number first makes the typed digits replace it instead of joining it.
  window.Numara()->selectAll();
  QTest::keyClicks(window.Numara(), "41");
  QTest::mouseClick(window.Kaydet(), Qt::LeftButton);
  EXPECT_EQ(table->State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_TRUE(window.List()->isEnabled());
  TSablonRec stored = Stored(32);
  EXPECT_EQ(stored.SBVALUE, 41);
  EXPECT_EQ(stored.SBCHARS, "ABC");
  EXPECT_EQ(stored.SBUZUNLUK, 6);
  EXPECT_TRUE(stored.SBPADDING);
  TSablonDataSetTable sablon(*table);
  // The stored value is the last number used, so 41 gives 42. Asking for the next number doesn't
  // store it: the row still holds 41 at the end of this test.
  EXPECT_EQ(GetNextSablonNo(sablon, 32, -1), "ABC042");

  // Turkish upper case: ı becomes I and i becomes İ; İptal leaves the row as it was.
  QTest::mouseClick(window.Degistir(), Qt::LeftButton);
  window.Karakterler()->clear();
  for (const char* letter : {"ı", "i"})
    QTest::sendKeyEvent(QTest::Click, window.Karakterler(), Qt::Key_unknown, QString::fromUtf8(letter), {});
  EXPECT_EQ(window.Karakterler()->text(), "Iİ");
  // The record holds Windows-1254 bytes while the editor holds Unicode. Here that is two bytes,
  // where UTF-8 would need three.
  EXPECT_EQ(window.ShownSablon().SBCHARS, tavrix::Utf8ToWin1254("Iİ"));
  // Numeric: the character settings hide, and the preview is the bare number.
  QTest::mouseClick(window.Sayisal(), Qt::LeftButton);
  EXPECT_FALSE(window.KarakterPanel()->isVisible());
  // Length 6, the characters ABC and zero fill are still set from before, but a numeric template
  // uses none of them.
  EXPECT_EQ(Samples(window), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  QTest::mouseClick(window.Iptal(), Qt::LeftButton);
  EXPECT_EQ(table->State(), tavrix::TDataSetState::dsBrowse);
  // İptal must also bring the editors back, not just drop the table's edit.
  EXPECT_EQ(window.Karakterler()->text(), "ABC");
  EXPECT_TRUE(window.KarakterPanel()->isVisible());
  EXPECT_EQ(Stored(32).SBCHARS, "ABC");

  // Closing the window cancels an unposted edit. Enter on a focused button presses it; Enter
  // in an editor presses none.
  window.Degistir()->setFocus();
  QTest::keyClick(window.Degistir(), Qt::Key_Return);
  ASSERT_EQ(table->State(), tavrix::TDataSetState::dsEdit);
  window.Numara()->setValue(7);
  QTest::keyClick(window.Numara(), Qt::Key_Return);
  EXPECT_EQ(table->State(), tavrix::TDataSetState::dsEdit);
  window.reject();
  EXPECT_EQ(table->State(), tavrix::TDataSetState::dsBrowse);
  // The 7 set in the editor was never posted, so the value saved earlier in the test stays.
  EXPECT_EQ(Stored(32).SBVALUE, 41);
}

TEST_F(SablonWindowTest, OpenedAtOneTemplate) {
  TSablonDataSetTable sablon(*table);
  // Init with a number expects the table to stand on that template already, so the test moves it
  // there first.
  ASSERT_TRUE(sablon.Locate(81));
  TFrmSablon window(*table, may_change);
  window.Init(81);
  Show(window);
  EXPECT_FALSE(window.ListPanel()->isVisible());
  EXPECT_EQ(window.DetailPanel()->title(), "Bütçe-Gider Kayıt Numaraları");
  EXPECT_EQ(Samples(window).front(), "GID1");
}

TEST_F(SablonWindowTest, ChangingATemplateAnotherUserAdvancedMeanwhile) {
  TScriptedMessageService script;
  // While this scope lives, messages go to the script, which lets the test prove below that the
  // window showed none.
  TMessageServiceScope scope(script);
  TSablonDataSetTable sablon(*table);
  ASSERT_TRUE(sablon.Locate(30));
  // Another user saves invoices before and while the window is open.
  auto advance = [] {
    tavrix::TTavrixTable other;
    other.SetDatabaseName("Period");
    other.SetTableName(kSablonTableName);
    other.Open();
    TSablonDataSetTable other_sablon(other);
    ASSERT_TRUE(AdvanceSablonValue(other_sablon, 30, -1));
  };
  advance();
  TFrmSablon window(*table, may_change);
  window.Init(30);
  Show(window);
  // The table was placed on row 30 before the first advance, so showing 1 means the window did not
  // rely on the values read then.
  EXPECT_EQ(window.Numara()->value(), 1);  // as stored when the window opened
  advance();
  // "Değiştir" edits the template as it is stored now.
  QTest::mouseClick(window.Degistir(), Qt::LeftButton);
  EXPECT_TRUE(script.Messages().empty());
  ASSERT_EQ(table->State(), tavrix::TDataSetState::dsEdit);
  // The second advance happened behind the open window; the editor moves from 1 to 2 as the edit
  // starts.
  EXPECT_EQ(window.Numara()->value(), 2);
  window.Numara()->setValue(100);
  QTest::mouseClick(window.Kaydet(), Qt::LeftButton);
  EXPECT_EQ(table->State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(30).SBVALUE, 100);
}

TEST_F(SablonWindowTest, AnEmptyTableOffersNothingToChange) {
  while (!table->IsEmpty()) table->Delete();
  TFrmSablon window(*table, may_change);
  window.Init(0);
  Show(window);
  EXPECT_EQ(window.List()->rowCount(), 0);
  EXPECT_FALSE(window.Degistir()->isEnabled());
  EXPECT_FALSE(window.Kaydet()->isEnabled());
  EXPECT_FALSE(window.Numara()->isEnabled());
  // A click on the disabled button must neither start an edit nor add a row.
  QTest::mouseClick(window.Degistir(), Qt::LeftButton);
  EXPECT_EQ(table->State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_EQ(table->RecordCount(), 0);
}

TEST_F(SablonWindowTest, TheOpenerAsksAboutAMissingTemplate) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  std::vector<bool> list_shown;
  // The opener blocks in the modal window's event loop, so the look is queued before the call and
  // runs inside that loop; its reject() lets the opener return.
  auto look = [&] {
    QTimer::singleShot(0, [&] {
      auto* window = qobject_cast<TFrmSablon*>(QApplication::activeModalWidget());
      ASSERT_NE(window, nullptr);
      list_shown.push_back(window->ListPanel()->isVisible());
      window->reject();
    });
  };
  // The answer is queued before the opener asks. H gives up without a window; E goes on with the
  // whole list.
  script.PressKey('H');
  OpenSablonWindow(*table, 2, may_change);  // no window
  script.PressKey('E');
  look();
  OpenSablonWindow(*table, 2, may_change);  // all templates
  look();
  OpenSablonWindow(*table, 81, may_change);  // that one alone
  EXPECT_EQ(list_shown, (std::vector<bool>{true, false}));
  // Both questions come from the two calls for template 2; opening 81, which exists, asks nothing.
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(tavrix::Win1254ToUtf8(script.Messages()[0].Caption), "ŞABLON BULUNAMADI");
  EXPECT_EQ(table->RecordCount(), 19);  // the missing template is not made
}

}  // namespace
}  // namespace pirlev
