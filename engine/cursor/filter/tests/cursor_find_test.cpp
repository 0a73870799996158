// Finds and locates on thousands of random rows whose texts hold characters the collation
// expands (ß, æ, œ, ™, …, ¼) or ignores (soft hyphen, control bytes), against a brute-force
// search over a model of each index's order made from the collation routines alone.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/filter/tests/find_model_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/collation.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

#ifdef TAVRIX_SLOW_BUILD
// A query walks the sorted rows until the first match, so the cost of a test grows with rows times
// queries: up to 5 * 120 * 1200 = 720,000 model comparisons in FindKeyAgreesWithBruteForce here,
// against 10 million with the larger sizes.
constexpr int32_t kRows = 1200;
constexpr int32_t kQueries = 120;
#else
constexpr int32_t kRows = 5000;
constexpr int32_t kQueries = 400;
#endif

struct FindTest : CursorDatabaseFixture {
  // Fills the table and `rows` with the same records, so the model and the cursor answer over
  // equal data. `rows` is appended to, not cleared, and must come in empty. A fixed seed makes a
  // failing query repeatable.
  TDataCursor& Table(std::vector<TFindRow>& rows, int32_t count, uint32_t seed) {
    Create("people", FindTable());
    TDataCursor& cursor = Open("people");
    std::mt19937 random(seed);
    for (int32_t i = 0; i < count; ++i) {
      TFindRow row;
      row.Id = i + 1;
      row.Name = RandomText(random, 6);
      // Twelve values over thousands of rows give long runs of equal Num, so finds meet many
      // duplicates and must pick the first in key order.
      row.Num = int32_t(random() % 12);
      row.City = RandomText(random, 3);
      AppendFindRow(cursor, row);
      // Copied after the append, not before: the tests compare RecordID, which this loop does not
      // set itself.
      rows.push_back(row);
    }
    return cursor;
  }
};

// Puts the cursor at the beginning once per index. The queries that follow do not reset it, so
// each find starts from wherever the one before left the cursor.
void UseIndex(TDataCursor& cursor, uint8_t index) {
  cursor.SelectIndex(index);
  cursor.RecalcRangeAndFilters();
  cursor.SetToBegin();
}

// `key_field` is the position within the index key, not the table's field number: for index 1
// (Name, Num) position 0 is text and position 1 is not. A position past the key gives false, but
// `index` must be 0 to 4, as it is not checked.
bool IsTextField(uint8_t index, int32_t key_field) {
  static const std::vector<std::vector<bool>> kText = {{false}, {true, false}, {true}, {true, true}, {false, true}};
  return key_field < int32_t(kText[index].size()) && kText[index][size_t(key_field)];
}

TEST_F(FindTest, FindKeyAgreesWithBruteForce) {
  std::vector<TFindRow> rows;
  TDataCursor& cursor = Table(rows, kRows, 25);
  std::mt19937 random(7);
  for (uint8_t index = 0; index <= 4; ++index) {
    SCOPED_TRACE("index " + std::to_string(index));
    UseIndex(cursor, index);
    const TFindModel model(index);
    // Sorted once per index, which holds because finds change no records.
    const std::vector<TFindRow> sorted = model.Sorted(rows);
    const int32_t key_fields = model.FieldCount();
    for (int32_t q = 0; q < kQueries; ++q) {
      // Starting from a stored row makes hits common; the random replacements below then turn some
      // of them into misses and near misses.
      TFindRow search = rows[random() % rows.size()];
      if (random() % 3 == 0) search.Name = RandomText(random, 4);
      if (random() % 3 == 0) search.City = RandomText(random, 3);
      // Stored values stop at 11, so 12 and 13 are sure misses above every Num.
      if (random() % 4 == 0) search.Num = int32_t(random() % 14);
      // With 5000 rows this draws 0 to 5009, so 0 falls below every key and 5001 to 5009 above
      // every key.
      if (index == 0 && random() % 4 == 0) search.Id = int32_t(random() % uint32_t(kRows + 10));
      int32_t fields = int32_t(random() % uint32_t(key_fields + 1));
      int32_t partial = 0;
      // A prefix applies to the key field right after the `fields` whole ones, so that field must
      // exist and be text. On index 4 with one whole field and partial 2, Num must be equal and
      // Name must agree in its first two characters.
      if (fields < key_fields && IsTextField(index, fields) && random() % 2 == 0)
        partial = 1 + int32_t(random() % 4);
      const bool nearest = random() % 2 == 0;
      // A whole key of a unique index, or every field of a non-unique one.
      const int32_t compared = (fields == 0 && partial == 0) ? key_fields : fields;
      SCOPED_TRACE("query " + std::to_string(q) + " fields " + std::to_string(fields) + " partial " +
                   std::to_string(partial) + (nearest ? " nearest" : " exact"));

      const TFindRow* expected = nullptr;
      // Scanning in key order and stopping at the first match settles which of several duplicates
      // is expected.
      for (const TFindRow& row : sorted)
        if (model.Matches(row, search, compared, partial)) {
          expected = &row;
          break;
        }
      const std::vector<uint8_t> record = FindRecordOf(cursor, search);
      std::vector<uint8_t> out(cursor.GetRecordSize(), 0);
      const uint32_t before = cursor.GetRecordNumber();
      // Passes the raw `fields`, not `compared`, so that the cursor itself has to give a count of
      // 0 its meaning.
      const bool found = cursor.FindKey(false, record.data(), fields, nearest, uint16_t(partial), out);
      // Holds for nearest searches too: landing on a neighbour still returns false, and only a
      // real match returns true.
      ASSERT_EQ(found, expected != nullptr);
      if (expected) {
        ASSERT_EQ(FindRowOf(cursor, out).RecordID, expected->RecordID);
        // A hit must clear both end states, whichever one an earlier query left set.
        ASSERT_FALSE(cursor.AtBeginning() || cursor.AtEnd());
      } else if (!nearest) {
        ASSERT_EQ(cursor.GetRecordNumber(), before) << "a miss leaves the cursor where it was";
      } else if (partial == 0 || !model.Descending(compared)) {
        // Reached only for nearest misses. With a prefix on a descending key field the landing
        // place is not compared, only the return value above. No place in the model means that the
        // search lies past every key.
        const auto place = model.NearestPlace(sorted, search, compared, partial);
        if (place) {
          ASSERT_EQ(FindRowOf(cursor, out).RecordID, place->RecordID);
        } else {
          ASSERT_EQ(FindRowOf(cursor, out).RecordID, sorted.back().RecordID);
          ASSERT_TRUE(cursor.AtEnd());
        }
      }
    }
  }
}

// Models a Locate that no index serves. Fields are compared in the caller's order and `partial`
// applies to the last one only: {2, 4} with partial 1 needs the whole Name and the first character
// of City.
bool ScanMatches(const TFindRow& row, const TFindRow& search, const std::vector<uint16_t>& fields, int32_t partial,
                 bool case_insensitive) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const uint16_t f = fields[i];
    if (f == 1 && row.Id != search.Id) return false;
    if (f == 3 && row.Num != search.Num) return false;
    if (f == 2 || f == 4) {
      const auto& x = f == 2 ? row.Name : row.City;
      const auto& y = f == 2 ? search.Name : search.City;
      // NULL equals only NULL, even under a prefix compare; a NULL against a text, the empty one
      // included, is a mismatch.
      if (!x || !y) {
        if (x || y) return false;
        continue;
      }
      const size_t n = i + 1 == fields.size() ? size_t(partial) : 0;
      if (CompareLocaleStrings(kTurkishLocaleId, *x, *y, case_insensitive, n) != 0) return false;
    }
  }
  return true;
}

TEST_F(FindTest, LocateAgreesWithBruteForce) {
  std::vector<TFindRow> rows;
  TDataCursor& cursor = Table(rows, kRows, 26);
  struct TLocateCase {
    std::vector<uint16_t> Fields;
    bool CaseInsensitive;
    int32_t Partial;
    int Index;  // the index Locate must choose; -1: a scan
  };
  // Field order matters: {2, 3} is the key of index 1, {3, 2} that of index 4. Field 4 without
  // regard to case has to scan, as does a list that no index key begins with.
  const TLocateCase cases[] = {
      {{2}, false, 0, 1},      {{2}, false, 2, 1},  {{2}, true, 0, 2},     {{2}, true, 3, 2},
      {{2, 3}, false, 0, 1},   {{3, 2}, false, 2, 4}, {{3}, false, 0, 4},  {{4}, false, 0, 3},
      {{4}, false, 1, 3},      {{4}, true, 1, -1},  {{2, 4}, false, 1, -1}, {{2, 4}, true, 2, -1},
      {{3, 4}, false, 0, -1},
  };
  std::mt19937 random(11);
  // A scan answers with the first match in the current index's order, so two different current
  // indexes check that the order is respected.
  for (const uint8_t current : {uint8_t(0), uint8_t(3)}) {
    UseIndex(cursor, current);
    const TFindModel current_model(current);
    const std::vector<TFindRow> current_order = current_model.Sorted(rows);
    for (const TLocateCase& c : cases) {
      uint8_t used = 0;
      const bool by_index = cursor.FindIndexForFields(c.Fields, used, false, c.CaseInsensitive);
      // `used` counts only when the call returns true; 0 is itself a valid index, hence the -1 for
      // a scan.
      ASSERT_EQ(by_index ? int(used) : -1, c.Index);
      const TFindModel model(by_index ? used : current);
      const std::vector<TFindRow> order = by_index ? model.Sorted(rows) : current_order;
      for (int32_t q = 0; q < kQueries / 4; ++q) {
        TFindRow search = rows[random() % rows.size()];
        if (random() % 3 == 0) search.Name = RandomText(random, 3);
        if (random() % 3 == 0) search.City = RandomText(random, 2);
        SCOPED_TRACE("current " + std::to_string(current) + " fields " + std::to_string(c.Fields.size()) +
                     " first " + std::to_string(c.Fields[0]) + " ci " + std::to_string(c.CaseInsensitive) +
                     " partial " + std::to_string(c.Partial) + " query " + std::to_string(q));
        const TFindRow* expected = nullptr;
        for (const TFindRow& row : order) {
          // Matches wants the number of whole fields before the prefix, so a partial last field is
          // taken off: {3, 2} with partial 2 gives 1, {2} with partial 2 gives 0. ScanMatches
          // works this out from the list.
          const bool match = by_index ? model.Matches(row, search, int32_t(c.Fields.size()) - (c.Partial > 0 ? 1 : 0),
                                                      c.Partial)
                                      : ScanMatches(row, search, c.Fields, c.Partial, c.CaseInsensitive);
          if (match) {
            expected = &row;
            break;
          }
        }
        const std::vector<uint8_t> record = FindRecordOf(cursor, search);
        std::vector<uint8_t> out(cursor.GetRecordSize(), 0);
        const uint32_t before = cursor.GetRecordNumber();
        const bool found = cursor.Locate(c.Fields, out, uint16_t(c.Partial), c.CaseInsensitive, record);
        ASSERT_EQ(found, expected != nullptr);
        // Locate may search through another index, but the caller's index must be current again
        // afterwards, on a hit and on a miss.
        ASSERT_EQ(cursor.GetCurrentIndex(), current);
        if (expected) {
          ASSERT_EQ(FindRowOf(cursor, out).RecordID, expected->RecordID);
          ASSERT_EQ(FindRowOf(cursor, cursor.GetRecordBuffer()).RecordID, expected->RecordID);
        } else {
          ASSERT_EQ(cursor.GetRecordNumber(), before);
        }
      }
    }
  }
}

// The keys "SA", "ß", "ST" sort in that order; "S" begins the first and the last byte-wise,
// not the one in between. Finds still answer the first match in key order.
TEST_F(FindTest, PrefixMatchesSpreadOverTheKeyOrder) {
  Create("people", FindTable());
  TDataCursor& cursor = Open("people");
  std::vector<TFindRow> rows;
  // Literals such as "\x9C" "a" are split because a hex escape takes in every hex digit that
  // follows; unsplit, the "a" would become part of the number.
  const char* names[] = {"\xDF", "ST", "SA", "s\xAD", "\x01SB", "Sz", "\xE6", "AE", "ae", "sT", "\x9C" "a", "OE"};
  for (int32_t i = 0; i < int32_t(std::size(names)); ++i) {
    TFindRow row;
    row.Id = i + 1;
    row.Name = names[i];
    AppendFindRow(cursor, row);
    rows.push_back(row);
  }
  UseIndex(cursor, 1);
  const TFindModel model(1);
  const std::vector<TFindRow> sorted = model.Sorted(rows);
  struct TPrefixCase {
    const char* Search;
    int32_t Partial;
    const char* Expected;  // nullptr: none
  };
  // Key order: æ ae AE OE œa s<soft hyphen> SA <control>SB ß sT ST Sz.
  const TPrefixCase cases[] = {
      {"S", 1, "SA"},        {"ST", 2, "ST"},     {"Sz", 2, "Sz"},   {"s", 1, "s\xAD"},   {"ss", 2, nullptr},
      {"\xDF", 1, "\xDF"}, {"A", 1, "AE"},      {"a", 1, "ae"},    {"\xE6", 1, "\xE6"}, {"\x01S", 2, "\x01SB"},
      {"\x9C", 1, "\x9C" "a"}, {"O", 1, "OE"}, {"sT", 2, "sT"},
  };
  for (const TPrefixCase& c : cases) {
    SCOPED_TRACE(std::string("search ") + c.Search);
    TFindRow search;
    search.Name = c.Search;
    const TFindRow* first = nullptr;
    for (const TFindRow& row : sorted)
      if (model.Matches(row, search, 0, c.Partial)) {
        first = &row;
        break;
      }
    // Checks the model against answers written by hand, so an error shared by model and cursor
    // still shows. "S" passes over s<soft hyphen>, which differs in case, and stops at SA; "ss"
    // must not match ß.
    ASSERT_EQ(first != nullptr, c.Expected != nullptr);
    if (first) {
      EXPECT_EQ(*first->Name, c.Expected);
    }

    for (const bool nearest : {false, true}) {
      const std::vector<uint8_t> record = FindRecordOf(cursor, search);
      std::vector<uint8_t> out(cursor.GetRecordSize(), 0);
      const bool found = cursor.FindKey(false, record.data(), 0, nearest, uint16_t(c.Partial), out);
      ASSERT_EQ(found, first != nullptr);
      if (first) {
        EXPECT_EQ(*FindRowOf(cursor, out).Name, *first->Name);
      }
    }
  }
}

TEST_F(FindTest, EdgeCases) {
  Create("people", FindTable());
  TDataCursor& cursor = Open("people");
  for (int32_t i = 1; i <= 6; ++i) {
    TFindRow row;
    row.Id = i * 10;
    // Ids 10, 30 and 50 are "Ali", and 20, 40 and 60 the other name, so each name has three
    // records told apart by Num.
    row.Name = i % 2 ? "Ali" : "Ay\xFE" "e";
    row.Num = i;
    AppendFindRow(cursor, row);
  }
  std::vector<uint8_t> out(cursor.GetRecordSize(), 0);
  UseIndex(cursor, 0);
  TFindRow search;
  search.Id = 1000;
  // Above every key: the last record, after the end.
  EXPECT_FALSE(cursor.FindKey(false, FindRecordOf(cursor, search).data(), 0, true, 0, out));
  EXPECT_EQ(FindRowOf(cursor, out).Id, 60);
  EXPECT_TRUE(cursor.AtEnd());
  search.Id = 25;
  EXPECT_FALSE(cursor.FindKey(false, FindRecordOf(cursor, search).data(), 0, true, 0, out));
  // Nearest means the next key in index order, not the smallest distance: 20 and 30 are equally
  // far from 25.
  EXPECT_EQ(FindRowOf(cursor, out).Id, 30);
  EXPECT_FALSE(cursor.AtEnd());
  // A non-unique index with field count 0: the first record with those values.
  UseIndex(cursor, 2);
  search.Name = "ay\xFE" "e";
  EXPECT_TRUE(cursor.FindKey(false, FindRecordOf(cursor, search).data(), 0, false, 0, out));
  EXPECT_EQ(FindRowOf(cursor, out).Id, 20);
  // The key given instead of a record.
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  // Built while index 2 is current, the index it is then searched on.
  cursor.BuildKey(FindRecordOf(cursor, search), key.data());
  EXPECT_TRUE(cursor.FindKey(true, key.data(), 0, false, 0, out));
  EXPECT_EQ(FindRowOf(cursor, out).Id, 20);
  EXPECT_FALSE(cursor.FindKey(true, nullptr, 0, false, 0, out));
  // Exact records and the nearest by field count.
  UseIndex(cursor, 1);
  std::vector<uint8_t> exact(cursor.GetRecordSize(), 0);
  // `out` still holds record 20 from the find by key and serves as the record to look for.
  EXPECT_TRUE(cursor.FindExactRecord(out, exact));
  EXPECT_EQ(FindRowOf(cursor, exact).Id, 20);
  search.Name = "Ay\xFE" "e";
  search.Num = 3;
  // One field compares Name alone, so Num 3, which no record of that name has, does not matter.
  EXPECT_TRUE(cursor.FindNearest(FindRecordOf(cursor, search), 1));
  EXPECT_EQ(*FindRowOf(cursor, cursor.GetRecordBuffer()).Name, "Ay\xFE" "e");
  // Past every key: on the last record, which is not above the search key.
  search.Name = "Zeki";
  EXPECT_TRUE(cursor.FindNearest(FindRecordOf(cursor, search), 1));
  EXPECT_EQ(FindRowOf(cursor, cursor.GetRecordBuffer()).Id, 60);
  search.Name = "AAA";
  // Here the result tells whether the record landed on is not above the search key, unlike
  // FindKey's. "AAA" lies below every name, so the cursor stands on the first record and the
  // answer is false.
  EXPECT_FALSE(cursor.FindNearest(FindRecordOf(cursor, search), 1));
  EXPECT_EQ(FindRowOf(cursor, cursor.GetRecordBuffer()).Id, 10);
  // Locate's index choice: the leading fields in their order, case-insensitivity for texts.
  uint8_t used = 0;
  EXPECT_FALSE(cursor.FindIndexForFields(std::vector<uint16_t>{3, 1}, used, false, false));
  EXPECT_TRUE(cursor.FindIndexForFields(std::vector<uint16_t>{3}, used, false, false));
  EXPECT_EQ(used, 4);
  EXPECT_TRUE(cursor.FindIndexForFields(std::vector<uint16_t>{2}, used, false, true));
  EXPECT_EQ(used, 2);
  // The same request with the third argument false gets index 3 in the Locate cases; with it true,
  // no index may be chosen.
  EXPECT_FALSE(cursor.FindIndexForFields(std::vector<uint16_t>{4}, used, true, false)) << "descending checked";
}

}  // namespace
}  // namespace tavrix
