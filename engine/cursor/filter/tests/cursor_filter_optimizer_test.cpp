// The filter optimiser: grades and the reordering of AND chains, ranges of comparisons under
// the Turkish locale on ascending and descending indexes (every filter must find exactly what
// it finds with optimisation off, which tests each record), keys stepped in index order,
// counts between keys, and records left unread when indexes answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/index/key_ranges.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

const std::vector<std::string> kWords = {"Şeker", "şeker", "çiçek", "Çiçek", "Ilık", "ılık", "İnci", "inci",
                                         "Öğretmen", "öğle", "Gül", "gül", "güneş", "Ayşe", "Çağrı", "Ümit",
                                         "Işık", "ışık", "abc", "ABC", "Zeytin", "Ağaç", "ağaç", "Kuş"};
const std::vector<std::string> kCities = {"İstanbul", "İzmir", "Ankara", "Muğla", "Çorum", "Iğdır", "izmir"};

std::string Cp(const std::string& utf8);

struct FilterOptimizer : CursorDatabaseFixture {
  static constexpr int32_t kRows = 400;

  // ID (primary), A (no index), B ("ByB"), C (descending "ByC"), NAME ("ByName"), TITLE
  // (descending "ByTitle"), CITY (only a case-insensitive index); Turkish locale.
  TDataCursor& Rows() {
    TTableStructure s;
    s.LocaleID = 1055;
    s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
    s.Fields.push_back(TFieldDefinition::Make(2, "A", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(3, "B", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(4, "C", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(5, "NAME", FLD_STRING, 0, 20));
    s.Fields.push_back(TFieldDefinition::Make(6, "TITLE", FLD_STRING, 0, 20));
    s.Fields.push_back(TFieldDefinition::Make(7, "CITY", FLD_STRING, 0, 12));
    s.Indexes[0].SetFieldNumber(0, 1);
    s.Indexes[1] = SecondaryIndex("ByB", {3});
    s.Indexes[2] = SecondaryIndex("ByC", {4});
    s.Indexes[2].SetFieldDescending(0, true);
    s.Indexes[3] = SecondaryIndex("ByName", {5});
    s.Indexes[4] = SecondaryIndex("ByTitle", {6});
    s.Indexes[4].SetFieldDescending(0, true);
    s.Indexes[5] = SecondaryIndex("ByCity", {7});
    s.Indexes[5].SetCaseInsensitive(true);
    s.SecondaryCount = 5;
    Create("P", s);
    TDataCursor& cursor = Open("P");
    for (int32_t i = 1; i <= kRows; ++i) {
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "A", i % 13);
      if (i % 11 == 0)
        SetNull(cursor, record, "B");
      else
        SetInt(cursor, record, "B", i % 50);
      if (i % 9 == 0)
        SetNull(cursor, record, "C");
      else
        SetInt(cursor, record, "C", i % 37 - 18);
      if (i % 10 == 0)
        SetNull(cursor, record, "NAME");
      else
        SetText(cursor, record, "NAME", Cp(kWords[size_t(i) % kWords.size()]));
      if (i % 8 == 0)
        SetNull(cursor, record, "TITLE");
      else
        SetText(cursor, record, "TITLE", Cp(kWords[size_t(i * 7) % kWords.size()]));
      SetText(cursor, record, "CITY", Cp(kCities[size_t(i) % kCities.size()]));
      cursor.AppendRecord(record, false);
    }
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    return cursor;
  }

  static TFilter* Add(TDataCursor& cursor, const std::string& text, bool estimate = false) {
    const std::string engine_text = Cp(text);
    return cursor.AddFilter(nullptr, &engine_text, nullptr, false, nullptr, false, estimate, false, false);
  }

  // The IDs the filter lets through, after the visible count the bitmaps give (navigation
  // tests each record it meets again).
  static std::vector<int32_t> Ids(TDataCursor& cursor, TFilter* filter) {
    cursor.ActivateFilter(filter);
    std::vector<int32_t> ids{int32_t(cursor.GetRecordCount())};
    cursor.PrepareRead();
    for (cursor.PositionFirst();; cursor.MoveBy(1)) {
      cursor.ReadCurrentRecord(kReadForward);
      cursor.SkipInvisible(1);
      if (cursor.AtEnd()) break;
      ids.push_back(GetInt(cursor, std::as_const(cursor).GetRecordBuffer(), "ID"));
    }
    cursor.ReadUnlockTable();
    cursor.DropFilter(filter);
    return ids;
  }
};

std::string Cp(const std::string& utf8) {
  // The test texts hold only Turkish letters of Windows-1254.
  static const std::vector<std::pair<std::string, char>> kLetters = {
      {"Ş", char(0xDE)}, {"ş", char(0xFE)}, {"Ç", char(0xC7)}, {"ç", char(0xE7)}, {"İ", char(0xDD)},
      {"ı", char(0xFD)}, {"Ö", char(0xD6)}, {"ö", char(0xF6)}, {"Ğ", char(0xD0)}, {"ğ", char(0xF0)},
      {"Ü", char(0xDC)}, {"ü", char(0xFC)}};
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    bool matched = false;
    for (const auto& [letter, byte] : kLetters) {
      if (utf8.compare(i, letter.size(), letter) == 0) {
        out += byte;
        i += letter.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += utf8[i++];
  }
  return out;
}

// Grade -1: not checked.
struct TCase {
  const char* filter;
  int grade;
};

TEST_F(FilterOptimizer, IndexAnswersEqualRecordByRecordUnderTurkishLocale) {
  TDataCursor& cursor = Rows();
  const std::vector<TCase> cases = {
      {"B > 10", 2}, {"B < 10", 2}, {"B >= 49", 2}, {"B <= 0", 2}, {"B = 7", 2}, {"B <> 7", 2},
      {"C > 5", 2}, {"C < -10", 2}, {"C >= 17", 2}, {"C <= -18", 2}, {"C = 0", 2}, {"C <> 0", 2},
      {"A = 1", 0}, {"A = 1 AND B > 5", 1}, {"A = 1 OR B = 2", 0}, {"B = 1 OR C = 2", 2}, {"1 = 1", 2},
      {"NOT (B > 5)", 1}, {"B > NULL", 2}, {"B <> NULL", 2}, {"B >= NULL", 2}, {"C <= NULL", 2},
      {"B BETWEEN 10 AND NULL", 2}, {"B NOT BETWEEN NULL AND NULL", 2}, {"C BETWEEN -5 AND 5", 2},
      {"C NOT BETWEEN -5 AND 5", 2}, {"C IN (1, 2, NULL)", 2}, {"C NOT IN (1, 2)", 2},
      {"B > 2147483647", 2}, {"B < -2147483647", 2},
      {"NAME > 'Çiçek'", 2}, {"NAME < 'ılık'", 2}, {"NAME >= 'Işık'", 2}, {"NAME <= 'şeker'", 2},
      {"NAME > 'ABC'", 2}, {"NAME < 'abc'", 2}, {"NAME = 'Gül'", 2}, {"NAME <> 'Gül'", 2},
      {"NAME = 'Ç*'", 2}, {"NAME = 'i*'", 2}, {"NAME <> 'Şe*'", 1}, {"NAME LIKE 'İ%'", 2},
      {"NAME BETWEEN 'Ağaç' AND 'Öğle'", 2}, {"NAME NOT BETWEEN 'Ağaç' AND 'Öğle'", 2},
      {"NAME IN ('Gül', 'gül', NULL)", 2}, {"NAME NOT IN ('Gül')", 2}, {"NAME > NULL", 2},
      {"NAME < NULL", 2}, {"NAME >= NULL", 2}, {"NAME <= NULL", 2},
      {"TITLE > 'Gül'", 2}, {"TITLE < 'ışık'", 2}, {"TITLE >= 'Ümit'", 2}, {"TITLE <= 'çiçek'", 2},
      {"TITLE = 'Ü*'", 2}, {"TITLE BETWEEN 'ABC' AND 'Işık'", 2}, {"TITLE > NULL", 2}, {"TITLE <= NULL", 2},
      {"CITY = 'İzmir'", 0}, {"UPPER(CITY) = UPPER('izmir')", 2}, {"UPPER(CITY) > UPPER('çorum')", 2},
      {"(NAME > 'Gül') AND (C < 3) AND (A <> 4)", 1}, {"(TITLE = 'Ü*') OR (B BETWEEN 3 AND 9)", 2},
  };
  for (const TCase& c : cases) {
    for (const bool estimate : {false, true}) {
      cursor.FilterOptimization = true;
      TFilter* optimised = Add(cursor, c.filter, estimate);
      if (c.grade >= 0 && !estimate) {
        EXPECT_EQ(optimised->Grade(), c.grade) << c.filter;
      }
      const std::vector<int32_t> found = Ids(cursor, optimised);
      cursor.FilterOptimization = false;
      TFilter* plain = Add(cursor, c.filter, estimate);
      EXPECT_EQ(plain->Grade(), 0);
      EXPECT_EQ(found, Ids(cursor, plain)) << c.filter << (estimate ? " (estimated)" : "");
    }
  }
}

// Conditions on one index joined by AND are answered by one walk over the keys that meet
// them all: exclusive bounds of texts under the locale, prefixes, NULL keys, descending
// indexes, empty intersections; mixed with other indexes, unindexed terms, OR and NOT.
TEST_F(FilterOptimizer, AndsOnOneIndexEqualRecordByRecord) {
  TDataCursor& cursor = Rows();
  const std::vector<const char*> cases = {
      "B >= 10 AND B <= 20", "B > 10 AND B < 20", "B > 20 AND B < 10", "B >= 7 AND B <= 7",
      "B >= NULL AND B < 5", "B > 3 AND B < 40 AND B <> 7", "(B > 3 AND B < 40) AND B <> 7",
      "B > 3 AND B < 40 AND A = 2", "B > 3 AND C < 5", "C > -5 AND C <= 10", "C < 10 AND C > 10",
      "C BETWEEN -10 AND 10 AND C > -3", "B BETWEEN 5 AND 30 AND B BETWEEN 20 AND 40", "B IN (3, 4) AND B > 3",
      "NAME > 'Çiçek' AND NAME < 'şeker'", "NAME >= 'Gül' AND NAME <= 'gül'", "NAME > 'Gül' AND NAME < 'gül'",
      "NAME >= 'Gül' AND NAME > 'Gül'", "NAME < 'Gül' AND NAME <= 'Gül'", "NAME = 'Ç*' AND NAME > 'Çiçek'",
      "NAME = 'Şe*' AND NAME <= 'şeker'", "NAME LIKE 'Ş%' AND NAME LIKE 'Şe%'", "NAME LIKE 'İ%' AND NAME LIKE 'İn%'",
      "NAME LIKE 'g%' AND NAME <> 'gül'",
      "NAME >= NULL AND NAME < 'Gül'", "NAME > NULL AND NAME <= 'Işık'", "NAME < NULL AND NAME > 'A'",
      "TITLE > 'Gül' AND TITLE < 'Zeytin'", "TITLE = 'Ü*' AND TITLE >= 'Ümit'", "TITLE <= 'çiçek' AND TITLE > NULL",
      "UPPER(CITY) >= UPPER('iğdır') AND UPPER(CITY) < UPPER('muğla')",
      "(B > 3 AND B < 9) OR (C > 10 AND C < 12)", "NOT (B > 3 AND B < 9)", "NOT (NAME > 'Ağaç' AND NAME < 'Kuş')",
  };
  for (const char* text : cases) {
    for (const bool estimate : {false, true}) {
      cursor.FilterOptimization = true;
      TFilter* optimised = Add(cursor, text, estimate);
      const std::vector<int32_t> found = Ids(cursor, optimised);
      cursor.FilterOptimization = false;
      TFilter* plain = Add(cursor, text, estimate);
      EXPECT_EQ(found, Ids(cursor, plain)) << text << (estimate ? " (estimated)" : "");
    }
  }
  // Answered from the index alone.
  cursor.FilterOptimization = true;
  for (const char* text : {"NAME > 'Çiçek' AND NAME < 'şeker'", "B > 3 AND B < 40 AND B <> 7"}) {
    TFilter* filter = Add(cursor, text);
    cursor.ActivateFilter(filter);
    const uint64_t before = cursor.GetRecordsRead();
    cursor.BuildFilterBitmap(*filter);
    EXPECT_EQ(cursor.GetRecordsRead(), before) << text;
    cursor.DropFilter(filter);
  }
}

TEST_F(FilterOptimizer, AndChainsPutTheIndexedTermFirst) {
  TDataCursor& cursor = Rows();
  for (const bool estimate : {false, true}) {
    TFilter* filter = Add(cursor, "A = 1 AND B > 5", estimate);
    EXPECT_TRUE(filter->Restructured());
    const TExpToken* tree = filter->Tree();
    ASSERT_EQ(tree->Code, OP_AND);
    EXPECT_EQ(tree->Left->Left->ColumnName, "B");
    EXPECT_EQ(tree->Left->Grade, 2);
    EXPECT_EQ(tree->Right->Grade, 0);
    EXPECT_EQ(tree->Grade, 1);
    cursor.DropFilter(filter);
  }
  // A small range makes reading its records cheaper than the other side's large range.
  TFilter* filter = Add(cursor, "C > -100 AND B = 3", true);
  const TExpToken* tree = filter->Tree();
  EXPECT_EQ(tree->Left->Left->ColumnName, "B");
  EXPECT_EQ(tree->Left->Grade, 2);
  EXPECT_EQ(tree->Right->Grade, 0);
  EXPECT_EQ(tree->Right->CountEstimate, tree->Left->CountEstimate);
  EXPECT_EQ(filter->Grade(), 1);
  cursor.DropFilter(filter);
  // Estimates: all slots for a column-free condition, the range's records for an indexed one.
  filter = Add(cursor, "1 = 1", true);
  EXPECT_EQ(filter->Tree()->CountEstimate, kRows);
  EXPECT_EQ(filter->Tree()->SizeEstimate, int64_t(kRows) * cursor.GetRecordSize());
  cursor.DropFilter(filter);
  filter = Add(cursor, "B = 3", true);
  EXPECT_EQ(filter->Tree()->CountEstimate, 7);  // 8 records less one NULL
  cursor.DropFilter(filter);
}

TEST_F(FilterOptimizer, IndexedFiltersReadNoRecordsAndAndsReadOnlySurvivors) {
  TDataCursor& cursor = Rows();
  // Activation reads at most the record the cursor then stands on; the bitmap none.
  TFilter* filter = Add(cursor, "B = 7 OR C BETWEEN 1 AND 2");
  uint64_t before = cursor.GetRecordsRead();
  cursor.ActivateFilter(filter);
  EXPECT_LE(cursor.GetRecordsRead() - before, 1u);
  before = cursor.GetRecordsRead();
  cursor.BuildFilterBitmap(*filter);
  EXPECT_EQ(cursor.GetRecordsRead(), before);
  cursor.DropFilter(filter);

  // B = 7 holds for 8 records; only they are read to test A.
  filter = Add(cursor, "A = 3 AND B = 7");
  cursor.ActivateFilter(filter);
  before = cursor.GetRecordsRead();
  cursor.BuildFilterBitmap(*filter);
  EXPECT_EQ(cursor.GetRecordsRead() - before, 8u);
  cursor.DropFilter(filter);
}

// A MONEY column with an index: float literals, also folded ones, are answered from the
// index without reading a record; a DECIMAL expression compares the column as a currency
// count, so it also finds the values that round to it, record by record.
TEST_F(FilterOptimizer, MoneyColumnAgainstFloatLiteralsUsesItsIndex) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "M", FLD_FLOAT, SUB_MONEY));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = SecondaryIndex("ByM", {2});
  s.SecondaryCount = 1;
  Create("Money", s);
  TDataCursor& cursor = Open("Money");
  // IDs 1-3 hold 19.99 and two values that round to it; ID 4 NULL; then other amounts.
  const std::vector<double> amounts = {19.99, 19.99004, 19.98996, 0, 0.3, 0.30000000000000004, 19.98, 20, 5.5};
  for (size_t i = 0; i < 60; ++i) {
    TRecordBytes record = NewRecord(cursor);
    if (i == 3) {
      SetNull(cursor, record, "M");
    } else {
      uint8_t bytes[8];
      StoreLEDouble(bytes, amounts[i % amounts.size()] + (i < amounts.size() ? 0 : 100.0 * double(i / amounts.size())));
      cursor.SetFieldData(FieldNumberOf(cursor, "M"), record, false, false, bytes);
    }
    cursor.AppendRecord(record, false);
  }
  cursor.SelectIndex(kNaturalOrderIndex);
  cursor.Resync();
  const struct {
    const char* filter;
    bool indexed;
    std::vector<int32_t> ids;  // the count first, as Ids gives them
  } cases[] = {
      {"M = 19.99", true, {1, 1}},
      {"M = 1999 / 100", true, {1, 1}},
      {"M IN (19.99, 0.3)", true, {2, 1, 5}},
      {"M BETWEEN 19.98 AND 19.99", true, {3, 1, 3, 7}},
      {"M > 19.99 AND M < 20", true, {1, 2}},
      {"M = CAST(19.99 AS DECIMAL(10,2))", false, {3, 1, 2, 3}},
      {"M = CAST(0.3 AS DECIMAL(10,4))", false, {2, 5, 6}},
      {"M = CAST(NULL AS DECIMAL(10,2))", true, {1, 4}},
  };
  for (const auto& c : cases) {
    cursor.FilterOptimization = true;
    TFilter* filter = Add(cursor, c.filter);
    EXPECT_EQ(filter->Grade(), c.indexed ? 2 : 0) << c.filter;
    cursor.ActivateFilter(filter);
    const uint64_t before = cursor.GetRecordsRead();
    cursor.BuildFilterBitmap(*filter);
    if (c.indexed) {
      EXPECT_EQ(cursor.GetRecordsRead(), before) << c.filter;
    }
    cursor.DropFilter(filter);
    EXPECT_EQ(Ids(cursor, Add(cursor, c.filter)), c.ids) << c.filter;
    cursor.FilterOptimization = false;
    EXPECT_EQ(Ids(cursor, Add(cursor, c.filter)), c.ids) << c.filter << " (optimisation off)";
  }
}

TEST_F(FilterOptimizer, KeysSteppedAndCountedInIndexOrder) {
  TDataCursor& cursor = Rows();
  TExpToken ten;
  ten.Kind = EXP_CONSTANT;
  ten.Type = FLD_INTEGER;
  ten.SetInt32Value(10);
  uint8_t eleven[4];
  EncodeIntegerKey(11, eleven);
  for (const char* field : {"B", "C"}) {
    ASSERT_TRUE(cursor.SelectIndexForField(uint16_t(FieldNumberOf(cursor, field)), false, false));
    const bool descending = cursor.CurrentIndex().KeyField(0).Descending;
    const TKeyRange range = cursor.ComparisonRange(OP_GREATER, *cursor.GetTableFieldDef(FieldNumberOf(cursor, field)),
                                                   false, &ten, 0);
    // Ascending: from the successor of 10 to the highest key; descending: from the lowest
    // key to the key just below 10 in index order. No NULL key either way.
    const std::vector<uint8_t>& stepped = descending ? range.High : range.Low;
    EXPECT_EQ(stepped[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(stepped.begin() + 1, stepped.begin() + 5), std::vector<uint8_t>(eleven, eleven + 4))
        << field;
    EXPECT_EQ((descending ? range.Low : range.High)[0], 1);
    TKeyRange all;
    LowestKey(cursor.CurrentIndex(), cursor.GetSortOrder(), all.Low.data());
    HighestKey(cursor.CurrentIndex(), cursor.GetSortOrder(), all.High.data());
    EXPECT_EQ(cursor.CountKeysBetween(all), uint32_t(kRows));
    EXPECT_EQ(cursor.CountKeysBetween(all.High.data(), all.Low.data()), 0u);
  }
  // B > 47 holds for B = 48 and 49 (8 each, less the NULLs of multiples of 11).
  cursor.SelectIndexForField(uint16_t(FieldNumberOf(cursor, "B")), false, false);
  TExpToken big;
  big.Kind = EXP_CONSTANT;
  big.Type = FLD_INTEGER;
  big.SetInt32Value(1000);
  const TFieldDefinition& b = *cursor.GetTableFieldDef(FieldNumberOf(cursor, "B"));
  EXPECT_EQ(cursor.CountKeysBetween(cursor.ComparisonRange(OP_GREATER, b, false, &big, 0)), 0u);

  // A carry through a byte at its highest value.
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  key[0] = 1;
  key[4] = 0xFF;
  int32_t position = 4;
  ASSERT_TRUE(NextKeyInOrder(cursor.CurrentIndex(), cursor.GetSortOrder(), key.data(), position, 5));
  EXPECT_EQ(position, 3);
  EXPECT_EQ(key[3], 1);
  EXPECT_EQ(key[4], 0);
  // No key of a value lies above the highest value.
  std::fill(key.begin() + 1, key.begin() + 5, 0xFF);
  EXPECT_FALSE(StepKeyAbove(cursor.CurrentIndex(), cursor.GetSortOrder(), key.data(), 4, FLD_INTEGER));
}

// Counts from the entry counts of the node pages equal a count of the live records' keys, and
// filtered counts equal record-by-record tests, on a tree of several levels after deletes
// (whole leaves among them), with many equal keys, ranges at both ends of the index, empty
// ranges and prefixes of Turkish letters in either case.
TEST_F(FilterOptimizer, KeyCountsEqualACountedWalkAfterDeletes) {
  TTableStructure s;
  s.LocaleID = 1055;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "B", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 20));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = SecondaryIndex("ByB", {2});
  s.Indexes[2] = SecondaryIndex("ByName", {3});
  s.SecondaryCount = 2;
  Create("W", s);
  TDataCursor& cursor = Open("W");
  constexpr int32_t kCount = 3000;
  for (int32_t i = 1; i <= kCount; ++i) {
    TRecordBytes record = NewRecord(cursor);
    if (i % 17 == 0)
      SetNull(cursor, record, "B");
    else
      SetInt(cursor, record, "B", i % 50);
    if (i % 23 == 0)
      SetNull(cursor, record, "NAME");
    else
      SetText(cursor, record, "NAME", Cp(kWords[size_t(i * 7) % kWords.size()] + (i % 3 ? "" : " " + kWords[size_t(i) % 5])));
    cursor.AppendRecord(record, false);
  }
  // Every third record, and a run of records whose B lies at the top of the index.
  for (uint32_t id = 1; id <= uint32_t(kCount); ++id) {
    if (id % 3 != 0 && !(id > 1000 && id <= 2000 && id % 50 >= 45)) continue;
    ASSERT_TRUE(GoToRecordID(cursor, id));
    TRecordBytes record(cursor.GetRecordSize());
    ASSERT_EQ(BeginEdit(cursor, record), 0);
    cursor.DeleteRecord(record);
  }
  ASSERT_TRUE(AllIndexesVerify(cursor));
  cursor.SelectIndex(kNaturalOrderIndex);
  cursor.Resync();
  std::vector<TRecordBytes> live;
  cursor.PrepareRead();
  for (cursor.PositionFirst();; cursor.MoveBy(1)) {
    cursor.ReadCurrentRecord(kReadForward);
    if (cursor.AtEnd()) break;
    live.emplace_back(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
  }
  cursor.ReadUnlockTable();
  ASSERT_EQ(live.size(), cursor.GetTableRecordCount());

  struct TRangeCase {
    const char* field;
    uint8_t op;
    const char* text;  // a text value, or nullptr for `number`
    int32_t number;
    int32_t prefix;
  };
  const std::vector<TRangeCase> cases = {
      {"B", OP_GREATER_EQUAL, nullptr, 0, 0},  {"B", OP_LESS_EQUAL, nullptr, 49, 0},
      {"B", OP_GREATER, nullptr, 49, 0},       {"B", OP_LESS, nullptr, 0, 0},
      {"B", OP_EQUAL, nullptr, 46, 0},         {"B", OP_GREATER, nullptr, 44, 0},
      {"B", OP_EQUAL, nullptr, 1000, 0},       {"B", OP_LESS, nullptr, 25, 0},
      {"NAME", OP_EQUAL, "Şe", 0, 2},          {"NAME", OP_EQUAL, "şe", 0, 2},
      {"NAME", OP_EQUAL, "Işı", 0, 3},         {"NAME", OP_EQUAL, "İ", 0, 1},
      {"NAME", OP_EQUAL, "ı", 0, 1},           {"NAME", OP_EQUAL, "Öğ", 0, 2},
      {"NAME", OP_EQUAL, "Ağaç Ş", 0, 6},      {"NAME", OP_EQUAL, "Q", 0, 1},
      {"NAME", OP_GREATER_EQUAL, "Zeytin", 0, 0}, {"NAME", OP_LESS, "ABC", 0, 0},
      {"NAME", OP_GREATER, "ışık", 0, 0},      {"NAME", OP_EQUAL, "Gül", 0, 0},
  };
  for (const TRangeCase& c : cases) {
    const std::string name = std::string(c.field) + " " + std::to_string(c.op) + " " +
                             (c.text ? c.text : std::to_string(c.number)) + " /" + std::to_string(c.prefix);
    const int32_t number = FieldNumberOf(cursor, c.field);
    ASSERT_TRUE(cursor.SelectIndexForField(uint16_t(number), false, false)) << name;
    TExpToken value;
    value.Kind = EXP_CONSTANT;
    if (c.text) {
      value.SetStringValue(Cp(c.text));
    } else {
      value.Type = FLD_INTEGER;
      value.SetInt32Value(c.number);
    }
    const TKeyRange range = cursor.ComparisonRange(c.op, *cursor.GetTableFieldDef(number), false, &value, c.prefix);
    const int32_t length = cursor.GetKeySize();
    uint32_t expected = 0;
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    for (const TRecordBytes& record : live) {
      cursor.BuildKey(record, key.data());
      if (cursor.CompareKeys(key.data(), range.Low.data(), length) >= 0 &&
          cursor.CompareKeys(key.data(), range.High.data(), length) <= 0)
        ++expected;
    }
    EXPECT_EQ(cursor.CountKeysBetween(range), expected) << name;
  }
  TKeyRange all;
  LowestKey(cursor.CurrentIndex(), cursor.GetSortOrder(), all.Low.data());
  HighestKey(cursor.CurrentIndex(), cursor.GetSortOrder(), all.High.data());
  EXPECT_EQ(cursor.CountKeysBetween(all), uint32_t(live.size()));
  cursor.SelectIndex(kNaturalOrderIndex);
  cursor.Resync();
  EXPECT_EQ(cursor.GetRecordCount(), uint32_t(live.size()));

  for (const char* text : {"NAME LIKE 'Şe%'", "NAME LIKE 'şe%'", "NAME LIKE 'Işı%'", "NAME LIKE 'İ%'",
                           "NAME LIKE 'Ağaç Ş%'", "NAME LIKE 'Q%'", "NAME = 'ı*'", "B >= 45 AND B <= 49",
                           "B > 49", "NAME LIKE 'Ç%' AND B < 10"}) {
    cursor.FilterOptimization = true;
    TFilter* optimised = Add(cursor, text);
    const std::vector<int32_t> found = Ids(cursor, optimised);
    cursor.FilterOptimization = false;
    TFilter* plain = Add(cursor, text);
    EXPECT_EQ(found, Ids(cursor, plain)) << text;
    EXPECT_EQ(cursor.GetRecordCount(), uint32_t(live.size())) << text;
  }
}

TEST(KeyRanges, CollationNeighboursUnderTheTurkishLocale) {
  const TSortOrder order = BuildLocaleSortOrder(1055);
  // In the Turkish alphabet Ç comes between C and D, and dotless I before İ.
  const auto at = [&](char c) { return CollationIndexOf(order, uint8_t(c)); };
  EXPECT_LT(at('C'), at(char(0xC7)));
  EXPECT_LT(at(char(0xC7)), at('D'));
  EXPECT_LT(at('I'), at(char(0xDD)));
  for (const char c : {'C', 'c', char(0xC7), 'G', char(0xF0), 'I', char(0xFD), 's', char(0xDE)}) {
    const uint8_t next = NextCollationChar(1055, order, uint8_t(c));
    const uint8_t prior = PriorCollationChar(1055, order, uint8_t(c));
    EXPECT_LT(CompareLocaleCharEntries(1055, uint8_t(c), next), 0) << c;
    EXPECT_GT(CompareLocaleCharEntries(1055, uint8_t(c), prior), 0) << c;
    // What lies between compares equal to c (the step passes over it).
    for (int32_t i = at(c) + 1; i < at(char(next)); ++i)
      EXPECT_EQ(CompareLocaleCharEntries(1055, uint8_t(c), order[size_t(i)]), 0) << c;
  }
  EXPECT_TRUE(IsHighestCollationChar(1055, order, order[255]));
  EXPECT_TRUE(IsLowestCollationChar(1055, order, order[0]));
  EXPECT_EQ(CollationIndexOf(order, order[100]), 100);
}

}  // namespace
}  // namespace tavrix
