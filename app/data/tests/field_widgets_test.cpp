// Controls bound to one field: they show the current record, put the dataset into edit when
// the user types, write on Enter, focus change or post, go back on Esc and cancel, refuse
// while another process holds the record, and carry Turkish text both ways.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>

#include "app/data/field_text.h"
#include "app/data/field_widgets.h"
#include "app/data/tests/data_tables_helpers.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

// Sends each character straight to the widget as a key press, so the control needs neither focus
// nor a visible window. The text of the event carries the character, which lets letters such as Ş
// be typed without a key code.
void TypeText(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
  }
}

// The exclusive cursor is gone when this returns, and the table can then be opened by others.
void CreateTable(TDataDirectory& directory, const std::string& name, const std::vector<TFieldDefinition>& fields) {
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.Exclusive = true;
  TTableStructure structure;
  for (const TFieldDefinition& field : fields) structure.Fields.push_back(field);
  // Puts the first index on field number 1, which is ID in both tables made below.
  structure.Indexes[0].SetFieldNumber(0, 1);
  cursor.CreateTable(structure);
}

struct FieldWidgetsTest : DataTableFixture {
  FieldWidgetsTest() {
    Engine().DefaultSession()->SetLockRetryCount(0);
    // The handler captures this fixture and stays set beyond it unless replaced, so the destructor
    // must put the saved one back.
    saved_handler = SetDataErrorHandler([this](QWidget*, const QString& message) { errors << message; });
    // "Cards": ID autoinc, CODE, NAME varchar(20), ACTIVE, KIND char(1) E/H, BORN date,
    // NOTE memo, GROUPNO, CITY varchar(20); "Groups": ID autoinc, NO, NAME.
    CreateTable(Directory(), "Cards",
                {TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC), TFieldDefinition::Make(2, "CODE", FLD_INTEGER),
                 TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 20), TFieldDefinition::Make(4, "ACTIVE", FLD_BOOLEAN),
                 TFieldDefinition::Make(5, "KIND", FLD_STRING, 0, 1), TFieldDefinition::Make(6, "BORN", FLD_DATE),
                 TFieldDefinition::Make(7, "NOTE", FLD_BLOB, SUB_MEMO), TFieldDefinition::Make(8, "GROUPNO", FLD_INTEGER),
                 TFieldDefinition::Make(9, "CITY", FLD_STRING, 0, 20)});
    CreateTable(Directory(), "Groups",
                {TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC), TFieldDefinition::Make(2, "NO", FLD_INTEGER),
                 TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 20)});
    OpenTable("Cards");
    // Values follow the field order; the first is left empty for the autoinc ID. Day 45351 is 29
    // February 2024. The second record holds nulls, which the controls must show as empty.
    table.AppendRecord({TVariant(), int32_t{1}, "Ali", false, "H", TVariant::Date(45351), "ilk", int32_t{2}, "Ankara"});
    table.AppendRecord({TVariant(), int32_t{2}, "Veli", true, "E", TVariant::Null(), TVariant::Null(), int32_t{1}, TVariant::Null()});
    table.First();
  }
  ~FieldWidgetsTest() override { SetDataErrorHandler(saved_handler); }
  std::string Stored(const char* field) { return table.FieldByName(field).AsString(); }

  TDataErrorHandler saved_handler;
  QStringList errors;
};

TEST_F(FieldWidgetsTest, ALineEditEditsThroughTheDataSet) {
  TDBLineEdit edit;
  edit.SetDataSource(&source);
  edit.SetFieldName("NAME");
  EXPECT_EQ(edit.text(), "Ali");
  EXPECT_EQ(edit.maxLength(), 20);
  EXPECT_FALSE(edit.isReadOnly());

  TypeText(&edit, "x");
  EXPECT_EQ(table.State(), TDataSetState::dsEdit);
  // What is typed waits in the control: the dataset is already in edit, but the field gets the
  // text on Enter, on a focus change or at Post.
  EXPECT_TRUE(edit.Pending());
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(edit.text(), "Ali");
  EXPECT_FALSE(edit.Pending());

  // Selected so that the typed text replaces "Ali" instead of joining it.
  edit.selectAll();
  TypeText(&edit, QString::fromUtf8("Şule Iğdır"));
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(Stored("NAME"), "\xDEule I\xF0" "d\xFDr");
  table.Post();
  // Moving away and back makes the control read the posted record again.
  table.Next();
  EXPECT_EQ(edit.text(), "Veli");
  table.Prior();
  EXPECT_EQ(edit.text(), QString::fromUtf8("Şule Iğdır"));

  // The dataset's cancel and post reach a pending change.
  TypeText(&edit, "!");
  table.Cancel();
  EXPECT_EQ(edit.text(), QString::fromUtf8("Şule Iğdır"));
  TypeText(&edit, "?");
  // No Enter was pressed, so Post itself has to fetch the pending text from the control before it
  // stores the record.
  table.Post();
  EXPECT_EQ(Stored("NAME"), "\xDEule I\xF0" "d\xFDr?");

  // With AutoEdit off the control is read-only until the dataset is put into edit by other means,
  // here by Edit().
  source.SetAutoEdit(false);
  edit.SetDataSource(&source);
  EXPECT_TRUE(edit.isReadOnly());
  table.Edit();
  EXPECT_FALSE(edit.isReadOnly());
  table.Cancel();
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(FieldWidgetsTest, ARecordLockedByAnotherProcessRefusesTheControl) {
  TDBLineEdit edit;
  edit.SetDataSource(&source);
  edit.SetFieldName("NAME");
  // Code 1 is the current record, so the first key typed runs into the other process's lock.
  TOtherProcessLock lock(folder.Path(), "Cards", 1);
  ASSERT_TRUE(lock.Held());
  TypeText(&edit, "x");
  ASSERT_EQ(errors.size(), 1);
  // MessageOf catches the second refusal, so it adds nothing to the list of errors. The control
  // must report the same words as the dataset.
  EXPECT_EQ(errors[0], FromEngineText(MessageOf([&] { table.Edit(); })));
  EXPECT_EQ(edit.text(), "Ali");
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(edit.Pending());
}

TEST_F(FieldWidgetsTest, CheckBoxesCombosDatesAndMemosWriteTheirFields) {
  TDBCheckBox active, kind;
  active.SetDataSource(&source);
  active.SetFieldName("ACTIVE");
  // KIND holds text, so the box needs to know which text is checked. Both are set before the field
  // is bound, so its first display already uses them.
  kind.ValueChecked = "E";
  kind.ValueUnchecked = "H";
  kind.SetDataSource(&source);
  kind.SetFieldName("KIND");
  TDBComboBox city;
  city.addItems({QString::fromUtf8("İzmir"), "Ankara"});
  city.SetDataSource(&source);
  city.SetFieldName("CITY");
  // Declared before the combo box that lists it, so it is destroyed after it.
  TTavrixTable groups;
  groups.SetDatabaseName("Work");
  groups.SetTableName("Groups");
  groups.Open();
  groups.AppendRecord({TVariant(), int32_t{1}, "Toptan"});
  groups.AppendRecord({TVariant(), int32_t{2}, "Perakende"});
  TDBLookupComboBox group;
  group.SetDataSource(&source);
  group.SetFieldName("GROUPNO");
  // The field stores NO while the box shows NAME: GROUPNO 2 of the first record shows "Perakende".
  group.SetList(&groups, "NO", "NAME");
  TDBDateEdit born;
  born.SetDataSource(&source);
  born.SetFieldName("BORN");
  TDBMemo note;
  note.SetDataSource(&source);
  note.SetFieldName("NOTE");

  EXPECT_FALSE(active.isChecked());
  EXPECT_FALSE(kind.isChecked());
  EXPECT_EQ(city.currentText(), "Ankara");
  EXPECT_EQ(group.currentText(), "Perakende");
  EXPECT_EQ(born.date(), QDate(2024, 2, 29));
  EXPECT_EQ(note.toPlainText(), "ilk");
  table.Next();
  EXPECT_TRUE(active.isChecked());
  EXPECT_TRUE(kind.isChecked());
  // A null matches no entry, so nothing is selected.
  EXPECT_EQ(city.currentIndex(), -1);
  EXPECT_EQ(group.currentText(), "Toptan");
  EXPECT_EQ(born.date(), born.minimumDate()) << "no date shows empty";
  EXPECT_EQ(note.toPlainText(), "");

  // The second record has ACTIVE true, so the click writes false, and it does so at once, without
  // Enter.
  active.click();
  EXPECT_EQ(table.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(table.FieldByName("ACTIVE").AsBoolean());
  kind.click();
  EXPECT_EQ(Stored("KIND"), "H");
  city.setCurrentIndex(0);
  // Qt sends activated when the user picks an entry, not when code sets the index, so the test
  // sends it itself.
  emit city.activated(0);
  EXPECT_EQ(Stored("CITY"), "\xDDzmir");
  group.setCurrentIndex(1);
  emit group.activated(1);
  EXPECT_EQ(table.FieldByName("GROUPNO").AsInteger(), 2);
  born.setDate(QDate(2025, 1, 2));
  note.setPlainText(QString::fromUtf8("Çok satırlı\nnot"));
  // Unlike the boxes above, the date and the memo keep their change until Post.
  EXPECT_TRUE(born.Pending());
  EXPECT_TRUE(note.Pending());
  table.Post();
  // 2 January 2025 is day 45659 counted from 30 December 1899.
  EXPECT_EQ(table.FieldByName("BORN").AsDateTime(), 45659.0);
  EXPECT_EQ(Stored("NOTE"), "\xC7ok sat\xFDrl\xFD\nnot");
  // Read again from the table, so the checks below see what was stored and not what the controls
  // still held.
  table.Refresh();
  EXPECT_EQ(note.toPlainText(), QString::fromUtf8("Çok satırlı\nnot"));
  EXPECT_EQ(born.date(), QDate(2025, 1, 2));
  EXPECT_EQ(city.currentText(), QString::fromUtf8("İzmir"));

  // Cancel brings every control back.
  note.setPlainText("gone");
  // The stored value is false by now; this click makes it true, and Cancel must bring false back.
  active.click();
  table.Cancel();
  EXPECT_EQ(note.toPlainText(), QString::fromUtf8("Çok satırlı\nnot"));
  EXPECT_FALSE(active.isChecked());
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
}  // namespace tavrix
