// The date question and the date menus driven by keys and clicks, with a fixed "today" and the
// program's Turkish date form.
#include "app/core/qt/date_question_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/core/locale_formats.h"
#include "app/core/program_clock.h"
#include "app/core/program_settings.h"
#include "app/core/qt/date_edit.h"
#include "app/core/qt/date_menus_popup.h"
#include "engine/lib/format_settings.h"

namespace pirlev {
namespace {

// Makes a date value without a time part. The check is an EXPECT and not an ASSERT because an
// ASSERT cannot be used in a function that returns a value; a refused day is recorded as a
// failure, and the caller still goes on with the value returned.
tavrix::TDateTime Day(int y, int m, int d) {
  tavrix::TDateTime date = 0;
  EXPECT_TRUE(tavrix::TryEncodeDate(y, m, d, date));
  return date;
}

struct DateDialogTest : ::testing::Test {
  tavrix::TFormatSettingsScope formats{LocaleFormatsFor(0, 0)};  // dd.mm.yyyy
  // Half a day is added, so the clock stands at noon on 4 December. The dates handed back below
  // are compared exactly with Day(2024, 12, 4), which holds only if the dialog drops the time of
  // day.
  TProgramClockScope clock{[] { return Day(2024, 12, 4) + 0.5; }};
};

// Clears first, since keyClicks adds to the text already in the edit. An empty text types nothing
// and leaves the edit empty, which two of the error cases rely on.
void Type(TQtDateEdit* edit, const char* text) {
  edit->clear();
  QTest::keyClicks(edit, text);
}

// The activation is asked for because the tests read QApplication::focusWidget(), which is null
// while none of the program's windows is active. The ASSERT leaves only this helper, so the test
// itself goes on after a failure.
void ShowAndWait(QWidget* w) {
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

TEST_F(DateDialogTest, TamamChecksTheTwoDates) {
  TFrmTarihSor dialog;
  ShowAndWait(&dialog);
  EXPECT_EQ(dialog.windowTitle(), "Tarihleri Belirleyiniz");
  EXPECT_EQ(dialog.FirstLabel()->text(), "İlk Tarih");
  EXPECT_EQ(dialog.SecondLabel()->text(), "Son Tarih ");
  EXPECT_EQ(dialog.IptalButton()->text(), "İptal    ");
  EXPECT_EQ(dialog.ETarih1()->text(), "04.12.2024");  // today in both
  EXPECT_EQ(dialog.ETarih2()->text(), "04.12.2024");
  EXPECT_FALSE(dialog.LbHata()->isVisible());

  // Focus names the edit that must hold the cursor after the refusal, so the table can only be
  // built once the dialog exists. The first error found decides: a bad first date is told before
  // the order of the two is looked at.
  struct Case {
    const char* First;
    const char* Second;
    const char* Error;
    QWidget* Focus;
  } const cases[] = {
      {"", "05.12.2024", "! İlk tarihi giriniz.", dialog.ETarih1()},
      {"31.02.2024", "05.12.2024", "! İlk tarihi giriniz.", dialog.ETarih1()},  // no such day
      {"10.12.2024", "", "! Son tarihi giriniz.", dialog.ETarih2()},
      {"10.12.2024", "09.12.2024", "! Son tarih ilk tarihten önce olamaz.", dialog.ETarih2()},
  };
  // The cases share one open dialog, so each depends on the refusal before it having left the
  // window up. Both edits are typed anew each time, and no date carries over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Error);
    Type(dialog.ETarih1(), c.First);
    Type(dialog.ETarih2(), c.Second);
    QTest::mouseClick(dialog.TamamButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Confirmed());
    EXPECT_TRUE(dialog.LbHata()->isVisible());
    EXPECT_EQ(dialog.LbHata()->text(), QString::fromUtf8(c.Error));
    EXPECT_EQ(QApplication::focusWidget(), c.Focus);
  }

  // Enter moves on from the first edit; the same day twice is a range.
  Type(dialog.ETarih1(), "10.12.2024");
  // The last refusal left the focus on the second edit. Without this line the check after Enter
  // would hold even if the key moved nothing.
  dialog.ETarih1()->setFocus();
  QTest::keyClick(dialog.ETarih1(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), dialog.ETarih2());
  Type(dialog.ETarih2(), "10.12.2024");
  QTest::mouseClick(dialog.TamamButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.Confirmed());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.FirstDate(), Day(2024, 12, 10));
  EXPECT_EQ(dialog.SecondDate(), Day(2024, 12, 10));
}

// Confirming by keyboard takes three presses: first edit to second, second to Tamam, then Tamam
// itself. The focus checks between them are ASSERTs because keyClick sends the key straight to the
// widget it is given, focused or not, which would hide a move that failed.
TEST_F(DateDialogTest, EnterGoesThroughTheEditsAndPressesTamam) {
  TFrmTarihSor dialog;
  ShowAndWait(&dialog);
  Type(dialog.ETarih1(), "01.12.2024");
  QTest::keyClick(dialog.ETarih1(), Qt::Key_Return);
  ASSERT_EQ(QApplication::focusWidget(), dialog.ETarih2());
  Type(dialog.ETarih2(), "31.12.2024");
  QTest::keyClick(dialog.ETarih2(), Qt::Key_Return);
  ASSERT_EQ(QApplication::focusWidget(), dialog.TamamButton());
  QTest::keyClick(dialog.TamamButton(), Qt::Key_Return);
  EXPECT_TRUE(dialog.Confirmed());
  EXPECT_EQ(dialog.SecondDate(), Day(2024, 12, 31));
}

TEST_F(DateDialogTest, OneDateFormKeepsTheHiddenSecondDate) {
  TFrmTarihSor dialog;
  dialog.SetOneDate(true);
  dialog.SetDates(Day(2024, 1, 2), Day(2024, 3, 4));
  ShowAndWait(&dialog);
  EXPECT_EQ(dialog.windowTitle(), "Tarihi Belirleyiniz");
  EXPECT_EQ(dialog.FirstLabel()->text(), "Tarih : ");
  EXPECT_FALSE(dialog.ETarih2()->isVisible());
  EXPECT_FALSE(dialog.SecondLabel()->isVisible());
  EXPECT_FALSE(dialog.MonthButton()->isVisible());
  EXPECT_TRUE(dialog.QuickButton()->isVisible());
  EXPECT_EQ(dialog.ETarih1()->text(), "02.01.2024");
  EXPECT_EQ(QApplication::focusWidget(), dialog.ETarih1());
  Type(dialog.ETarih1(), "29.02.2024");
  QTest::mouseClick(dialog.TamamButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.Confirmed());
  EXPECT_EQ(dialog.FirstDate(), Day(2024, 2, 29));
  // The first date moved from 2 January to 29 February, yet the second comes back as SetDates gave
  // it, 4 March. In this form only FirstDate() carries what the user typed.
  EXPECT_EQ(dialog.SecondDate(), Day(2024, 3, 4));
}

// AskDates blocks until its dialog closes, so the clicks are queued before the call on a zero
// timer, which fires once the dialog's own event loop runs. The last argument chooses the start:
// true shows the dates passed in, false shows today.
TEST_F(DateDialogTest, AskDatesHandsBackOnlyConfirmedDates) {
  tavrix::TDateTime first = Day(2020, 5, 1), last = Day(2020, 5, 2);
  // İptal: nothing changes.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TFrmTarihSor*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ETarih1()->text(), "01.05.2020");  // the given dates
    QTest::mouseClick(dialog->IptalButton(), Qt::LeftButton);
  });
  EXPECT_FALSE(AskDates(first, last, false, true));
  EXPECT_EQ(first, Day(2020, 5, 1));
  // Without the given dates it starts with today; Tamam hands back what was typed.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TFrmTarihSor*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ETarih1()->text(), "04.12.2024");
    Type(dialog->ETarih2(), "06.12.2024");
    QTest::mouseClick(dialog->TamamButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(AskDates(first, last, false, false));
  // The first edit was not touched in this run, so the 2020 date passed in is replaced by today,
  // while last takes the typed 6 December.
  EXPECT_EQ(first, Day(2024, 12, 4));
  EXPECT_EQ(last, Day(2024, 12, 6));
}

// Clicks the menu's item with that caption.
void ClickItem(QMenu* menu, const QString& caption) {
  // The click goes to the item's place within the menu, so the menu has to be open already.
  ASSERT_TRUE(menu->isVisible());
  for (QAction* action : menu->actions()) {
    if (action->text() == caption) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      return;
    }
  }
  FAIL() << "no item " << caption.toStdString();
}

TEST_F(DateDialogTest, DateMenusFillTheTwoEdits) {
  // The period year is global and outlives this test, so it is saved here and put back on the last
  // line. Failed expectations do not skip that line, and an ASSERT inside ClickItem leaves only
  // ClickItem.
  const int saved_year = GlobalRec().DonemYili;
  GlobalRec().DonemYili = 2024;
  TFrmTarihSor dialog;
  ShowAndWait(&dialog);
  TDateMenus& menus = TDateMenus::Shared();

  QTest::mouseClick(dialog.QuickButton(), Qt::LeftButton);
  QMenu* tarih = menus.TarihMenu();
  EXPECT_TRUE(tarih->isVisible());
  // A point at y = height() is already the first row below the button, so the added 1 leaves a gap
  // of one pixel.
  EXPECT_EQ(tarih->pos(), dialog.QuickButton()->mapToGlobal(QPoint(0, dialog.QuickButton()->height() + 1)));
  QStringList captions;
  for (QAction* a : tarih->actions()) captions << a->text();
  EXPECT_EQ(captions, QStringList({"Bugün", "Bu Hafta", "Bu Ay", "Bu Yıl", "Dün", "Son 7 gün", "Son 15 gün",
                                   "Son 30 gün", "Geçen Hafta", "Geçen Ay", "Geçen Yıl"}));
  // Counted from 4 December 2024, last month is the whole of November, 1 to 30.
  ClickItem(tarih, "Geçen Ay");
  EXPECT_EQ(dialog.ETarih1()->text(), "01.11.2024");
  EXPECT_EQ(dialog.ETarih2()->text(), "30.11.2024");

  // The month menu of the period's year: a leap February.
  QTest::mouseClick(dialog.MonthButton(), Qt::LeftButton);
  QMenu* aylar = menus.AylarMenu();
  EXPECT_EQ(menus.AylarYear(), 2024);
  // The menus are shared by the whole program and may have been built before, so later checks
  // compare against this count and not against a fixed number.
  const int builds = menus.AylarBuilds();
  EXPECT_EQ(aylar->actions().front()->text(), "Ocak 2024");
  ClickItem(aylar, "Şubat 2024");
  EXPECT_EQ(dialog.ETarih1()->text(), "01.02.2024");
  EXPECT_EQ(dialog.ETarih2()->text(), "29.02.2024");
  // Opened again for the same year it keeps its captions; for another year it builds them again.
  QTest::mouseClick(dialog.MonthButton(), Qt::LeftButton);
  EXPECT_EQ(menus.AylarBuilds(), builds);
  ClickItem(aylar, "Temmuz-Agustos-Eylül 2024");
  EXPECT_EQ(dialog.ETarih1()->text(), "01.07.2024");
  EXPECT_EQ(dialog.ETarih2()->text(), "30.09.2024");
  // Called directly because the button opens the menu for the period's year, still 2024 here. The
  // new year costs exactly one build, and the same QMenu object is filled again, so the pointer
  // taken earlier stays usable.
  menus.ShowDateRangeMenu(dialog.MonthButton(), kMonthMenu, *dialog.ETarih1(), *dialog.ETarih2(), 2023);
  EXPECT_EQ(menus.AylarBuilds(), builds + 1);
  ClickItem(aylar, "2023 Yılı");
  EXPECT_EQ(dialog.ETarih1()->text(), "01.01.2023");
  EXPECT_EQ(dialog.ETarih2()->text(), "31.12.2023");

  // The dates the menu wrote are the dialog's when confirmed.
  QTest::mouseClick(dialog.TamamButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.FirstDate(), Day(2023, 1, 1));
  EXPECT_EQ(dialog.SecondDate(), Day(2023, 12, 31));
  GlobalRec().DonemYili = saved_year;
}

}  // namespace
}  // namespace pirlev
