// Filters, find, locate and lookup of the dataset over a cursor: the filter text and the
// filter event become the cursor's filters, a find filters only for itself, and locate and
// lookup go through the cursor with Turkish case-insensitive and partial comparison.
#include <gtest/gtest.h>

#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/dataset/base/component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

// Sets filters, finds, locates and lookups on a dataset and checks both the records it then shows
// and the filters its cursor holds. A filter text or event takes effect in the cursor while
// Filtered is on, and browsing, counting and locating then see just the records that pass. A find
// on an unfiltered dataset applies the filter for its own search only. All tests but one use
// Items, with CODE 1 to 100 and NAME "item" plus that number, so the expected records follow from
// the numbers. The remaining one builds a small Turkish table for the comparison rules of Locate.
constexpr uint16_t kFilterExpressionError = 10051;

struct CursorDataSetFiltersTest : CursorDataSetFixture {
  CursorDataSetFiltersTest() { CreateItemsTable(Directory(), "Items", 100); }

  // Walks the whole dataset and leaves it at the end, so a caller that cares about the current
  // record has to move back itself. The codes come in browsing order, which the comparisons rely
  // on.
  static std::vector<int> Codes(TTavrixDataSet& items) {
    std::vector<int> codes;
    for (items.First(); !items.Eof(); items.Next()) codes.push_back(items.FieldByName("CODE").AsInteger());
    return codes;
  }
  // Counted apart from GetFilterCount because a cursor can hold a filter that is switched off.
  static int ActiveCursorFilters(TTavrixDataSet& items) {
    int active = 0;
    for (int i = 0; i < items.Cursor()->GetFilterCount(); ++i) active += items.Cursor()->GetFilter(i)->Active();
    return active;
  }
};

TEST_F(CursorDataSetFiltersTest, TheFilterTextIsACursorFilterWithPrefixAndCaseOptions) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  // The names that begin with "item 1": 1, the ten from 10 to 19, and 100, twelve in all.
  const std::vector<int> prefix{1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 100};
  struct Case {
    const char* text;
    TFilterOptions options;
    size_t records;
  };
  // The star stands for any ending, so without it only "item 1" itself passes. With
  // foNoPartialCompare it loses that meaning, and as no name ends in a star, nothing passes.
  for (const Case& c : {Case{"NAME = 'item 1*'", 0, prefix.size()}, Case{"NAME = 'item 1*'", foNoPartialCompare, 0},
                        Case{"NAME = 'ITEM 1*'", 0, 0}, Case{"NAME = 'ITEM 1*'", foCaseInsensitive, prefix.size()},
                        Case{"NAME = 'item 1'", 0, 1}}) {
    SCOPED_TRACE(std::string(c.text) + " options " + std::to_string(c.options));
    // Filtering is off while text and options change; otherwise the new text would run for a
    // moment with the options of the previous case.
    items.SetFiltered(false);
    items.SetFilter(c.text);
    items.SetFilterOptions(c.options);
    items.SetFiltered(true);
    EXPECT_EQ(ActiveCursorFilters(items), 1);
    EXPECT_EQ(items.Cursor()->GetRecordCount(), c.records);
    EXPECT_EQ(Codes(items).size(), c.records);
  }
  // The last case is still in force here, an exact match on one name.
  EXPECT_EQ(Codes(items), std::vector<int>{1});
  // Changing the text of a filtered dataset replaces the cursor's filter.
  items.SetFilter("NAME = 'item 1*'");
  // The options are still 0 from the last case, so the star works as a prefix again. A count of
  // one filter shows that the old one was not left beside the new.
  EXPECT_EQ(Codes(items), prefix);
  EXPECT_EQ(items.Cursor()->GetFilterCount(), 1);
  items.SetFiltered(false);
  EXPECT_EQ(ActiveCursorFilters(items), 0);
  EXPECT_EQ(items.RecordCount(), 100);

  // A faulty text is refused and the filter in force stays.
  items.SetFiltered(true);
  EXPECT_EQ(EngineErrorOf([&] { items.SetFilter("NAME = = 1"); }), kFilterExpressionError);
  EXPECT_EQ(items.Filter(), "NAME = 'item 1*'");
  EXPECT_EQ(Codes(items), prefix);
}

TEST_F(CursorDataSetFiltersTest, AFilterSetWhileClosedAppliesAtOpen) {
  TestCursorDataSet items(database, "Items");
  items.SetFilter("CODE > 95");
  items.SetFiltered(true);
  items.Open();
  EXPECT_EQ(Codes(items), (std::vector<int>{96, 97, 98, 99, 100}));
  // Text and Filtered belong to the dataset and outlive the cursor, so the second open applies
  // them again.
  items.Close();
  items.Open();
  EXPECT_EQ(items.RecordCount(), 5);
}

TEST_F(CursorDataSetFiltersTest, TheFilterEventFiltersInTheCursorAndARaisingHandlerAccepts) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  std::vector<std::string> handled;
  TExceptionHandler previous = SetExceptionHandler(
      [&](TComponent*, std::exception_ptr error) { handled.push_back(ExceptionMessage(error)); });
  items.SetFiltered(true);
  items.SetOnFilterRecord([](TDataSet& dataset, bool& accept) {
    const int code = dataset.FieldByName("CODE").AsInteger();
    // Thrown before accept is assigned. As 7 is no multiple of 10, its place in the expected list
    // comes from the throw alone.
    if (code == 7) throw std::runtime_error("seven");
    accept = code % 10 == 0;
  });
  const std::vector<int> codes = Codes(items);
  // The handler installed above refers to the local vector, so the previous one has to be back
  // before this test returns.
  SetExceptionHandler(previous);
  EXPECT_EQ(codes, (std::vector<int>{7, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  ASSERT_FALSE(handled.empty());
  // The event may run more than once for a record, so the test looks at the first message and not
  // at how many there are.
  EXPECT_EQ(handled.front(), "seven");
  EXPECT_EQ(ActiveCursorFilters(items), 1);

  // Taking the event away leaves every record.
  items.SetOnFilterRecord(nullptr);
  EXPECT_EQ(items.RecordCount(), 100);
  // Filtered is still on, but with neither text nor event the cursor holds no filter at all, not
  // merely an inactive one.
  EXPECT_EQ(items.Cursor()->GetFilterCount(), 0);
}

// The filter event may write the record it is shown (the filter state allows it); the write
// stays in that dataset's record and never reaches what other cursors of the table read.
TEST_F(CursorDataSetFiltersTest, AFilterEventWritingItsRecordLeavesTheTableAsItIs) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  items.SetOnFilterRecord([](TDataSet& dataset, bool& accept) {
    dataset.FieldByName("NAME").SetAsString("scribbled");
    accept = true;
  });
  items.SetFiltered(true);
  // The second pass would meet the scribbled names if the first had written them into anything the
  // cursor reads again.
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(Codes(items).size(), 100u);
  TestCursorDataSet other(database, "Items");
  other.Open();
  int scribbled = 0;
  for (other.First(); !other.Eof(); other.Next())
    scribbled += other.FieldByName("NAME").AsString() == "scribbled";
  EXPECT_EQ(scribbled, 0);
}

TEST_F(CursorDataSetFiltersTest, FindsOnAnUnfilteredDatasetFilterOnlyForTheSearch) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  items.SetOnFilterRecord([](TDataSet& dataset, bool& accept) { accept = dataset.FieldByName("CODE").AsInteger() % 10 == 0; });
  items.First();
  int scrolls = 0;
  // Hooked up after First, so only the finds are counted: two that succeed, one scroll each.
  items.AfterScroll = [&](TDataSet&) { ++scrolls; };
  ASSERT_TRUE(items.FindNext());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 10);
  EXPECT_TRUE(items.FindNext());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 20);
  EXPECT_TRUE(items.Found());
  EXPECT_EQ(scrolls, 2);
  // No filter is left behind: browsing sees every record again.
  EXPECT_EQ(ActiveCursorFilters(items), 0);
  // From 20 the next record is 21, where a filter left on would have given 30.
  items.Next();
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 21);
  EXPECT_EQ(items.RecordCount(), 100);

  EXPECT_TRUE(items.FindPrior());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 20);
  EXPECT_TRUE(items.FindLast());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 100);
  // Nothing lies beyond 100, so the find fails, the record stays and Found turns false, although
  // the find before it had succeeded.
  EXPECT_FALSE(items.FindNext());
  EXPECT_FALSE(items.Found());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 100);
  EXPECT_TRUE(items.FindFirst());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 10);
  EXPECT_EQ(ActiveCursorFilters(items), 0);
  items.Prior();
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 9);
}

TEST_F(CursorDataSetFiltersTest, AFindFromARejectedRecordNeverGoesAgainstItsDirection) {
  // Switching the filters on moves the cursor off a rejected record: to the next passing one,
  // or, with none ahead, back to the prior one. A find goes only its own way.
  TestCursorDataSet items(database, "Items");
  items.Open();
  items.SetOnFilterRecord([](TDataSet& dataset, bool& accept) {
    const int code = dataset.FieldByName("CODE").AsInteger();
    // Only 30, 40 and 50 pass, which leaves rejected records at both ends of the table to start
    // from.
    accept = code % 10 == 0 && code >= 30 && code <= 50;
  });
  items.Last();
  // With the filters on, the cursor falls back from 100 to 50. That lies behind the start, so
  // FindNext must report nothing and return to 100.
  EXPECT_FALSE(items.FindNext());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 100);
  items.First();
  // The mirror case: from 1 the cursor is moved ahead to 30, which is no answer for FindPrior.
  EXPECT_FALSE(items.FindPrior());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 1);
  items.Last();
  ASSERT_TRUE(items.FindPrior());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 50);
  items.First();
  ASSERT_TRUE(items.FindNext());
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 30);
  EXPECT_EQ(ActiveCursorFilters(items), 0);
}

// "Firms" in the Turkish locale: ID autoinc (primary), CITY and NAME varchar(20), NOTE memo;
// texts in the engine's Turkish code page.
void CreateFirmsTable(TDataDirectory& directory) {
  TDataCursor cursor(directory);
  cursor.SetTableName("Firms");
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.LocaleID = kTurkishLocaleId;
  s.Fields.push_back(TFieldDefinition::Make(2, "CITY", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(4, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Indexes[0].SetFieldNumber(0, 1);
  // The table is created exclusively, and the flag is dropped before Open so that the open is a
  // shared one.
  cursor.Exclusive = true;
  cursor.CreateTable(s);
  cursor.Exclusive = false;
  cursor.Open();
  // The autoinc numbers the rows 1 to 4 in this order, and the tests expect those IDs. Rows 1 and
  // 4 share their CITY, so a search on CITY and NAME has to go past the first match on CITY.
  const char* rows[][2] = {{"I\xDEIK", "KALEM"},          // IŞIK
                           {"\xDDZM\xDDR", "DEFTER"},     // İZMİR
                           {"ANKARA", "KALEM"},
                           {"I\xDEIK", "S\xDDLG\xDD"}};   // IŞIK, SİLGİ
  for (const auto& row : rows) {
    TRecordBytes record = NewRecord(cursor);
    SetText(cursor, record, "CITY", row[0]);
    SetText(cursor, record, "NAME", row[1]);
    cursor.AppendRecord(record);
  }
}

TEST_F(CursorDataSetFiltersTest, LocateAndLookupGoThroughTheCursor) {
  CreateFirmsTable(Directory());
  TestCursorDataSet firms(database, "Firms");
  firms.Open();
  const auto id = [&] { return firms.FieldByName("ID").AsInteger(); };
  struct Case {
    const char* fields;
    TVariant values;
    TLocateOptions options;
    int id;  // 0: not found
  };
  const Case cases[] = {
      {"CITY;NAME", TVariant::Array({"I\xDEIK", "S\xDDLG\xDD"}), 0, 4},
      {"CITY;NAME", TVariant::Array({"\xFD\xFEik", "s\xFDlg\xFD"}), loCaseInsensitive, 0},  // ı is not i
      {"CITY;NAME", TVariant::Array({"\xFD\xFE\xFDk", "silgi"}), loCaseInsensitive, 4},    // ışık, silgi
      {"CITY", TVariant("izmir"), loCaseInsensitive, 2},
      {"CITY", TVariant("izmir"), 0, 0},
      {"CITY", TVariant("ANK"), 0, 0},
      {"CITY", TVariant("ANK"), loPartialKey, 3},
      {"CITY;NAME", TVariant::Array({"I\xDEIK", "sil"}), loPartialKey | loCaseInsensitive, 4},
      {"CITY", TVariant("ISTANBUL"), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " case " + std::to_string(&c - cases));
    // Starting on row 4 shows that a search covers the rows before the current one, and gives a
    // failed search a known record to stay on.
    firms.Last();
    int scrolls = 0;
    firms.AfterScroll = [&](TDataSet&) { ++scrolls; };
    EXPECT_EQ(firms.Locate(c.fields, c.values, c.options), c.id != 0);
    EXPECT_EQ(id(), c.id != 0 ? c.id : 4);
    // Where row 4 is the answer the id was 4 beforehand, so the scroll is what shows that the
    // record was located.
    EXPECT_EQ(scrolls, c.id != 0 ? 1 : 0);
    // The hook refers to a counter that ends with this pass, so it is taken off before Last moves
    // the dataset again.
    firms.AfterScroll = nullptr;
  }

  std::string many = "ID";
  // Adds 128 names to the first, 129 in all. Repeats count too, since the list names the same
  // field throughout.
  for (int i = 1; i < 129; ++i) many += ";ID";
  EXPECT_NE(MessageOf([&] { firms.Locate(many, TVariant(1), 0); }).find("Too many fields for locate"),
            std::string::npos);
  EXPECT_NE(MessageOf([&] { firms.Locate("NOTE", TVariant("x"), 0); }).find("Blob field 'NOTE' not allowed in locate or lookup"),
            std::string::npos);
  EXPECT_NE(MessageOf([&] { firms.Locate("NOPE", TVariant("x"), 0); }).find("Field 'NOPE' not found"),
            std::string::npos);

  // Lookup answers without moving the visible record.
  firms.First();
  EXPECT_TRUE(firms.Lookup("CITY", TVariant("ISTANBUL"), "NAME").IsNull());
  EXPECT_EQ(id(), 1);
  EXPECT_EQ(firms.Lookup("CITY", TVariant("ANKARA"), "NAME").AsString(), "KALEM");
  const TVariant both = firms.Lookup("CITY;NAME", TVariant::Array({"I\xDEIK", "S\xDDLG\xDD"}), "ID;CITY");
  // One result field gives a plain value; several give an array in the order they were listed,
  // here ID and then CITY.
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsInteger(), 4);
  EXPECT_EQ(id(), 1);
  // The last lookup matched row 4. Going on to row 2 shows that the cursor's own position was put
  // back, not just the record on display.
  firms.Next();
  EXPECT_EQ(id(), 2);
}

TEST_F(CursorDataSetFiltersTest, LocateSeesOnlyWhatTheFiltersLetThrough) {
  TestCursorDataSet items(database, "Items");
  items.Open();
  items.SetFilter("CODE > 50");
  items.SetFiltered(true);
  EXPECT_FALSE(items.Locate("CODE", TVariant(10), 0));
  EXPECT_TRUE(items.Locate("CODE", TVariant(60), 0));
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 60);
  // "item 10" exists, but its code is not above 50, so Lookup is bound by the filter just as
  // Locate is.
  EXPECT_TRUE(items.Lookup("NAME", TVariant("item 10"), "CODE").IsNull());
}

}  // namespace
}  // namespace tavrix
