// The table component: opening by name, shared, exclusive or read-only (also when the files
// cannot be written), index choice by name or by key fields, index definitions read from
// the engine, and a detail table following its master through ranges.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/dataset/base/data_source.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/lib/field_types.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

// Declared ahead because CreateLinesTable calls it.
void AppendLine(TDataDirectory& directory, int item, const std::string& text);

// "Lines": ID autoinc (primary), ITEM integer, TEXT varchar(20); one index "ByItemText" on
// ITEM;TEXT. Rows: item 1 twice, item 2 once.
void CreateLinesTable(TDataDirectory& directory) {
  {
    // The inner block ends this exclusive cursor before AppendLine opens another one on the same
    // table.
    TDataCursor cursor(directory);
    cursor.SetTableName("Lines");
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
    s.Fields.push_back(TFieldDefinition::Make(2, "ITEM", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(3, "TEXT", FLD_STRING, 0, 20));
    // Indexes[0] is the primary and is not counted in SecondaryCount; secondary indexes start at
    // 1. Field numbers count from 1, so {2, 3} below is ITEM;TEXT.
    s.Indexes[0].SetFieldNumber(0, 1);
    s.Indexes[1] = SecondaryIndex("ByItemText", {2, 3});
    s.SecondaryCount = 1;
    cursor.Exclusive = true;
    cursor.CreateTable(s);
  }
  // Only row "a" of item 1 is added here. The tests that need "b" and "c" append them, each in the
  // order it wants.
  AppendLine(directory, 1, "a");
}

struct TableComponentTest : CursorDataSetFixture {
  TableComponentTest() {
    CreateItemsTable(Directory(), "Items", 3);
    CreateLinesTable(Directory());
  }
  static void Name(TTavrixTable& table, const std::string& name) {
    table.SetDatabaseName("Work");
    table.SetTableName(name);
  }
  // Reads the rows in the order of the index in use and within the range in force, so one call
  // checks both. It leaves the table past its last row.
  static std::vector<std::string> Texts(TTavrixTable& lines) {
    std::vector<std::string> texts;
    for (lines.First(); !lines.Eof(); lines.Next()) texts.push_back(lines.FieldByName("TEXT").AsString());
    return texts;
  }
};

void AppendLine(TDataDirectory& directory, int item, const std::string& text) {
  TDataCursor cursor(directory);
  cursor.SetTableName("Lines");
  cursor.Open();
  TRecordBytes record = NewRecord(cursor);
  // ID is left to the auto-increment, so ID order is the order of the AppendLine calls.
  SetInt(cursor, record, "ITEM", item);
  SetText(cursor, record, "TEXT", text);
  cursor.AppendRecord(record);
}

TEST_F(TableComponentTest, IndexesComeFromTheEngineAndAreChosenByNameOrByFields) {
  // The IDs are now a 1, c 2, b 3. The primary index gives a, c, b and ByItemText gives a, b, c,
  // so the order of the texts tells which index is in use.
  AppendLine(Directory(), 2, "c");
  AppendLine(Directory(), 1, "b");
  TTavrixTable items;
  Name(items, "Items");
  // The definitions are read without opening the table.
  items.UpdateIndexDefs();
  ASSERT_EQ(items.IndexDefs().Count(), 3);
  EXPECT_EQ(items.IndexDefs()[0].Fields(), "ID");
  EXPECT_EQ(items.IndexDefs()[0].Options() & ixPrimary, ixPrimary);
  EXPECT_EQ(items.IndexDefs()[1].Name(), "ByCode");
  EXPECT_NE(items.IndexDefs()[1].Options() & ixUnique, 0);
  EXPECT_EQ(items.IndexDefs()[2].Fields(), "NAME");
  // Reading the definitions uses the database only during the call; no use flag may stay set on
  // the closed table.
  EXPECT_FALSE(items.UsesDatabase(TTavrixDBDataSet::kUseIndexDefs));
  items.UpdateFieldDefs();
  ASSERT_EQ(items.FieldDefs().Count(), 3);
  ASSERT_EQ(items.TableFieldDefs().Count(), 3);
  EXPECT_EQ(items.TableFieldDefs().Find("NAME").Size(), 20);
  EXPECT_EQ(items.TableFieldDefs()[0].DataType(), TFieldType::ftAutoInc);
  EXPECT_EQ(items.UseSet(), 0);
  // Definitions read from the engine do not count as the program's own. Adding one does, and so
  // does handing over whole lists as with `copy` below.
  EXPECT_FALSE(items.StoreDefs());
  items.IndexDefs().Add("ByTwo", "CODE;NAME", 0);
  EXPECT_TRUE(items.StoreDefs());
  // Another table name: the definitions are read again.
  items.SetTableName("Lines");
  items.UpdateFieldDefs();
  EXPECT_NE(items.TableFieldDefs().IndexOf("TEXT"), -1);
  items.UpdateIndexDefs();
  // Just the primary and ByItemText: the added "ByTwo" went when the list was read again.
  EXPECT_EQ(items.IndexDefs().Count(), 2);
  // Definition lists given to another table are copies, kept with it.
  TTavrixTable copy;
  copy.SetIndexDefs(items.IndexDefs());
  copy.SetTableFieldDefs(items.TableFieldDefs());
  EXPECT_EQ(copy.IndexDefs().Count(), 2);
  EXPECT_NE(&copy.IndexDefs()[0], &items.IndexDefs()[0]);
  EXPECT_EQ(copy.IndexDefs()[1].Name(), "ByItemText");
  EXPECT_NE(copy.TableFieldDefs().IndexOf("TEXT"), -1);
  EXPECT_TRUE(copy.StoreDefs());
  items.SetTableName("Items");
  items.SetEngineVersion("1.0");
  // The version is the engine's own, so the assignment above changes nothing.
  EXPECT_EQ(items.EngineVersion(), "4.24 Build 1");

  TTavrixTable lines;
  Name(lines, "Lines");
  lines.SetIndexFieldNames("ITEM");  // a prefix of ByItemText
  EXPECT_EQ(lines.IndexName(), "");
  lines.Open();
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "b", "c"}));
  // Two key fields show that ByItemText itself was picked, although only ITEM was asked for.
  EXPECT_EQ(lines.Cursor()->CurrentIndex().KeyFieldCount(), 2);

  // TEXT is in ByItemText but does not lead it, so no index fits. The failed choice must leave
  // both the former field names and the order in place.
  EXPECT_NE(MessageOf([&] { lines.SetIndexFieldNames("TEXT"); }).find("No index for fields 'TEXT'"), std::string::npos);
  EXPECT_EQ(lines.IndexFieldNames(), "ITEM");
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "b", "c"}));

  // Another index keeps the current record.
  lines.Last();
  lines.SetIndexFieldNames("");
  EXPECT_EQ(lines.FieldByName("TEXT").AsString(), "c");
  // In ID order b (3) follows c (2). In the former order c was the last row, and Next would have
  // reached the end.
  lines.Next();
  EXPECT_EQ(lines.FieldByName("TEXT").AsString(), "b");
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "c", "b"}));
  // An index is chosen either by name or by fields: setting the name clears the fields, just as
  // IndexName was empty while the fields were set.
  lines.SetIndexName("ByItemText");
  EXPECT_EQ(lines.IndexFieldNames(), "");
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_NE(EngineErrorOf([&] { lines.SetIndexName("Nope"); }), 0);
  EXPECT_EQ(lines.IndexName(), "ByItemText");

  // The lists field-link tools offer.
  std::vector<std::string> master, detail;
  lines.SetMasterFields("CODE");
  lines.GetDetailLinkFields(master, detail);
  EXPECT_EQ(master, std::vector<std::string>{"CODE"});
  EXPECT_EQ(detail, (std::vector<std::string>{"ITEM", "TEXT"}));
  lines.SetIndexFieldNames("ITEM");  // not an exact match: no list
  lines.GetDetailLinkFields(master, detail);
  EXPECT_TRUE(detail.empty());
  // With no index chosen, the primary's key is what is offered.
  lines.SetIndexFieldNames("");
  lines.GetDetailLinkFields(master, detail);
  EXPECT_EQ(detail, std::vector<std::string>{"ID"});
  // A closed table takes the unknown name without complaint, and the error comes only when the
  // index is looked up. The open table above refused the name at once.
  lines.Close();
  lines.SetIndexName("Nope");
  EXPECT_NE(MessageOf([&] { lines.GetDetailLinkFields(master, detail); }).find("Index 'Nope' not found"),
            std::string::npos);
}

TEST_F(TableComponentTest, AnotherDatabaseMarksTheDefinitionsOutOfDate) {
  // "Other" holds a "Lines" with the layout of Items: three indexes where Work's has two.
  std::filesystem::create_directory(folder.Path() + "/other");
  TTavrixDatabase other;
  other.SetDatabaseName("Other");
  other.SetDirectory(folder.Path() + "/other");
  other.Open();
  CreateItemsTable(*other.EngineDirectory(), "Lines", 1);
  TTavrixTable lines;
  Name(lines, "Lines");
  lines.UpdateIndexDefs();
  lines.UpdateFieldDefs();
  EXPECT_EQ(lines.IndexDefs().Count(), 2);
  // Only the database changes and the table name stays "Lines". If the lists were not marked out
  // of date here, the updates below would keep Work's two indexes.
  lines.SetDatabaseName("Other");
  lines.UpdateIndexDefs();
  lines.UpdateFieldDefs();
  EXPECT_EQ(lines.IndexDefs().Count(), 3);
  EXPECT_EQ(lines.TableFieldDefs().IndexOf("TEXT"), -1);
  EXPECT_NE(lines.TableFieldDefs().IndexOf("CODE"), -1);
}

TEST_F(TableComponentTest, ProviderRequestsNameOrderKeysAndRanges) {
  TTavrixTable items;
  items.SetDatabaseName("Work");
  items.PSSetCommandText("");
  EXPECT_EQ(items.PSGetKeyFields(), "");
  items.PSSetCommandText("Items");
  EXPECT_EQ(items.PSGetTableName(), "Items");
  EXPECT_EQ(items.PSGetIndexDefs().Count(), 3);
  items.SetIndexName("ByCode");
  // The value becomes a range on the index in use, ByCode, so one of the three rows is left. The
  // call also opens the table.
  items.PSSetParams({{"", TVariant(2)}});
  EXPECT_TRUE(items.Active());
  EXPECT_EQ(items.RecordCount(), 1);
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 2);
  items.PSSetParams({{"CODE", TVariant(3)}});
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 3);
  // An empty list lifts the range and all three rows are back.
  items.PSSetParams({});
  EXPECT_EQ(items.RecordCount(), 3);
  ASSERT_NE(items.PSGetDefaultOrder(), nullptr);
  EXPECT_EQ(items.PSGetDefaultOrder()->Name(), "ByCode");
  // The key remains the primary's although ByCode sets the order. With no index chosen, the
  // default order falls back to the primary as well.
  EXPECT_EQ(items.PSGetKeyFields(), "ID");
  items.SetIndexName("");
  EXPECT_EQ(items.PSGetDefaultOrder()->Fields(), "ID");
}

TEST_F(TableComponentTest, ATableNameWithADirectoryOpensTheTableThere) {
  TTavrixTable items;
  // The name is split at the last slash: the part up to and including it becomes the database
  // name, the rest the table name.
  items.SetTableName(folder.Path() + "/Items");
  EXPECT_EQ(items.TableName(), "Items");
  EXPECT_EQ(items.DatabaseName(), folder.Path() + "/");
  items.Open();
  EXPECT_EQ(items.RecordCount(), 3);
}

TEST_F(TableComponentTest, OpeningNeedsANameAndHonoursExclusiveAndReadOnly) {
  TTavrixTable nameless;
  nameless.SetDatabaseName("Work");
  EXPECT_NE(MessageOf([&] { nameless.Open(); }).find("Missing table name"), std::string::npos);
  EXPECT_FALSE(nameless.Active());

  TTavrixTable sole, other;
  Name(sole, "Items");
  Name(other, "Items");
  sole.SetExclusive(true);
  sole.Open();
  EXPECT_NE(EngineErrorOf([&] { other.Open(); }), 0);
  EXPECT_FALSE(other.Active());
  // Exclusive can be changed only while the table is closed, which is why each switch below
  // follows a Close.
  EXPECT_NE(MessageOf([&] { sole.SetExclusive(false); }).find("open dataset"), std::string::npos);
  sole.Close();
  // An index chosen by fields is found on the table held exclusively.
  sole.SetIndexFieldNames("NAME");
  sole.Open();
  EXPECT_EQ(sole.IndexName(), "");
  EXPECT_EQ(sole.GetIndexField(0).FieldName(), "NAME");
  sole.Close();
  sole.SetExclusive(false);
  other.Open();
  EXPECT_TRUE(other.CanModify());
  other.Close();

  // Files without write bits open read-only, also for root.
  CreateItemsTable(Directory(), "Frozen", 2);
  // The files carry the table's name in lower case, and one that this table does not have is
  // skipped.
  for (const char* name : {"frozen.dat", "frozen.idx", "frozen.blb"})
    if (std::filesystem::exists(folder.File(name))) {
      ASSERT_EQ(::chmod(folder.File(name).c_str(), 0444), 0);
    }
  TTavrixTable fixed;
  Name(fixed, "Frozen");
  fixed.Open();
  // Root may write to a file with mode 0444, so read-only has to come from the permission bits and
  // not from a failed attempt to write.
  EXPECT_TRUE(fixed.ReadOnly());
  EXPECT_FALSE(fixed.CanModify());
  EXPECT_NE(MessageOf([&] { fixed.Edit(); }), "");
  EXPECT_EQ(fixed.State(), TDataSetState::dsBrowse);
}

TEST_F(TableComponentTest, ADetailFollowsItsMaster) {
  AppendLine(Directory(), 1, "b");
  AppendLine(Directory(), 2, "c");
  TTavrixTable items, lines;
  Name(items, "Items");
  Name(lines, "Lines");
  TDataSource source;
  source.SetDataSet(&items);
  // The master's CODE is matched with the first key field of the detail's index, so that index has
  // to start with ITEM.
  lines.SetIndexFieldNames("ITEM");
  lines.SetMasterSource(&source);
  lines.SetMasterFields("CODE");
  items.Open();
  lines.Open();
  // The master opens on code 1, so the range on ITEM runs from 1 to 1.
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "b"}));

  items.Next();
  EXPECT_EQ(Texts(lines), std::vector<std::string>{"c"});
  items.Next();  // item 3 has no lines
  EXPECT_TRUE(lines.IsEmpty());
  lines.Append();
  // The new record takes the linked value from the master. Without it the line would fall outside
  // the range and vanish after the post.
  EXPECT_EQ(lines.FieldByName("ITEM").AsInteger(), 3);
  lines.FieldByName("TEXT").SetAsString("d");
  lines.Post();
  EXPECT_EQ(Texts(lines), std::vector<std::string>{"d"});

  // A line another process adds shows after a refresh.
  const std::string path = folder.Path();
  ASSERT_EQ(testing::RunInChild([path] {
              // The child uses an engine and a session of its own, so the parent can learn of the
              // new line only through the table's files.
              TDataEngine engine;
              engine.Activate(TEngineActivation{});
              TDataSession* session = engine.CreateSession();
              AppendLine(*session->OpenDirectory("", path + "/", false), 3, "e");
              engine.FreeSessions();
              return 0;
            }),
            0);
  lines.Refresh();
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"d", "e"}));

  // The link is put aside and back with filter and range.
  lines.SaveFilterAndRange();
  EXPECT_EQ(lines.MasterSource(), nullptr);
  lines.ClearFilterAndRange();
  // All five lines, a to e, now that neither link nor range limits the view.
  EXPECT_EQ(lines.RecordCount(), 5);
  lines.RestoreFilterAndRange();
  EXPECT_EQ(lines.MasterSource(), &source);
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"d", "e"}));
  // The restored link is live again: moving the master moves the range.
  items.First();
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "b"}));
  // An index the table lacks leaves index and range as they were.
  EXPECT_NE(EngineErrorOf([&] { lines.SetIndexName("Nope"); }), 0);
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "b"}));

  // Closing the master lifts the range.
  items.Close();
  EXPECT_EQ(lines.RecordCount(), 5);

  TDataSource detail_source;
  detail_source.SetDataSet(&lines);
  // `lines` already follows `items`, so making `items` follow `lines` would close a loop.
  EXPECT_NE(MessageOf([&] { items.SetMasterSource(&detail_source); }).find("Circular data links are not allowed"),
            std::string::npos);
  // `source` was declared after `lines` and is destroyed before it, so the link is taken off while
  // both still exist.
  lines.SetMasterSource(nullptr);
}

}  // namespace
}  // namespace tavrix
