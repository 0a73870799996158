// The value-list question driven by clicks and keys; its messages answered from a script.
#include "app/core/qt/value_list_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/core/locale_formats.h"
#include "app/core/program_clock.h"
#include "app/core/qt/date_edit.h"
#include "app/core/scripted_messages.h"
#include "engine/lib/format_settings.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// Turns the program's Windows-1254 texts into UTF-8, so that they can be compared with the
// literals of this source.
std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

tavrix::TDateTime Day(int y, int m, int d) {
  tavrix::TDateTime date = 0;
  EXPECT_TRUE(tavrix::TryEncodeDate(y, m, d, date));
  return date;
}

// Tur decides which dates are asked for: the tests below use 2 for a start and an end, and 1 for a
// single date.
TTarihSecimRec Dates(int32_t tur, tavrix::TDateTime first, tavrix::TDateTime last) {
  TTarihSecimRec dates;
  dates.Tur = tur;
  dates.IlkTarih = first;
  dates.SonTarih = last;
  return dates;
}

// The scope refers to the script, so the script is declared first; members are destroyed in
// reverse order, and the scope ends while its service still exists.
struct ValueListDialogTest : ::testing::Test {
  tavrix::TFormatSettingsScope formats{LocaleFormatsFor(0, 0)};
  TProgramClockScope clock{[] { return Day(2024, 12, 4); }};
  TScriptedMessageService script;
  TMessageServiceScope scope{script};
};

// Reads the dialog's own rows and not the table's cells, so it shows what would be handed back on
// confirming.
std::vector<bool> Ticks(const TFrmOzelTarihSor& dialog) {
  std::vector<bool> ticks;
  for (const TSecimSatiri& row : dialog.Rows()) ticks.push_back(row.Secili);
  return ticks;
}

// An item view takes its mouse events on the viewport, and visualItemRect gives coordinates in
// that same viewport. The row has to be scrolled into view for the click to meet it.
void ClickTick(TFrmOzelTarihSor& dialog, int row) {
  QTableWidget* view = dialog.SecView();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(row, 0)).center());
}

TEST_F(ValueListDialogTest, TickingAndConfirming) {
  TFrmOzelTarihSor dialog;
  ASSERT_TRUE(dialog.Fill("CEKSENETTURU"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "İstediklerinizi Seçiniz");
  EXPECT_FALSE(dialog.DatePanel()->isVisible());
  EXPECT_FALSE(dialog.ExtraPanel()->isVisible());
  EXPECT_TRUE(dialog.SecView()->isColumnHidden(2));
  ASSERT_EQ(dialog.SecView()->rowCount(), 4);
  EXPECT_EQ(dialog.SecView()->item(0, 1)->text(), "MÜŞTERİ ÇEKİ");
  EXPECT_EQ(Ticks(dialog), (std::vector<bool>{false, false, false, false}));

  // A click on the tick cell, Space and Enter invert one row; the navigator acts on all.
  ClickTick(dialog, 1);
  dialog.SecView()->setFocus();
  // The current cell is in the name column, so this also shows that Space and Enter act on the row
  // from outside the tick cell. Row 2 is ticked by Space and cleared again by Enter, while row 1
  // keeps the tick from the click.
  dialog.SecView()->setCurrentCell(2, 1);
  QTest::keyClick(dialog.SecView(), Qt::Key_Space);
  EXPECT_EQ(Ticks(dialog), (std::vector<bool>{false, true, true, false}));
  QTest::keyClick(dialog.SecView(), Qt::Key_Return);
  EXPECT_EQ(Ticks(dialog), (std::vector<bool>{false, true, false, false}));
  QTest::mouseClick(dialog.TersineCevir(), Qt::LeftButton);
  EXPECT_EQ(Ticks(dialog), (std::vector<bool>{true, false, true, true}));
  QTest::mouseClick(dialog.TumunuSec(), Qt::LeftButton);
  EXPECT_EQ(Ticks(dialog), (std::vector<bool>{true, true, true, true}));

  // Every row ticked: asked, and HAYIR goes back to the list.
  script.PressKey('H');
  QTest::mouseClick(dialog.TamamButton(), Qt::LeftButton);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(U(script.Messages()[0].Caption), "Tüm Değerler Seçildi");
  EXPECT_FALSE(dialog.Confirmed());
  EXPECT_TRUE(dialog.isVisible());

  // Nothing ticked: refused.
  QTest::mouseClick(dialog.SecimiKaldir(), Qt::LeftButton);
  script.PressKey('T');
  QTest::mouseClick(dialog.TamamButton(), Qt::LeftButton);
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(U(script.Messages()[1].Caption), "Seçim Yapılmadı");
  EXPECT_FALSE(dialog.Confirmed());
  EXPECT_EQ(QApplication::focusWidget(), dialog.SecView());

  // All ticked again and EVET: confirmed, with the values not ticked asked for.
  QTest::mouseClick(dialog.TumunuSec(), Qt::LeftButton);
  script.PressKey('E');
  // This button confirms as Tamam does, with the same question when every row is ticked, but it
  // sets Negate() to ask for the values not ticked.
  QTest::mouseClick(dialog.SecilmeyenlerButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.Confirmed());
  EXPECT_TRUE(dialog.Negate());
  EXPECT_FALSE(dialog.isVisible());
  // H, T and E were queued, one for each expected message. If the last question had not been
  // asked, the E would be left over.
  EXPECT_TRUE(script.AllAnswersUsed());
}

TEST_F(ValueListDialogTest, EnterPressesTheFocusedButtonOnly) {
  TFrmOzelTarihSor dialog;
  dialog.SetDates(true, false, Day(2024, 1, 1), Day(2024, 1, 31));
  ASSERT_TRUE(dialog.Fill("CEKSENETTURU"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // One ticked row out of four avoids both messages, the refusal of an empty choice and the
  // question about a full one, so the script can stay empty to the end.
  ClickTick(dialog, 1);
  // Enter in a date edit and in the list confirms nothing.
  dialog.ETarih1()->setFocus();
  QTest::keyClick(dialog.ETarih1(), Qt::Key_Return);
  dialog.ETarih2()->setFocus();
  QTest::keyClick(dialog.ETarih2(), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.Confirmed());
  dialog.TamamButton()->setFocus();
  QTest::keyClick(dialog.TamamButton(), Qt::Key_Return);
  EXPECT_TRUE(dialog.Confirmed());
  EXPECT_FALSE(dialog.Negate());
  EXPECT_TRUE(script.Messages().empty());
}

// Qt's search by typing looks in the column of the current cell. After a click on a tick cell the
// current column must therefore be the name column, 1, or "TAH" would find nothing.
TEST_F(ValueListDialogTest, TypingSearchesTheNamesAfterATickClick) {
  TFrmOzelTarihSor dialog;
  ASSERT_TRUE(dialog.Fill("ISLEMTURU"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ClickTick(dialog, 2);
  dialog.SecView()->setFocus();
  QTest::keyClicks(dialog.SecView(), "TAH");
  EXPECT_EQ(dialog.SecView()->currentRow(), 4);  // TAHSİLAT
  EXPECT_EQ(dialog.SecView()->currentColumn(), 1);
}

TEST_F(ValueListDialogTest, AskOzelSuzgecFillsBothRecords) {
  TTarihSecimRec dates = Dates(2, Day(2024, 1, 1), Day(2024, 1, 31));
  TOzelTarihSecimRec values;
  // Queued ahead, since the message comes up while AskOzelSuzgec is still blocking in the dialog.
  script.PressKey('T');  // the date error below
  QTimer::singleShot(0, [this] {
    auto* dialog = qobject_cast<TFrmOzelTarihSor*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "İŞLEM TÜRLERİ");
    EXPECT_TRUE(dialog->DatePanel()->isVisible());
    EXPECT_EQ(dialog->ETarih1()->text(), "01.01.2024");
    // The call passes 1 as the starting choice, and choices count from 0, so the second text is
    // shown.
    EXPECT_EQ(dialog->ExtraCombo()->currentText(), "İkinci");
    ClickTick(*dialog, 0);
    ClickTick(*dialog, 8);
    // An end before the start is the date check's refusal.
    dialog->ETarih2()->setText("31.12.2023");
    QTest::mouseClick(dialog->TamamButton(), Qt::LeftButton);
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(U(script.Messages()[0].Caption), "Hatalı Tarih");
    EXPECT_TRUE(dialog->isVisible());
    dialog->ETarih2()->setText("15.02.2024");
    dialog->ExtraCombo()->setCurrentIndex(0);
    QTest::mouseClick(dialog->TamamButton(), Qt::LeftButton);
  });
  // Returns only after the queued handler has closed the dialog; the results are then in the two
  // records, which it fills through its arguments.
  AskOzelSuzgec(dates, tavrix::Utf8ToWin1254("İŞLEM TÜRLERİ"), "ISLEMTURU", values, false, 1,
                {"Birinci", tavrix::Utf8ToWin1254("İkinci")}, true);
  EXPECT_TRUE(values.Secili);
  EXPECT_FALSE(values.Degil);
  EXPECT_EQ(values.EkSecim, 0);
  // The values are not the row numbers: rows 0 and 8 of this list stand for 1 and 9. Their names
  // are joined by a comma in Baslik, in row order.
  EXPECT_EQ(values.Degerler, (std::vector<TSecimDeger>{int32_t{1}, int32_t{9}}));
  EXPECT_EQ(U(values.Baslik), "SATIŞ,TAKSİTLİ SATIŞ");
  EXPECT_TRUE(dates.Secili);
  EXPECT_EQ(dates.IlkTarih, Day(2024, 1, 1));
  EXPECT_EQ(dates.SonTarih, Day(2024, 2, 15));
}

TEST_F(ValueListDialogTest, OneDateFormTakesTheDateTyped) {
  TTarihSecimRec dates = Dates(1, Day(2024, 1, 1), Day(2024, 1, 1));
  TOzelTarihSecimRec values;
  script.PressKey('T');  // would answer a refusal
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TFrmOzelTarihSor*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->DatePanel()->isVisible());
    EXPECT_FALSE(dialog->ETarih2()->isVisible());
    // A day after the one given: the hidden second date is no end to check it against.
    dialog->ETarih1()->setText("15.03.2024");
    ClickTick(*dialog, 0);
    QTest::mouseClick(dialog->TamamButton(), Qt::LeftButton);
    // If the date were refused the dialog would stay open and the call below would never return.
    // Rejecting it lets the test end, and the expectations then report the failure.
    if (dialog->isVisible()) dialog->reject();
  });
  AskOzelSuzgec(dates, "", "CEKSENETTURU", values, false, -1, {}, true);
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_TRUE(values.Secili);
  EXPECT_TRUE(dates.Secili);
  EXPECT_EQ(dates.IlkTarih, Day(2024, 3, 15));
  // In the one-date form the typed date is written to both ends: 15 March replaces the hidden
  // second date of 1 January as well.
  EXPECT_EQ(dates.SonTarih, Day(2024, 3, 15));
}

TEST_F(ValueListDialogTest, AQueryThatFailsShowsNoDialog) {
  // The SQL of a table source waits for a query runner.
  TTarihSecimRec dates;
  TOzelTarihSecimRec values;
  // Set beforehand, so that the false expected after the failed query proves the call cleared it.
  values.Secili = true;
  script.PressKey('T');
  AskOzelSuzgec(dates, "", "ULKE", values, false, -1, {}, false);
  EXPECT_FALSE(values.Secili);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(U(script.Messages()[0].Caption), "Seçim Sorgusu Yapılamadı");

  // The second value is empty on purpose: it is shown as boş in the texts and handed back as
  // std::monostate, not as an empty string.
  SetSecimQueryRunner([](const std::string&) { return std::vector<std::string>{"ALMANYA", ""}; });
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TFrmOzelTarihSor*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->DatePanel()->isVisible());
    QTest::mouseClick(dialog->TumunuSec(), Qt::LeftButton);
    QTest::mouseClick(dialog->SecilmeyenlerButton(), Qt::LeftButton);
  });
  AskOzelSuzgec(dates, "", "ULKE", values, true, -1, {}, false);
  // The runner is set for the whole program, so it is taken out again before other tests run.
  SetSecimQueryRunner(nullptr);
  EXPECT_TRUE(values.Secili);
  EXPECT_TRUE(values.Degil);
  EXPECT_EQ(values.EkSecim, -1);
  // The caption carries the prefix for a negated choice and joins the names by commas; Liste has
  // the same names joined by semicolons, without the prefix.
  EXPECT_EQ(U(values.Baslik), "DEĞİL: ALMANYA,boş");
  EXPECT_EQ(U(values.Liste), "ALMANYA;boş");
  EXPECT_EQ(values.Degerler, (std::vector<TSecimDeger>{std::string("ALMANYA"), std::monostate{}}));
  // No dates were asked for, since the last argument is false, and so the date record is not
  // marked as chosen although the values were confirmed.
  EXPECT_FALSE(dates.Secili);
}

}  // namespace
}  // namespace pirlev
