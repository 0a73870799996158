// The table model over engine tables: Qt's model checker while rows change through the
// dataset and through the model, reading only what is shown, edits posted through the
// dataset, another process's lock and changes, and Turkish text.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <cstdlib>
#include <string>

#include "app/data/data_grid.h"
#include "app/data/dataset_model.h"
#include "app/data/field_text.h"
#include "app/data/tests/data_tables_helpers.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/os/win1254.h"

namespace tavrix {
namespace {

// Column numbers while all three fields are visible, with ID in column 0. Once a test hides ID,
// NAME moves to column 1 and these no longer fit.
constexpr int kCode = 1, kName = 2;
#if defined(__SANITIZE_ADDRESS__)
// Set when the compiler defines the AddressSanitizer macro; the scrolling test then takes a
// smaller table.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Text() reads the display role, which is the default of data(). The model is a member of the
// derived fixture, so it is destroyed before the table and the source that the base holds.
struct DataSetModelTest : DataTableFixture {
  QString Text(int row, int column) { return model.data(model.index(row, column)).toString(); }
  TDataSetModel model;
};

// One long run in which each step builds on the rows left by the one before. The count goes 10000,
// 10001, 10000, 10001, 10000 through the dataset, then 10001, 9996, 9995, 9996 through the model,
// so a step that is added or removed shifts the numbers after it.
TEST_F(DataSetModelTest, QtsCheckerHoldsWhileRowsChangeThroughTheDataSetAndTheModel) {
  FillItems(Directory(), "Items", 10000);
  OpenTable("Items");
  model.SetDataSource(&source);
  // In Fatal mode a broken model rule ends the program at the signal that broke it, so the steps
  // below need no checks of their own for the order of signals.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QTableView view;
  view.setModel(&model);
  view.resize(500, 300);
  view.show();
  // Lets the view lay out and paint, so that it also reads from the model while the rows change.
  QApplication::processEvents();
  ASSERT_EQ(model.rowCount(), 10000);
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(kName, Qt::Horizontal).toString(), "NAME");
  EXPECT_EQ(Text(0, kName), "item 1");
  EXPECT_EQ(Text(9999, kCode), "10000");
  EXPECT_EQ(table.FieldByName("CODE").AsInteger(), 1) << "reading rows leaves the current record";

  // Through the dataset: an appended, a deleted and an edited record.
  table.AppendRecord({TVariant(), int32_t{10001}, "appended"});
  ASSERT_EQ(model.rowCount(), 10001);
  EXPECT_EQ(Text(10000, kName), "appended");
  ASSERT_TRUE(table.Locate("CODE", int32_t{5000}, 0));
  table.Delete();
  ASSERT_EQ(model.rowCount(), 10000);
  // Row 4999 held code 5000; with that record deleted, code 5001 moves up into it.
  EXPECT_EQ(Text(4999, kName), "item 5001");
  ASSERT_TRUE(table.Locate("CODE", int32_t{7}, 0));
  // The deletion was further down, so code 7 is still at row 6, counted from 0.
  EXPECT_EQ(model.CurrentRow(), 6);
  EXPECT_EQ(Text(5, kName), "item 6");
  table.Edit();
  table.FieldByName("NAME").SetAsString("typing");
  EXPECT_EQ(Text(6, kName), "typing") << "the record being edited shows what was typed";
  // The pair makes the dataset announce a change while the edit is still open. Row 5 was read
  // before the edit and must still give its own text, not that of the record being typed in.
  table.DisableControls();
  table.EnableControls();
  EXPECT_EQ(Text(5, kName), "item 6") << "rows read before the edit stay through a data-set change";
  table.Cancel();
  EXPECT_EQ(Text(6, kName), "item 7");
  table.Edit();
  table.FieldByName("NAME").SetAsString("edited");
  table.Post();
  EXPECT_EQ(Text(6, kName), "edited");
  // A record being inserted joins the rows once it is posted.
  table.Insert();
  table.FieldByName("CODE").SetAsInteger(20000);
  // The new record has no row before it is posted, so there is no current row to name.
  EXPECT_EQ(model.CurrentRow(), -1);
  QApplication::processEvents();
  table.Cancel();
  EXPECT_EQ(model.rowCount(), 10000);
  table.Insert();
  table.FieldByName("CODE").SetAsInteger(20000);
  table.FieldByName("NAME").SetAsString("inserted");
  table.Post();
  ASSERT_EQ(model.rowCount(), 10001);
  // The posted record comes last in the table's order, after rows 0 to 9999.
  EXPECT_EQ(model.CurrentRow(), 10000);
  EXPECT_EQ(Text(10000, kName), "inserted");
  // Post leaves the new record current, so this deletes it and brings the count back to 10000.
  table.Delete();
  ASSERT_EQ(model.rowCount(), 10000);
  QApplication::processEvents();

  // Through the model.
  ASSERT_TRUE(model.setData(model.index(1, kName), QString("set in the model")));
  EXPECT_EQ(Text(1, kName), "set in the model");
  // The value is read back through the dataset as well, which shows that the model wrote to the
  // record and not just to its own rows.
  ASSERT_TRUE(table.Locate("CODE", int32_t{2}, 0));
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "set in the model");
  ASSERT_TRUE(model.insertRows(model.rowCount(), 1));
  ASSERT_EQ(model.rowCount(), 10001);
  EXPECT_EQ(Text(10000, kName), "");
  // Rows 10 to 14 are codes 11 to 15. Code 16 then moves up to row 10, and 10001 - 5 leaves 9996
  // rows.
  ASSERT_TRUE(model.removeRows(10, 5));
  ASSERT_EQ(model.rowCount(), 9996);
  EXPECT_EQ(Text(9, kName), "item 10");
  EXPECT_EQ(Text(10, kName), "item 16");
  EXPECT_EQ(model.CurrentRow(), 10);
  // The last row is the blank one that insertRows added; without it the record appended at the
  // start is last again.
  ASSERT_TRUE(model.removeRows(model.rowCount() - 1, 1));
  EXPECT_EQ(Text(model.rowCount() - 1, kName), "appended");
  // A row added through the model lands where the index puts it.
  table.SetIndexFieldNames("CODE");
  // Code 5000 is free since its record was deleted above, so the unique index accepts it. Row 0 is
  // asked for below, but the order by CODE puts the record between 4999 and 5001.
  table.OnNewRecord = [](TDataSet& dataset) { dataset.FieldByName("CODE").SetAsInteger(5000); };
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  ASSERT_TRUE(model.insertRows(0, 1));
  table.OnNewRecord = nullptr;
  ASSERT_EQ(model.rowCount(), 9996);
  const int at = model.CurrentRow();
  ASSERT_EQ(inserted.count(), 1) << "the views are told of one row, not reset";
  // Argument 1 of rowsInserted is the first new row. It must be the row where the record landed,
  // not the row 0 that was asked for.
  EXPECT_EQ(inserted[0][1].toInt(), at);
  EXPECT_EQ(Text(at, kCode), "5000");
  EXPECT_EQ(Text(at - 1, kCode), "4999");
  EXPECT_EQ(Text(at + 1, kCode), "5001");
  QApplication::processEvents();
  // Counted in the table itself, so the model's 9996 rows are checked against the stored records.
  EXPECT_EQ(TableRecordCount(Directory(), "Items"), 9996u);
}

TEST_F(DataSetModelTest, ColumnsAreTheVisibleFieldsWithTheirLabelsAlignmentAndFormats) {
  FillItems(Directory(), "Items", 3);
  OpenTable("Items");
  model.SetDataSource(&source);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // Also checks that the header and the cells of a column agree, each time an alignment is asked
  // for.
  const auto alignment = [&](int column) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole),
              model.data(model.index(0, column), Qt::TextAlignmentRole));
    return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
  };
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(alignment(kCode), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(alignment(kName), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(Text(0, kCode), "1");

  // The formats belong to numeric fields, so the field is cast to that class; CODE is an integer
  // field. With different formats for display and edit, value 1 must read 001 in the cell and 1 in
  // the editor.
  auto& code = static_cast<TNumericField&>(table.FieldByName("CODE"));
  code.SetEditFormat("0");
  code.SetDisplayFormat("000");
  EXPECT_EQ(Text(0, kCode), "001");
  EXPECT_EQ(model.data(model.index(0, kCode), Qt::EditRole).toString(), "1") << "edits start from the edit format";
  table.FieldByName("NAME").SetAlignment(TAlignment::taCenter);
  EXPECT_EQ(alignment(kName), Qt::AlignHCenter | Qt::AlignVCenter);
  table.FieldByName("NAME").SetDisplayLabel("Name of the item");
  EXPECT_EQ(model.headerData(kName, Qt::Horizontal).toString(), "Name of the item");

  // A hidden field has no column; the others move up.
  table.FieldByName("ID").SetVisible(false);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "CODE");
  // With ID hidden, CODE is column 0 and NAME is column 1, so kCode and kName are not used here.
  EXPECT_EQ(Text(2, 1), "item 3");
  EXPECT_EQ(model.FieldOfColumn(1), &table.FieldByName("NAME"));
  // Closing drops the default fields together with the label, format and hidden flag set on them,
  // which is why ID has its column again after Open.
  table.Close();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  table.Open();
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.columnCount(), 3) << "default fields are made again at open";
}

// Counts the records read from the table against the rows painted, so a model or grid that read
// the whole table, or each row many times, would fail.
TEST_F(DataSetModelTest, ScrollingFromTopToBottomReadsAboutTheRowsShown) {
  // A million records (fifty thousand in the sanitizer build unless TAVRIX_DATA_FULL_SCROLL
  // is set).
  const int count = kSanitized && std::getenv("TAVRIX_DATA_FULL_SCROLL") == nullptr ? 50000 : 1000000;
  FillItems(Directory(), "Items", count);
  OpenTable("Items");
  // The grid reads a screen of rows at a time.
  TDataGrid view;
  view.resize(500, 400);
  // Taken before the grid gets its source, so reads made while it attaches count towards the first
  // paint as well.
  const int64_t at_open = table.RecordsRead();
  view.SetDataSource(&source);
  view.show();
  QApplication::processEvents();
  view.viewport()->repaint();
  // The added 1 stands for a row that is partly visible at the bottom edge.
  const int per_page = view.viewport()->height() / view.verticalHeader()->defaultSectionSize() + 1;
  EXPECT_LE(table.RecordsRead() - at_open, 2 * per_page) << "the first paint reads one screen";

  QScrollBar& bar = *view.verticalScrollBar();
  // The bar counts rows, so its maximum is the row count less about one screen. A far smaller
  // value would mean that the grid does not know of all the rows, and the reads below would prove
  // little.
  ASSERT_GT(bar.maximum(), count - 2 * per_page);
  const int64_t before = table.RecordsRead();
  int64_t shown = 0;
  const int steps = 300;
  for (int step = 0; step <= steps; ++step) {
    // The steps are much further apart than one screen: about 3333 rows for a million records.
    // Each stop therefore shows rows not read before. The product is formed in 64 bits, and step
    // 300 gives the maximum exactly.
    bar.setValue(static_cast<int>(int64_t{bar.maximum()} * step / steps));
    view.viewport()->repaint();
    shown += per_page;
  }
  const int64_t read = table.RecordsRead() - before;
  // A quarter more than the rows shown is allowed for reads around the screen. The lower bound
  // below catches a run in which the repaints read next to nothing.
  EXPECT_LE(read, shown + shown / 4) << "rows shown: " << shown;
  EXPECT_GE(read, shown / 2);
  // A point three pixels above the bottom edge must hit the last record once the bar is at its
  // end.
  EXPECT_EQ(view.indexAt(QPoint(5, view.viewport()->height() - 3)).row(), count - 1);
  EXPECT_EQ(view.model()->index(count - 1, kName).data().toString(), QString::fromStdString("item " + std::to_string(count)));
}

TEST_F(DataSetModelTest, AnotherProcessesLockLeavesTheCellAndItsChangesShowAfterRefresh) {
  // With no retries a refused lock is reported at once instead of after repeated attempts.
  Engine().DefaultSession()->SetLockRetryCount(0);
  FillItems(Directory(), "Items", 20);
  OpenTable("Items");
  model.SetDataSource(&source);
  QSignalSpy errors(&model, &TDataSetModel::errorOccurred);
  const std::string path = folder.Path();
  {
    TOtherProcessLock lock(path, "Items", 5);
    ASSERT_TRUE(lock.Held());
    // What the engine says when the dataset itself is refused.
    ASSERT_TRUE(table.Locate("CODE", int32_t{5}, 0));
    // The dataset is refused first and its message kept, so the model's error can be compared with
    // it without fixing the wording here.
    const std::string engine_message = MessageOf([&] { table.Edit(); });
    ASSERT_EQ(table.State(), TDataSetState::dsBrowse);
    // Moves off the locked record, so setData has to go to row 4 by itself.
    table.First();

    EXPECT_FALSE(model.setData(model.index(4, kName), QString("mine")));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(model.LastError(), FromEngineText(engine_message));
    EXPECT_EQ(errors.takeFirst().at(0).toString(), model.LastError());
    EXPECT_EQ(Text(4, kName), "item 5");
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  }
  // Once the other process is gone the edit posts, and a third process reads it.
  ASSERT_TRUE(model.setData(model.index(4, kName), QString("mine")));
  // Exit value 0 means the child read the new text, 1 that code 5 is missing and 2 that the text
  // differs.
  EXPECT_EQ(RunInOtherProcess(path, "Items", 5,
                              [](TDataCursor& cursor, TRecordBytes& record) {
                                return GetText(cursor, record, "NAME") == "mine" ? 0 : 2;
                              }),
            0);

  // Another process changes one record and adds one; a refresh shows both.
  ASSERT_EQ(RunInOtherProcess(path, "Items", 6,
                              [](TDataCursor& cursor, TRecordBytes& record) {
                                // The record is read with a lock before it is changed, in the same
                                // way as TOtherProcessLock takes its lock.
                                if (cursor.GetCurRecord(record, true) != 0) return 2;
                                SetText(cursor, record, "NAME", "theirs");
                                cursor.ModifyRecord(record);
                                TRecordBytes added = NewRecord(cursor);
                                SetInt(cursor, added, "CODE", 21);
                                SetText(cursor, added, "NAME", "added there");
                                cursor.AppendRecord(added);
                                return 0;
                              }),
            0);
  // 20 records and the one added make 21; code 6 is at row 5 and code 21 at row 20.
  table.Refresh();
  ASSERT_EQ(model.rowCount(), 21);
  EXPECT_EQ(Text(5, kName), "theirs");
  EXPECT_EQ(Text(20, kName), "added there");
}

TEST_F(DataSetModelTest, TurkishTextShowsAndEditsAsWindows1254) {
  // Written as the engine keeps it: Windows-1254 bytes (Ş DE, İ DD, Ç C7, ğ F0, ı FD).
  FillItems(Directory(), "Items", 3, [](int i) { return i == 2 ? std::string("\xDE\xDDR\xDDN \xC7" "ay Oca\xF0\xFD") : "item"; });
  OpenTable("Items");
  // Labels are engine text too, so the header has to be converted just as the cells are.
  table.FieldByName("NAME").SetDisplayLabel("\xDCnvan\xFD");
  model.SetDataSource(&source);
  EXPECT_EQ(model.headerData(kName, Qt::Horizontal).toString(), QString::fromUtf8("Ünvanı"));
  EXPECT_EQ(Text(1, kName), QString::fromUtf8("ŞİRİN Çay Ocağı"));

  ASSERT_TRUE(model.setData(model.index(2, kName), QString::fromUtf8("Iğdır ılık su")));
  ASSERT_TRUE(table.Locate("CODE", int32_t{3}, 0));
  // The literals are split because a hex escape takes in all hex digits that follow: without the
  // break after F0, the letter d would become part of the escape.
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "I\xF0" "d\xFDr \xFDl\xFDk su");
  EXPECT_EQ(Text(2, kName), QString::fromUtf8("Iğdır ılık su"));

  // A character the code page lacks is refused and nothing is written.
  QSignalSpy errors(&model, &TDataSetModel::errorOccurred);
  // These characters have no Windows-1254 byte. The refusal must leave the old text in the cell
  // and the dataset in browse, with no edit left open.
  EXPECT_FALSE(model.setData(model.index(2, kName), QString::fromUtf8("漢字")));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(model.LastError(), UnstorableTextMessage());
  EXPECT_EQ(Text(2, kName), QString::fromUtf8("Iğdır ılık su"));
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
}

}  // namespace
}  // namespace tavrix
