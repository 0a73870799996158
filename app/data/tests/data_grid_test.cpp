// The grid: edits typed into cells post through the dataset, a record locked by another
// process keeps its cell, sorting by index and in memory, incremental search on the current
// index, and the current row following the dataset both ways.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include "app/data/data_grid.h"
#include "app/data/field_text.h"
#include "app/data/tests/data_tables_helpers.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "test_support/talking_program.h"

namespace tavrix {
namespace {

// Column 0 is ID, so these hold while all three fields are visible.
constexpr int kCode = 1, kName = 2;

// Types text as a keyboard does, letters beyond Latin-1 too.
void TypeText(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    // The key code says nothing here; the receiver has to take the letter from the event's text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &release);
  }
}

// Holds a grid over the fixture's table and gathers error messages in `errors`. A test fills and
// opens the table first and then calls Show, which attaches the grid.
struct DataGridTest : DataTableFixture {
  DataGridTest() {
    // Without retries a record locked elsewhere is refused at once.
    Engine().DefaultSession()->SetLockRetryCount(0);
    // A warning box would wait for a click and hang the test.
    saved_handler = SetDataErrorHandler([this](QWidget*, const QString& message) { errors << message; });
  }
  // The handler captures this fixture, so it must not stay installed after it.
  ~DataGridTest() override { SetDataErrorHandler(saved_handler); }
  void Show() {
    grid.SetDataSource(&source);
    grid.resize(500, 300);
    grid.show();
    QApplication::processEvents();
  }
  QString Cell(int row, int column) { return grid.model()->index(row, column).data().toString(); }
  std::string CurrentName() { return table.FieldByName("NAME").AsString(); }
  // Types `text` over the cell and presses Enter.
  void TypeInto(int row, int column, const QString& text) {
    const QModelIndex index = grid.model()->index(row, column);
    // Making the cell current also moves the dataset to that row, so the edit and the checks after
    // it concern the same record.
    grid.setCurrentIndex(index);
    grid.edit(index);
    auto* editor = grid.viewport()->findChild<QLineEdit*>();
    // A failed ASSERT leaves this helper only; the calling test runs on.
    ASSERT_NE(editor, nullptr);
    // NAME stores 20 characters and its editor is limited to them; other columns keep the default
    // of QLineEdit.
    EXPECT_EQ(editor->maxLength(), column == kName ? 20 : 32767);
    // With everything selected, the first letter typed replaces the old content.
    editor->selectAll();
    TypeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // The closed editor goes now, so that the next edit finds its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  TDataErrorHandler saved_handler;
  QStringList errors;
  TDataGrid grid;
};

TEST_F(DataGridTest, AnEditTypedIntoACellPostsAndALockedRecordKeepsItsCell) {
  FillItems(Directory(), "Items", 30);
  OpenTable("Items");
  Show();
  TypeInto(3, kName, QString::fromUtf8("yazılan"));
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  // Rows count from 0 and codes from 1, so row 3 holds code 4.
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 4);
  // FD is ı in Windows-1254. The escape ends at the l because that is no hex digit; a letter from
  // a to f there would be taken into it.
  EXPECT_EQ(CurrentName(), "yaz\xFDlan");
  EXPECT_EQ(Cell(3, kName), QString::fromUtf8("yazılan"));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
  const std::string path = folder.Path();
  // Reading the record from another process shows that the edit reached the table and not just
  // this dataset; 0 means the name matched.
  EXPECT_EQ(RunInOtherProcess(path, "Items", 4,
                              [](TDataCursor& cursor, TRecordBytes& record) {
                                return GetText(cursor, record, "NAME") == "yaz\xFDlan" ? 0 : 2;
                              }),
            0);

  // The lock is held until the test ends, so the last edit below uses another record, in row 6.
  TOtherProcessLock lock(path, "Items", 5);
  ASSERT_TRUE(lock.Held());
  TypeInto(4, kName, "refused");
  ASSERT_EQ(errors.size(), 1);
  // The refusal is reported once, and the model keeps the same message.
  EXPECT_EQ(errors[0], grid.DataModel().LastError());
  EXPECT_FALSE(errors[0].isEmpty());
  EXPECT_EQ(Cell(4, kName), "item 5");
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  // A number typed into a text-less field is parsed by the field.
  TypeInto(6, kCode, "700");
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 700);
  EXPECT_EQ(Cell(6, kCode), "700");
}

TEST_F(DataGridTest, ARecordLockedByTvxKeepsItsCellUntilTvxEnds) {
  FillItems(Directory(), "Items", 10);
  OpenTable("Items");
  Show();
  // Records appended one after another fill slots 1, 2, ...: slot 7 holds code 7.
  {
    testing::TTalkingProgram tvx({TAVRIX_BIN_DIR "/tvx", "lock", folder.Path(), "Items", "--record", "7", "600"});
    // Waiting for this line makes sure the lock is held before anything is typed.
    ASSERT_EQ(tvx.ReadLine(), "locked");
    TypeInto(6, kName, "refused");
    ASSERT_EQ(errors.size(), 1);
    // The refused edit left the dataset on record 7, so calling Edit directly meets the same lock
    // and gives the message to expect.
    EXPECT_EQ(errors[0], FromEngineText(MessageOf([&] { table.Edit(); })));
    EXPECT_EQ(Cell(6, kName), "item 7");
    tvx.Kill();
  }
  // The same cell takes the text once the holder is gone; the one error counted is the earlier
  // refusal.
  TypeInto(6, kName, "accepted");
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(CurrentName(), "accepted");
}

TEST_F(DataGridTest, ColumnsAreAsWideAsTheirFieldsUntilTheUserResizesThem) {
  FillItems(Directory(), "Items", 5);
  OpenTable("Items");
  table.FieldByName("NAME").SetDisplayWidth(30);
  table.FieldByName("CODE").SetDisplayWidth(4);
  Show();
  const int unit = grid.fontMetrics().averageCharWidth();
  // A column is two characters wider than its field's display width: 30 + 2 = 32 and 4 + 2 = 6.
  EXPECT_EQ(grid.columnWidth(kName), 32 * unit);
  EXPECT_EQ(grid.columnWidth(kCode), 6 * unit);
  grid.setColumnWidth(kName, 77);
  table.Refresh();
  table.AppendRecord({TVariant(), int32_t{6}, "six"});
  EXPECT_EQ(grid.columnWidth(kName), 77) << "a reload keeps what the user chose";
  table.FieldByName("ID").SetVisible(false);
  // Without ID, NAME moves from column 2 to column 1 and gets its computed width back instead of
  // the 77 set above.
  EXPECT_EQ(grid.columnWidth(kName - 1), 32 * unit) << "other columns are sized again";
}

TEST_F(DataGridTest, TheCurrentRowFollowsTheDataSetBothWays) {
  FillItems(Directory(), "Items", 50);
  OpenTable("Items");
  Show();
  EXPECT_EQ(grid.currentIndex().row(), 0);
  ASSERT_TRUE(table.Locate("CODE", int32_t{40}, 0));
  // Code n is in row n - 1, so code 40 is in row 39.
  EXPECT_EQ(grid.currentIndex().row(), 39);
  table.Prior();
  EXPECT_EQ(grid.currentIndex().row(), 38);
  grid.setCurrentIndex(grid.model()->index(12, kName));
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 13);
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 14);
  // Deleting through the dataset keeps the grid on the record that follows.
  table.Delete();
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 15);
  // Code 14 was in row 13; once it is deleted, code 15 moves up into that row.
  EXPECT_EQ(grid.currentIndex().row(), 13);
  EXPECT_EQ(Cell(13, kCode), "15");
  table.Last();
  // 49 of the 50 records are left, so the last row is 48.
  EXPECT_EQ(grid.currentIndex().row(), 48);
}

TEST_F(DataGridTest, SortsByTheIndexOfAColumnAndSearchesItIncrementally) {
  FillItems(Directory(), "Items", 30);
  OpenTable("Items");
  Show();
  ASSERT_TRUE(grid.SortByColumn(kName));
  EXPECT_EQ(table.IndexFieldNames(), "NAME");
  EXPECT_EQ(Cell(0, kName), "item 1");
  // Names sort as text: "item 1", then "item 10" to "item 19" in rows 1 to 10, then "item 2" in
  // row 11, and "item 9" last.
  EXPECT_EQ(Cell(1, kName), "item 10");
  EXPECT_EQ(Cell(29, kName), "item 9");

  grid.SetIncrementalSearch(true);
  // Capitals find the lower-case names, and SearchText keeps the letters as typed.
  QTest::keyClicks(&grid, "ITEM 2");
  EXPECT_EQ(grid.SearchText(), "ITEM 2");
  EXPECT_EQ(CurrentName(), "item 2");
  EXPECT_EQ(grid.currentIndex().row(), 11);
  // Each letter extends the search: "ITEM 2" becomes "ITEM 29" and moves on from "item 2".
  QTest::keyClicks(&grid, "9");
  EXPECT_EQ(CurrentName(), "item 29");
  QTest::keyClicks(&grid, "x");
  EXPECT_EQ(grid.SearchText(), "ITEM 29") << "a character that finds nothing is dropped";
  EXPECT_EQ(CurrentName(), "item 29");
  QTest::keyClick(&grid, Qt::Key_Backspace);
  EXPECT_EQ(grid.SearchText(), "ITEM 2");
  QTest::keyClick(&grid, Qt::Key_Down);
  // Moving with an arrow key ends the search and empties its text.
  EXPECT_EQ(grid.SearchText(), "");
  EXPECT_TRUE(grid.SearchColumn(kName, "item 17"));
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 17);
  EXPECT_FALSE(grid.SearchColumn(kName, ""));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

  // Another way of ordering that fails shows its message and leaves the order.
  grid.SortByIndex = [](TDataSet&, TField& field) { throw std::runtime_error("No index for fields '" + field.FieldName() + "'"); };
  EXPECT_FALSE(grid.SortByColumn(kCode));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], "No index for fields 'CODE'");
  // The failed sort by CODE left the order by NAME from the start of the test.
  EXPECT_EQ(table.IndexFieldNames(), "NAME");
}

TEST_F(DataGridTest, InGridModeAFilterOfTheDataSetDecidesTheRows) {
  FillItems(Directory(), "Items", 40);
  OpenTable("Items");
  Show();
  table.SetFilter("CODE > 30");
  table.SetFiltered(true);
  // Codes 31 to 40 pass the filter, so row r holds code 31 + r: row 4 is 35 and row 5 is 36.
  ASSERT_EQ(grid.model()->rowCount(), 10);
  EXPECT_EQ(Cell(0, kCode), "31");
  EXPECT_EQ(Cell(9, kCode), "40");
  grid.setCurrentIndex(grid.model()->index(4, kName));
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 35);
  TypeInto(5, kName, "filtered");
  EXPECT_EQ(CurrentName(), "filtered");
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 36);
  table.SetFiltered(false);
  ASSERT_EQ(grid.model()->rowCount(), 40);
  // With all 40 rows back, code 36 is in row 35.
  EXPECT_EQ(Cell(35, kName), "filtered");
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(DataGridTest, IncrementalSearchFollowsTurkishCase) {
  // Windows-1254: ı FD, İ DD, ş FE, Ş DE, ğ F0.
  const std::vector<std::string> names = {"\xFDl\xFDk", "I\xDEIK", "i\xF0ne", "\xDDNCE", "ozan"};
  // The callback is given record numbers from 1, hence the i - 1.
  FillItems(Directory(), "Items", 5, [&](int i) { return names[size_t(i - 1)]; }, 1055);
  OpenTable("Items");
  Show();
  ASSERT_TRUE(grid.SortByColumn(kName));
  grid.SetIncrementalSearch(true);
  TypeText(&grid, QString::fromUtf8("İN"));
  EXPECT_EQ(grid.SearchText(), QString::fromUtf8("İN"));
  EXPECT_EQ(CurrentName(), "\xDDNCE");
  // Esc ends the search, so the next letters start a new word instead of extending "İN".
  QTest::keyClick(&grid, Qt::Key_Escape);
  TypeText(&grid, QString::fromUtf8("ıŞ"));
  // Two names start with this letter, \xFDl\xFDk and I\xDEIK; the second letter typed, Ş, decides
  // between them.
  EXPECT_EQ(CurrentName(), "I\xDEIK") << "ı and I are one letter in two cases";
  QTest::keyClick(&grid, Qt::Key_Escape);
  TypeText(&grid, QString::fromUtf8("iĞ"));
  EXPECT_EQ(CurrentName(), "i\xF0ne");
  // The place in the sorted order is not spelled out; the row only has to agree with RecNo, which
  // counts from 1.
  EXPECT_EQ(grid.currentIndex().row(), table.RecNo() - 1);
}

TEST_F(DataGridTest, AllRecordsModeSortsInMemoryAndStillMovesTheDataSet) {
  FillItems(Directory(), "Items", 25);
  OpenTable("Items");
  Show();
  grid.SetGridMode(false);
  const int64_t before = table.RecordsRead();
  ASSERT_TRUE(grid.SortByColumn(kCode, Qt::DescendingOrder));
  // In descending order row r holds code 25 - r: row 2 is 23, row 19 is 6 and row 20 is 5.
  EXPECT_EQ(Cell(0, kCode), "25");
  EXPECT_EQ(Cell(24, kCode), "1");
  EXPECT_EQ(table.RecordsRead(), before) << "sorting in memory reads nothing again";
  grid.setCurrentIndex(grid.model()->index(2, kName));
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 23);
  const int64_t before_moves = table.RecordsRead();
  ASSERT_TRUE(table.Locate("CODE", int32_t{5}, 0));
  EXPECT_EQ(grid.currentIndex().row(), 20);
  table.Next();
  // Next follows the dataset's own ascending order, from code 5 to 6, which is one row up in the
  // grid.
  EXPECT_EQ(grid.currentIndex().row(), 19);
  // Fewer than 25 reads means that the table was not read through again.
  EXPECT_LT(table.RecordsRead() - before_moves, 25) << "moving reads no more than the records passed";
  // An edit through the dataset shows in the sorted grid.
  table.Edit();
  table.FieldByName("NAME").SetAsString("changed");
  table.Post();
  EXPECT_EQ(Cell(19, kName), "changed");
  EXPECT_EQ(Cell(19, kCode), "6");
  // What another process changes shows once the grid refreshes its records.
  ASSERT_EQ(RunInOtherProcess(folder.Path(), "Items", 1,
                              [](TDataCursor& cursor, TRecordBytes& record) {
                                // Any result but 0 fails the ASSERT_EQ around this call.
                                if (cursor.GetCurRecord(record, true) != 0) return 2;
                                SetText(cursor, record, "NAME", "theirs");
                                cursor.ModifyRecord(record);
                                return 0;
                              }),
            0);
  grid.DataModel().RefreshData();
  // Code 1 is in the last row of the descending order.
  EXPECT_EQ(Cell(24, kName), "theirs");
  EXPECT_EQ(grid.currentIndex().row(), 19);
  grid.SetGridMode(true);
  EXPECT_EQ(Cell(0, kCode), "1");
  // Grid mode shows the dataset's order again: the current record, code 6, moves from row 19 to
  // row 5.
  EXPECT_EQ(grid.currentIndex().row(), 5);
}

}  // namespace
}  // namespace tavrix
