// The dataset over an engine cursor: opening, fields from the engine's definitions, record
// numbers in both directions, after deletes and through a filter, record counts with and
// without filter-record-counts, and a grid-sized ring that reads only what it shows.
#include <gtest/gtest.h>

#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/lib/dates.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

struct CursorDataSetTest : CursorDataSetFixture {};

TEST_F(CursorDataSetTest, RecordNumbersRunBothWaysAlsoAfterDeletesAndThroughAFilter) {
  CreateItemsTable(Directory(), "Items", 100);
  TestCursorDataSet items(database, "Items");
  items.Open();
  ASSERT_EQ(items.FieldCount(), 3);
  EXPECT_EQ(items.Fields()[0].DataType(), TFieldType::ftAutoInc);
  EXPECT_EQ(items.RecordCount(), 100);
  EXPECT_TRUE(items.IsSequenced());

  int expected = 1;
  for (items.First(); !items.Eof(); items.Next(), ++expected) {
    ASSERT_EQ(items.RecNo(), expected);
    ASSERT_EQ(items.FieldByName("CODE").AsInteger(), expected);
  }
  // The counter is raised after each Next, so 101 means that exactly 100 records were visited. An
  // early end of the loop would leave it lower.
  EXPECT_EQ(expected, 101);
  expected = 100;
  for (items.Last(); !items.Bof(); items.Prior(), --expected) {
    ASSERT_EQ(items.RecNo(), expected);
    ASSERT_EQ(items.FieldByName("CODE").AsInteger(), expected);
  }
  // Counting down from 100, a full backward walk ends at 0.
  EXPECT_EQ(expected, 0);

  // Setting RecNo jumps; setting the current one does not even scroll.
  int scrolls = 0;
  // Counts the scroll events, to tell a real jump from a request for the record already current.
  items.BeforeScroll = [&](TDataSet&) { ++scrolls; };
  items.SetRecNo(57);
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 57);
  EXPECT_EQ(scrolls, 1);
  items.SetRecNo(57);
  EXPECT_EQ(scrolls, 1);
  items.BeforeScroll = nullptr;

  // Delete every tenth record: the numbers close up.
  for (int code = 10; code <= 100; code += 10) {
    // Earlier deletes have moved the later records up. Before code 30 goes, 10 and 20 are already
    // missing, so it stands at 30 - 3 + 1 = 28. For code 10 the formula gives 10, as nothing is
    // missing yet.
    items.SetRecNo(code - code / 10 + 1);
    ASSERT_EQ(items.FieldByName("CODE").AsInteger(), code);
    items.Delete();
  }
  EXPECT_EQ(items.RecordCount(), 90);
  expected = 1;
  int last_code = 0;
  for (items.First(); !items.Eof(); items.Next(), ++expected) {
    ASSERT_EQ(items.RecNo(), expected);
    const int code = items.FieldByName("CODE").AsInteger();
    // The walk must meet no deleted code, and the next check requires the rest to rise, so no
    // record can appear twice.
    ASSERT_NE(code % 10, 0);
    ASSERT_GT(code, last_code);
    last_code = code;
  }
  EXPECT_EQ(expected, 91);
  items.Close();

  // Through a filter: codes 21..39 without 30. A record number stays the record's place in
  // the whole index, hidden records counted (every tenth is gone), so the dataset is not
  // sequenced while the count is the visible one.
  items.FilterExpression = "CODE > 20 AND CODE < 40";
  // The filter is read only while the cursor is being created, which is why the dataset was closed
  // before the expression was set.
  items.Open();
  EXPECT_EQ(items.RecordCount(), 18);
  EXPECT_FALSE(items.IsSequenced());
  std::vector<int> codes;
  for (items.First(); !items.Eof(); items.Next()) {
    const int code = items.FieldByName("CODE").AsInteger();
    // Code 21 has two deleted codes below it and is record 19, though it is the first one visible.
    // Code 39 has three below it and is record 36.
    EXPECT_EQ(items.RecNo(), code - code / 10);
    codes.push_back(code);
  }
  EXPECT_EQ(codes.size(), 18u);
  std::vector<int> backwards;
  for (items.Last(); !items.Bof(); items.Prior()) {
    const int code = items.FieldByName("CODE").AsInteger();
    EXPECT_EQ(items.RecNo(), code - code / 10);
    // Inserting at the front turns the backward walk into ascending order, so it can be compared
    // directly with the forward one.
    backwards.insert(backwards.begin(), code);
  }
  EXPECT_EQ(backwards, codes);
  // The number counts places in the whole index: codes 10, 20 and 30 are gone, so place 28 belongs
  // to code 31.
  items.SetRecNo(28);
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 31);
}

TEST_F(CursorDataSetTest, RecordCountOfAFilterFollowsFilterRecordCounts) {
  CreateItemsTable(Directory(), "Items", 100);
  TestCursorDataSet items(database, "Items");
  items.FilterExpression = "CODE <= 10";
  // With the setting off, the count ignores the filter and gives the whole table. Record numbers
  // also run over the whole table, so the dataset counts as sequenced.
  Engine().SetFilterRecordCounts(false);
  items.Open();
  EXPECT_EQ(items.RecordCount(), 100);
  EXPECT_TRUE(items.IsSequenced());
  // The setting is changed while the dataset is open, and the next RecordCount already follows it.
  Engine().SetFilterRecordCounts(true);
  EXPECT_EQ(items.RecordCount(), 10);
  EXPECT_FALSE(items.IsSequenced());
  int seen = 0;
  for (items.First(); !items.Eof(); items.Next()) ++seen;
  EXPECT_EQ(seen, 10);
}

TEST_F(CursorDataSetTest, BookmarksAreKeysOfTheIndexChosenAtOpen) {
  CreateItemsTable(Directory(), "Items", 12);
  TestCursorDataSet items(database, "Items");
  // Must be set before Open, since ReapplyIndex passes the name to the cursor during the opening.
  items.IndexName = "ByName";
  items.Open();
  ASSERT_GT(items.Cursor()->GetKeySize(), 4);
  EXPECT_TRUE(items.IsIndexField(items.FieldByName("NAME")));
  EXPECT_FALSE(items.IsIndexField(items.FieldByName("ID")));
  // By name "item 10" comes before "item 2"; by the primary index it comes after.
  items.First();
  ASSERT_EQ(items.FieldByName("NAME").AsString(), "item 1");
  items.Next();
  ASSERT_EQ(items.FieldByName("NAME").AsString(), "item 10");
  const TBookmark ten = items.GetBookmark();
  // A bookmark is as long as a key of the current index, so its size depends on the index chosen.
  EXPECT_EQ(ten.size(), size_t(items.Cursor()->GetKeySize()));
  items.Last();
  ASSERT_EQ(items.FieldByName("NAME").AsString(), "item 9");
  // As text, the twelve names run item 1, 10, 11, 12, 2 and so on to 9, so the record before the
  // last is item 8.
  items.Prior();
  const TBookmark eight = items.GetBookmark();
  // The order is that of the index, not of CODE: "item 10" sorts before "item 8", hence -1.
  EXPECT_EQ(items.CompareBookmarks(ten, eight), -1);
  EXPECT_EQ(items.CompareBookmarks(eight, ten), 1);
  items.GotoBookmark(ten);
  EXPECT_EQ(items.FieldByName("NAME").AsString(), "item 10");
  EXPECT_EQ(items.RecNo(), 2);
  // Two records equal in the index's fields are told apart by the key's record identity.
  items.Edit();
  // Two records are now named "item 8". Their CODE values, 10 and 8, still show which of them a
  // bookmark leads to.
  items.FieldByName("NAME").SetAsString("item 8");
  items.Post();
  const TBookmark renamed = items.GetBookmark();
  EXPECT_NE(items.CompareBookmarks(renamed, eight), 0);
  items.GotoBookmark(eight);
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 8);
  items.GotoBookmark(renamed);
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 10);
}

TEST_F(CursorDataSetTest, HiddenEngineColumnsGetNoFieldsAndLabelsComeFromDescriptions) {
  CreateItemsTable(Directory(), "Items", 3);
  TestCursorDataSet items(database, "Items");
  // Position 2 is CODE. NAME is then the second field of the dataset but still the third column of
  // the engine record, so the two positions differ.
  items.HiddenFields = {2};
  items.Open();
  EXPECT_EQ(items.GetFieldNames(), (std::vector<std::string>{"ID", "NAME"}));
  items.First();
  EXPECT_EQ(items.FieldByName("NAME").AsString(), "item 1") << "fields after a hidden one read their own column";
  EXPECT_EQ(items.FieldByName("NAME").DisplayName(), "NAME");
  // Hiding a column that is not in the index leaves the index information as it was.
  EXPECT_EQ(items.IndexFieldCount(), 1);
  EXPECT_TRUE(items.IsIndexField(items.FieldByName("ID")));
  EXPECT_FALSE(items.IsIndexField(items.FieldByName("NAME")));
  items.Close();
  EXPECT_EQ(items.IndexFieldCount(), 0);

  // Descriptions become labels only while AutoDisplayLabels is on.
  {
    TDataCursor cursor(Directory());
    cursor.SetTableName("Labeled");
    cursor.Exclusive = true;
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 20));
    s.Fields.back().SetDescription("Adı");
    s.Fields.push_back(TFieldDefinition::Make(2, "NO", FLD_INTEGER));
    // The primary index is on the second field, NO, not on the first.
    s.Indexes[0].SetFieldNumber(0, 2);
    cursor.CreateTable(s);
  }
  TestCursorDataSet labeled(database, "Labeled");
  labeled.Open();
  EXPECT_EQ(labeled.FieldByName("AD").DisplayName(), "AD");
  labeled.SetAutoDisplayLabels(true);
  EXPECT_EQ(labeled.FieldByName("AD").DisplayName(), "Adı");
  // NO was given no description, so its label stays the field name.
  EXPECT_EQ(labeled.FieldByName("NO").DisplayName(), "NO");
  labeled.SetAutoDisplayLabels(false);
  // Turning the setting off does not take back a label that has already been given.
  EXPECT_EQ(labeled.FieldByName("AD").DisplayName(), "Adı");

  TestCursorDataSet failing(database, "Items");
  // Covers a CreateEngineCursor that returns nullptr: Open must raise an error and leave the
  // dataset closed.
  failing.FailCursor = true;
  EXPECT_EQ(MessageOf([&] { failing.Open(); }), "Error creating table handle");
  EXPECT_FALSE(failing.Active());
}

// Remembers the fields a data link was told changed.
struct FieldChanges : TDataLink {
  void RecordChanged(TField* field) override {
    // A call may come without a field. Only calls that name one are recorded, so the list can be
    // compared exactly.
    if (field != nullptr) names.push_back(field->FieldName());
  }
  std::vector<std::string> names;
};

TEST_F(CursorDataSetTest, AWriteOverALiveResultReportsItsComputedColumnsChanged) {
  CreateItemsTable(Directory(), "Items", 2);
  // The plain dataset is the control: there, a write to NAME must report NAME and nothing else.
  for (bool computed : {false, true}) {
    TestCursorDataSet items(database, "Items");
    if (computed) items.ComputedFields = {{"TOTAL", FLD_FLOAT}, {"TWICE", FLD_INTEGER}};
    TDataSource source;
    source.SetDataSet(&items);
    FieldChanges link;
    link.SetDataSource(&source);
    items.Open();
    items.First();
    items.Edit();
    // This is the only write. TOTAL and TWICE are reported without being touched, since a computed
    // value may depend on the field that changed.
    items.FieldByName("NAME").SetAsString("changed");
    const std::vector<std::string> expected =
        computed ? std::vector<std::string>{"NAME", "TOTAL", "TWICE"} : std::vector<std::string>{"NAME"};
    EXPECT_EQ(link.names, expected);
    items.Cancel();
    link.SetDataSource(nullptr);
  }
}

// A dataset bound to a database by name, as tables and queries are: the cursor comes from
// the held database's folder.
class BoundItems : public TTavrixDBDataSet {
 public:
  // Closing has to happen in this destructor. Once a base class destructor runs, virtual calls no
  // longer reach the overrides of this class.
  ~BoundItems() override { CloseOnDestroy(); }

 protected:
  std::unique_ptr<TDatasetCursor> CreateEngineCursor() override {
    auto cursor = std::make_unique<TDataCursor>(*Database()->EngineDirectory());
    cursor->SetTableName("Items");
    cursor->Open();
    return std::make_unique<TLocalDatasetCursor>(std::move(cursor));
  }
};

TEST_F(CursorDataSetTest, AnOpenThatFailsAfterTheCursorLeavesNoCursorBehind) {
  CreateItemsTable(Directory(), "Items", 3);
  // Declared outside the block so that it outlives the dataset, which is why it has to be detached
  // before the block ends.
  TIntegerField missing;
  missing.SetFieldName("MISSING");
  {
    BoundItems items;
    // The database is named "Work"; the lookup ignores case.
    items.SetDatabaseName("work");
    // A field attached before opening must find its column in the table. Items has no MISSING
    // column, so Open fails although the cursor could be created.
    missing.SetDataSet(&items);
    EXPECT_EQ(MessageOf([&] { items.Open(); }), "Field 'MISSING' not found");
    EXPECT_FALSE(items.Active());
    EXPECT_EQ(items.Cursor(), nullptr);
    // An empty use set shows that the failed open has also given up its hold on the database.
    EXPECT_EQ(items.UseSet(), 0);
    missing.SetDataSet(nullptr);
  }
  // Nothing holds the table: it opens exclusively.
  TDataCursor sole(Directory());
  sole.SetTableName("Items");
  // An exclusive open succeeds only if no other cursor has the table open, so it would expose a
  // cursor left behind by the failed Open.
  sole.Exclusive = true;
  EXPECT_NO_THROW(sole.Open());
}

TEST_F(CursorDataSetTest, ValuesKeepTheEngineLayout) {
  {
    TDataCursor cursor(Directory());
    cursor.SetTableName("Kinds");
    cursor.Exclusive = true;
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "NO", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(2, "RAW", FLD_VARBYTES, 0, 4));
    s.Fields.push_back(TFieldDefinition::Make(3, "DAY", FLD_DATE));
    s.Fields.push_back(TFieldDefinition::Make(4, "OK", FLD_BOOLEAN));
    s.Indexes[0].SetFieldNumber(0, 1);
    cursor.CreateTable(s);
  }
  TestCursorDataSet kinds(database, "Kinds");
  kinds.Open();
  kinds.Append();
  kinds.FieldByName("NO").SetAsInteger(1);
  // Three bytes go into a field of four. The value comes back at full length with a zero at the
  // end, from the dataset and from the cursor alike.
  kinds.FieldByName("RAW").SetAsBytes({1, 2, 3});
  kinds.FieldByName("DAY").SetAsString("2026-12-14");
  kinds.FieldByName("OK").SetAsBoolean(true);
  kinds.Post();
  EXPECT_EQ(kinds.FieldByName("RAW").AsBytes(), (std::vector<uint8_t>{1, 2, 3, 0}));
  EXPECT_TRUE(kinds.FieldByName("OK").AsBoolean());

  // Read back through the cursor alone: the engine's day number and bytes.
  TDataCursor& cursor = *kinds.Cursor();
  TRecordBytes record(cursor.GetRecordSize());
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  uint8_t raw[4] = {};
  bool is_null = true;
  cursor.GetFieldData(2, record, is_null, raw);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
  // Reads the date column as the plain integer stored in the record, without the conversion a
  // dataset field would make.
  int32_t day = GetInt(cursor, record, "DAY");
  int32_t expected = 0;
  ASSERT_TRUE(TryEncodeDayNumber(2026, 12, 14, expected));
  EXPECT_EQ(day, expected);
}


TEST_F(CursorDataSetTest, ADatasetBoundToADatabaseOpensItsCursorThere) {
  CreateItemsTable(Directory(), "Items", 3);
  BoundItems items;
  items.SetDatabaseName("work");
  items.Open();
  // An open cursor is entered as a use of the database. Close must remove the entry, which the
  // UseSet check at the end confirms.
  EXPECT_TRUE(items.UsesDatabase(TTavrixDBDataSet::kUseCursor));
  EXPECT_EQ(items.RecordCount(), 3);
  items.Last();
  EXPECT_EQ(items.FieldByName("NAME").AsString(), "item 3");
  items.Edit();
  items.FieldByName("NAME").SetAsString("saved");
  items.Post();
  items.FlushBuffers();
  // A record added with values: the autoincrement left to the engine.
  items.AppendRecord({TVariant(), TVariant(77), TVariant("added")});
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 77);
  EXPECT_EQ(items.FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(items.RecordCount(), 4);
  items.Close();
  EXPECT_EQ(items.UseSet(), 0);
  // Flushing needs an open dataset. The same call that worked above raises an error once the
  // dataset is closed.
  EXPECT_EQ(MessageOf([&] { items.FlushBuffers(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(items.Cursor(), nullptr);
}

TEST_F(CursorDataSetTest, AGridSizedRingReadsOnlyTheRecordsItShows) {
  // A million rows take about two seconds to build in a plain build; the sanitizer builds use
  // 20,000, which proves the same: what is read depends on the ring, not on the table.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kRows = 20000;
#else
  constexpr int kRows = 1000000;
#endif
  {
    TDataCursor cursor(Directory());
    cursor.SetTableName("Big");
    TTableStructure s = ItemsWithThreeIndexes();
    // Leaves the table with its primary index alone, so the count of secondaries and the two slots
    // that described them are cleared together.
    s.SecondaryCount = 0;
    s.Indexes[1] = {};
    s.Indexes[2] = {};
    cursor.Exclusive = true;
    cursor.CreateTable(s);
    // This open stays exclusive, so the block must end and destroy the cursor before the dataset
    // below can open the table.
    cursor.Open();
    TRecordBytes record = NewRecord(cursor);
    for (int i = 1; i <= kRows; ++i) {
      // Each row starts as a copy of the same blank record, so nothing from one append carries
      // over into the next.
      TRecordBytes row = record;
      SetInt(cursor, row, "CODE", i);
      cursor.AppendRecord(row);
    }
  }
  TestCursorDataSet big(database, "Big");
  TDataSource source;
  source.SetDataSet(&big);
  TDataLink grid;
  grid.SetDataSource(&source);
  // Set before the dataset opens, so the ring has 25 records from the first read on.
  grid.SetBufferCount(25);
  big.Open();
  EXPECT_LE(big.RecordsRead(), 26);
  const int64_t opened = big.RecordsRead();
  // From row 1 this reaches row 25, the last one in the ring.
  big.MoveBy(24);  // to the last row shown: nothing new
  EXPECT_EQ(big.RecordsRead(), opened);
  // Moves from row 25 to row 50, so one ring's worth of rows is new.
  big.MoveBy(25);  // one page down
  EXPECT_LE(big.RecordsRead() - opened, 25);
  const int64_t before_last = big.RecordsRead();
  big.Last();
  EXPECT_EQ(big.FieldByName("CODE").AsInteger(), kRows);
  // The end is reached from the back of the index: at most one ring of records is read, not the
  // whole table.
  EXPECT_LE(big.RecordsRead() - before_last, 25);
  EXPECT_EQ(big.RecNo(), kRows);
  const int64_t before_jump = big.RecordsRead();
  // The jump goes by record number. In a plain build that is row 500,000, reached with at most 26
  // reads where a walk would need hundreds of thousands.
  big.SetRecNo(kRows / 2);
  EXPECT_EQ(big.FieldByName("CODE").AsInteger(), kRows / 2);
  EXPECT_LE(big.RecordsRead() - before_jump, 26);
  grid.SetDataSource(nullptr);
}

}  // namespace
}  // namespace tavrix
