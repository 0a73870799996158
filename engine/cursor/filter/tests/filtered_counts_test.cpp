// Filtered counts against a plain scan: a filter that one index range answers is counted from
// the index pages' entry counts and builds its visible set only when the cursor reads; the
// count, and the records then walked, must be what the filter shows record by record. Ranges
// over small index pages (many page boundaries), deleted records, and records changed in an
// open transaction by this session and by another one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/lib/error_codes.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/cursor/tests/navigation_helpers.h"
#include "engine/cursor/visible_record_walk.h"
#include "test_support/child_process.h"
#include "test_support/test_failures.h"

namespace tavrix {
namespace {

struct TRow {
  int32_t N = 0;
  int32_t V = 0;
};

struct TCountCase {
  std::string Text;
  std::function<bool(const TRow&)> Passes;
};

struct FilteredCounts : CursorDatabaseFixture {
  static constexpr int32_t kRows = 3000;

  TDataCursor& Rows(const std::string& table = "T") {
    Create(table, NumbersTable());
    TDataCursor& cursor = Open(table);
    for (int32_t n = 1; n <= kRows; ++n) Append(cursor, n, n % 10);
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    return cursor;
  }

  static void Append(TDataCursor& cursor, int32_t n, int32_t v, bool reposition = false) {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "N", n);
    SetInt(cursor, record, "V", v);
    cursor.AppendRecord(record, reposition);
  }

  // N and V of every record the cursor shows, in natural order.
  static std::vector<TRow> Walk(TDataCursor& cursor) {
    std::vector<TRow> rows;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
      rows.push_back({GetInt(cursor, record, "N"), GetInt(cursor, record, "V")});
    });
    return rows;
  }

  static size_t WalkCount(TDataCursor& cursor) {
    size_t rows = 0;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t>) { ++rows; });
    return rows;
  }

  static std::vector<TCountCase> Cases() {
    std::vector<TCountCase> cases;
    const auto between = [&](int32_t low, int32_t high) {
      cases.push_back({"N >= " + std::to_string(low) + " AND N <= " + std::to_string(high),
                       [=](const TRow& r) { return r.N >= low && r.N <= high; }});
    };
    // Ranges starting and ending all over the leaves, one key wide to the whole table.
    for (int32_t low = -5; low <= kRows + 150; low += 97)
      for (const int32_t width : {0, 1, 63, 64, 65, 500}) between(low, low + width);
    between(900, 100);
    between(INT32_MIN + 1, INT32_MAX);
    cases.push_back({"N BETWEEN 64 AND 1024", [](const TRow& r) { return r.N >= 64 && r.N <= 1024; }});
    cases.push_back({"N = 257", [](const TRow& r) { return r.N == 257; }});
    cases.push_back({"N >= 2990", [](const TRow& r) { return r.N >= 2990; }});
    cases.push_back({"N <= 77", [](const TRow& r) { return r.N <= 77; }});
    cases.push_back({"V = 4", [](const TRow& r) { return r.V == 4; }});
    cases.push_back({"V >= 2 AND V <= 3", [](const TRow& r) { return r.V >= 2 && r.V <= 3; }});
    // Exclusive bounds (a whole number's become the next key), two indexes, no index.
    cases.push_back({"N > 100 AND N < 900", [](const TRow& r) { return r.N > 100 && r.N < 900; }});
    cases.push_back({"V = 4 AND N <= 1500", [](const TRow& r) { return r.V == 4 && r.N <= 1500; }});
    cases.push_back({"N + V > 2000", [](const TRow& r) { return r.N + r.V > 2000; }});
    return cases;
  }

  // Each case's count against the scan; every seventh case also walks its records, and
  // another reads the current record before anything else (the position the filter gives).
  void ExpectCounts(TDataCursor& cursor, const std::string& state) {
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    const std::vector<TRow> all = Walk(cursor);
    int32_t number = 0;
    for (const TCountCase& c : Cases()) {
      std::vector<TRow> expected;
      for (const TRow& row : all)
        if (c.Passes(row)) expected.push_back(row);
      const std::string text = c.Text;
      TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
      cursor.ActivateFilter(filter);
      EXPECT_EQ(cursor.GetRecordCount(), expected.size()) << state << ": " << text;
      if (number % 7 == 0) {
        const std::vector<TRow> seen = Walk(cursor);
        ASSERT_EQ(seen.size(), expected.size()) << state << ": " << text;
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].N, expected[i].N) << state << ": " << text;
        EXPECT_EQ(cursor.GetRecordCount(), expected.size()) << state << ": " << text << " after the walk";
      } else if (number % 7 == 3 && !expected.empty() && !(cursor.AtBeginning() && cursor.AtEnd())) {
        // The cursor stood on a record (an empty filter before leaves it without one):
        // activating the filter moved it to one that passes.
        EXPECT_TRUE(c.Passes({GetInt(cursor, std::as_const(cursor).GetRecordBuffer(), "N"),
                              GetInt(cursor, std::as_const(cursor).GetRecordBuffer(), "V")}))
            << state << ": " << text;
      }
      cursor.DropFilter(filter);
      ++number;
    }
  }

  // A Turkish table of three texts: NAME on a case-sensitive index, CITY on a case-insensitive
  // one, TITLE on a descending one; every ninth or eleventh value NULL, the rest from `words`
  // (with `suffix`, a number 0..12 after each value).
  TDataCursor& TextRows(const std::string& table, const std::vector<std::string>& words, int32_t null_every,
                        bool suffix, uint32_t index_page_size = 4096) {
    TTableStructure s;
    s.LocaleID = 1055;
    s.IndexPageSize = index_page_size;
    s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
    s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 12));
    s.Fields.push_back(TFieldDefinition::Make(3, "CITY", FLD_STRING, 0, 12));
    s.Fields.push_back(TFieldDefinition::Make(4, "TITLE", FLD_STRING, 0, 12));
    s.Indexes[0].SetFieldNumber(0, 1);
    s.Indexes[1] = SecondaryIndex("ByName", {2});
    s.Indexes[2] = SecondaryIndex("ByCity", {3});
    s.Indexes[2].SetCaseInsensitive(true);
    s.Indexes[3] = SecondaryIndex("ByTitle", {4});
    s.Indexes[3].SetFieldDescending(0, true);
    s.SecondaryCount = 3;
    Create(table, s);
    TDataCursor& cursor = Open(table);
    for (int32_t i = 0; i < kRows; ++i) {
      TRecordBytes record = NewRecord(cursor);
      for (const auto& [field, step] : {std::pair{"NAME", 1}, std::pair{"CITY", 5}, std::pair{"TITLE", 3}}) {
        if ((i + step) % null_every == 0)
          SetNull(cursor, record, field);
        else
          SetText(cursor, record, field,
                  words[size_t(i * step + i / 7) % words.size()] + (suffix ? std::to_string(i % 13) : ""));
      }
      cursor.AppendRecord(record, false);
    }
    return cursor;
  }

  // Each filter's count right after activation and its walk, with the filter optimised and
  // tested record by record, in every case mode and each of the partial-compare modes.
  static void ExpectRecordByRecordCounts(TDataCursor& cursor, const std::vector<std::string>& texts,
                                         const std::vector<bool>& no_partial_modes) {
    for (const std::string& text : texts) {
      for (const bool case_insensitive : {false, true}) {
        for (const bool no_partial : no_partial_modes) {
          const std::string what =
              text + (case_insensitive ? " (case-insensitive)" : "") + (no_partial ? " (whole)" : "");
          std::vector<size_t> counts;
          for (const bool optimised : {true, false}) {
            cursor.FilterOptimization = optimised;
            cursor.SelectIndex(kNaturalOrderIndex);
            cursor.Resync();
            TFilter* filter =
                cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, case_insensitive, no_partial);
            cursor.ActivateFilter(filter);
            counts.push_back(cursor.GetRecordCount());
            counts.push_back(WalkCount(cursor));
            cursor.DropFilter(filter);
          }
          EXPECT_EQ(counts[0], counts[2]) << what;
          EXPECT_EQ(counts[1], counts[3]) << what;
          EXPECT_EQ(counts[2], counts[3]) << what;
        }
      }
    }
    cursor.FilterOptimization = true;
  }

  // Adds the filter over the natural order and activates it.
  static TFilter* ActivateText(TDataCursor& cursor, const std::string& text) {
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
    cursor.ActivateFilter(filter);
    return filter;
  }

  // Runs `change` in a child process on its own cursor over the table (natural order); the
  // child's exit code, 1 on a failure.
  int InOtherProcess(const std::string& table, const std::function<void(TDataCursor&)>& change) {
    return testing::RunInChild([&] {
      const testing::TFailuresFromHere failures;
      TDataEngine child_engine;
      child_engine.Activate(TEngineActivation{});
      TDataSession* child_session = child_engine.CreateSession();
      TDataCursor child(*child_session->OpenDirectory("", folder.Path() + "/", false));
      child.SetTableName(table);
      child.Open();
      child.SelectIndex(kNaturalOrderIndex);
      child.RecalcRangeAndFilters();
      change(child);
      return failures.Any() ? 1 : 0;
    });
  }

  // On the record with N = n (primary index), read into `found`.
  static bool FindN(TDataCursor& cursor, int32_t n, TRecordBytes& found) {
    TRecordBytes search = NewRecord(cursor);
    SetInt(cursor, search, "N", n);
    cursor.SelectIndex(0);
    cursor.RecalcRangeAndFilters();
    found.assign(cursor.GetRecordSize(), 0);
    return cursor.FindKey(false, search.data(), 1, false, 0, found);
  }

  static void Remove(TDataCursor& cursor, int32_t n) {
    TRecordBytes found;
    ASSERT_TRUE(FindN(cursor, n, found)) << n;
    cursor.DeleteRecord(found);
  }

  static void SetV(TDataCursor& cursor, int32_t n, int32_t v) {
    TRecordBytes found;
    ASSERT_TRUE(FindN(cursor, n, found)) << n;
    TRecordBytes record(cursor.GetRecordSize());
    ASSERT_EQ(BeginEdit(cursor, record), 0);
    SetInt(cursor, record, "V", v);
    cursor.ModifyRecord(record);
  }
};

TEST_F(FilteredCounts, EqualAPlainScanThroughDeletesAndOpenTransactions) {
  TDataCursor& cursor = Rows();
  ExpectCounts(cursor, "fresh");

  for (int32_t n = 13; n <= kRows; n += 13) Remove(cursor, n);
  for (int32_t n = 700; n <= 780; ++n)
    if (n % 13 != 0) Remove(cursor, n);
  ExpectCounts(cursor, "deleted");

  // This session's open transaction: appends, edits and deletes it sees itself.
  directory->StartTransaction(false, {"T"});
  for (int32_t n = kRows + 1; n <= kRows + 150; ++n) Append(cursor, n, 4);
  for (int32_t n = 5; n <= 2000; n += 31)
    if (n % 13 != 0 && (n < 700 || n > 780)) SetV(cursor, n, 4);
  for (int32_t n = 1001; n <= 1100; ++n)
    if (n % 13 != 0) Remove(cursor, n);
  ExpectCounts(cursor, "own transaction");
  directory->Rollback();
  ExpectCounts(cursor, "rolled back");

  // Another session's open transaction: nothing of it is seen until it commits.
  TDataDirectory* other_directory = engine.CreateSession()->OpenDirectory("", folder.Path() + "/", false);
  TDataCursor& other = NewCursor("T", other_directory);
  other.Open();
  other_directory->StartTransaction(false, {"T"});
  for (int32_t n = 1; n <= 600; n += 3)
    if (n % 13 != 0) SetV(other, n, 4);
  for (int32_t n = kRows + 1; n <= kRows + 40; ++n) Append(other, n, 4);
  ExpectCounts(cursor, "another session's open transaction");
  other_directory->Commit(false, true);
  ExpectCounts(cursor, "another session's transaction committed");
}

// Records this cursor appends, changes and deletes, and a bookmark taken, while its count
// still stands on the index:
// what the cursor shows is what it shows with the bitmap built at once (a condition on a second
// index keeps the same records from being counted from one range).
TEST_F(FilteredCounts, OwnChangesRightAfterActivationAsWithTheBitmap) {
  const auto observe = [&](const std::string& table, const std::string& text) {
    TDataCursor& cursor = Rows(table);
    std::vector<int64_t> seen;
    const auto activate = [&] {
      TFilter* filter = ActivateText(cursor, text);
      seen.push_back(cursor.GetRecordCount());
      return filter;
    };
    TFilter* filter = activate();
    Append(cursor, 5001, 3);
    Append(cursor, 5002, 9);
    seen.push_back(cursor.GetRecordCount());
    cursor.DropFilter(filter);

    TRecordBytes found;
    EXPECT_TRUE(FindN(cursor, 121, found));
    filter = activate();
    TRecordBytes current(std::as_const(cursor).GetRecordBuffer().begin(),
                         std::as_const(cursor).GetRecordBuffer().end());
    seen.push_back(GetInt(cursor, current, "N"));
    cursor.DeleteRecord(current);
    seen.push_back(cursor.GetRecordCount());
    seen.push_back(int64_t(Walk(cursor).size()));
    seen.push_back(cursor.GetRecordCount());
    cursor.DropFilter(filter);

    // A bookmark, and an edit begun without a read, right after the activation.
    EXPECT_TRUE(FindN(cursor, 131, found));
    filter = activate();
    const std::vector<uint8_t> bookmark = cursor.GetBookmark();
    seen.push_back(int64_t(bookmark[0]) | int64_t(bookmark[1]) << 8);
    TRecordBytes record(cursor.GetRecordSize());
    EXPECT_EQ(BeginEdit(cursor, record), 0);
    seen.push_back(GetInt(cursor, record, "N"));
    SetInt(cursor, record, "V", 9);
    cursor.ModifyRecord(record);
    seen.push_back(cursor.GetRecordCount());
    seen.push_back(int64_t(Walk(cursor).size()));
    cursor.DropFilter(filter);
    return seen;
  };
  const std::vector<int64_t> at_once = observe("A", "V >= 3 AND V <= 4 AND N >= -5");
  EXPECT_EQ(at_once[0], 600);
  EXPECT_EQ(observe("B", "V >= 3 AND V <= 4"), at_once);
}

// A filter that shows nothing leaves the cursor without a record; once it is dropped the cursor
// stands before the first record again, in natural and in index order, counted from the index
// or from the bitmap: the next record is the first, the prior one is none.
TEST_F(FilteredCounts, DroppingAnEmptyFilterLeavesTheCursorBeforeTheFirstRecord) {
  TDataCursor& cursor = Rows();
  for (const uint8_t index : {kNaturalOrderIndex, uint8_t(0)}) {
    for (const std::string text : {"N = -1", "N + V = -1"}) {
      for (const bool next : {true, false}) {
        const std::string what = std::to_string(index) + " " + text + (next ? " next" : " prior");
        cursor.SelectIndex(index);
        cursor.RecalcRangeAndFilters();
        cursor.SetToBegin();
        TRecordBytes out(cursor.GetRecordSize());
        ASSERT_EQ(cursor.GetNextRecord(out), 0);
        ASSERT_EQ(cursor.GetNextRecord(out), 0);
        TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
        cursor.ActivateFilter(filter);
        EXPECT_EQ(cursor.GetRecordCount(), 0u) << what;
        EXPECT_TRUE(cursor.AtBeginning() && cursor.AtEnd()) << what;
        cursor.DropFilter(filter);
        EXPECT_EQ(cursor.GetRecordCount(), uint32_t(kRows)) << what;
        EXPECT_TRUE(cursor.AtBeginning()) << what;
        EXPECT_FALSE(cursor.AtEnd()) << what;
        if (next) {
          EXPECT_EQ(cursor.GetNextRecord(out), 0) << what;
          EXPECT_EQ(GetInt(cursor, out, "N"), 1) << what;
        } else {
          EXPECT_EQ(cursor.GetPriorRecord(out), TAVRIX_BOF) << what;
        }
      }
    }
  }
}

// Texts under the Turkish locale: a case-sensitive, a case-insensitive and a descending index,
// NULLs and empty texts, filters made case-insensitive or without partial compares. Each count
// right after activation (from the index when one range answers) and each walk equal those of
// the same filter tested record by record; runs of one key cross the index leaves.
TEST_F(FilteredCounts, TextKeysEqualARecordByRecordFilter) {
  // Windows-1254: Ý İ, ý ı, Þ Ş, þ ş, Ç ç (C7, E7).
  const std::vector<std::string> words = {"", "izmir", "\xDDzmir", "IZMIR", "\xFDs\xFDk", "Is\xFDk", "I\xFEIK",
                                          "\xDE" "eker", "\xFE" "eker", "\xC7i\xE7" "ek", "\xE7i\xE7" "ek", "abc", "ABC", "z"};
  TDataCursor& cursor = TextRows("X", words, 9, false);
  const std::vector<std::string> texts = {
      "NAME = 'izmir'", "NAME = ''", "NAME >= ''", "NAME <= ''", "NAME = NULL", "NAME >= 'I' AND NAME <= '\xDDzmir'",
      "NAME BETWEEN 'abc' AND 'z'", "NAME BETWEEN '' AND 'ABC'", "CITY = 'izmir'", "CITY = '\xDDZM\xDDR'",
      "CITY = 'IZMIR'", "CITY >= 'I' AND CITY <= 'Iz'", "UPPER(CITY) = UPPER('izmir')", "UPPER(CITY) = 'I\xDEIK'",
      "TITLE = '\xFE" "eker'", "TITLE >= '\xC7' AND TITLE <= 'I'", "TITLE <= ''", "TITLE = ''", "TITLE >= NULL",
      "CITY = ''", "CITY = NULL"};
  ExpectRecordByRecordCounts(cursor, texts, {false, true});
}

// Text prefixes under the Turkish locale, counted along the name index's leaves without a bitmap
// (each key tested as the evaluator tests it): dotted and dotless I in both cases, the other
// Turkish letters, an empty prefix, a prefix past every key, exclusive bounds, and a prefix
// combined with another condition. Each count right after activation and each walk equal the
// same filter tested record by record, on a case-sensitive, a case-insensitive and a
// descending index; keys differing only in case lie between the ones a prefix takes, also for
// prefixes of 8 bytes and longer ("Çekmekçil" takes "Çekmekçili" and neither "ÇEKMEKÇili" nor
// "ÇekmekçiLİ").
TEST_F(FilteredCounts, TurkishPrefixesEqualARecordByRecordFilter) {
  // Windows-1254: \xDD İ, \xFD ı, \xDE Ş, \xFE ş, \xD0 Ğ, \xF0 ğ, \xDC Ü, \xFC ü, \xD6 Ö, \xF6 ö,
  // \xC7 Ç, \xE7 ç.
  const std::vector<std::string> words = {
      "",          "izmir",     "\xDDzmir",  "IZMIR",     "\xFDs\xFDk", "Is\xFDk",    "I\xDEIK",   "\xDE" "eker",
      "\xFE" "eker",  "\xDE\xDEker", "\xDE" "eKer",  "\xD0\xFCne\xFE", "\xF0\xFCne\xFE", "\xDCmit",   "\xFCmit",
      "\xDCM\xDDT", "\xD6mer",   "\xF6mer",   "\xD6MER",    "\xC7i\xE7" "ek", "\xE7i\xE7" "ek", "\xC7\xDD\xC7" "EK", "abc",
      "ABC",       "z",         "\xC7" "ekmek\xE7ili", "\xC7" "EKMEK\xC7ili", "\xC7" "ekmek\xE7iL\xDD"};
  TDataCursor& cursor = TextRows("P", words, 11, true);
  std::vector<std::string> texts;
  for (const std::string field : {"NAME", "CITY", "TITLE"}) {
    for (const std::string prefix : {"i", "\xDD", "I", "\xFD", "\xDE" "e", "\xFE", "\xDE\xDE", "\xD0\xFC", "\xF0",
                                     "\xDC", "\xFCmit", "\xD6m", "\xF6", "\xC7i", "\xE7", "", "zz", "\xFF",
                                     // 8, 9 and 11 bytes: one word's first bytes, or more than it holds
                                     "\xC7" "ekmek\xE7i", "\xC7" "ekmek\xE7il", "\xC7" "ekmek\xE7ili1"})
      texts.push_back(field + " LIKE '" + prefix + "%'");
    texts.push_back(field + " > 'izmir' AND " + field + " < '\xDE" "eker'");
    texts.push_back(field + " LIKE '\xDE" "e%' AND " + field + " <= '\xDE" "eker5'");
    texts.push_back(field + " LIKE '\xDC%' AND ID > 1000");
  }
  ExpectRecordByRecordCounts(cursor, texts, {false});
}

// Prefixes counted along a name index that optimize wrote in key order (each leaf the next page
// of the file, so a walk reads the leaves after a miss with it), with an index cache smaller
// than a range. Another process then changes the records of the prefix after the one counted
// last, whose leaves that walk read along: each count, before and after, equals the same filter
// tested record by record.
TEST_F(FilteredCounts, PrefixesAlongARebuiltIndexEqualARecordByRecordFilterAfterAnotherProcessChangesLeaves) {
  engine.MaxTableIndexBufferSize = 8 << 10;
  // Windows-1254: \xDD İ, \xFD ı, \xDE Ş, \xFE ş, \xD0 Ğ, \xF0 ğ, \xDC Ü, \xFC ü, \xD6 Ö, \xC7 Ç.
  const std::vector<std::string> words = {"\xC7i\xE7" "ek", "\xD0\xFCne\xFE", "Is\xFDk", "\xFDs\xFDk", "\xDDnci",
                                          "izmir", "\xD6mer", "\xDE" "eker", "\xDE" "EKER", "\xFE" "eker",
                                          "\xDCmit", "\xFCmit", "zeytin"};
  TDataCursor& cursor = TextRows("R", words, 11, true, 1024);
  cursor.Close();
  cursor.Exclusive = true;
  cursor.OptimizeTable("", true);
  cursor.Exclusive = false;
  cursor.Open();
  TIndexFile& index = cursor.Table()->IndexFile();
  std::vector<std::string> texts;
  for (const std::string prefix : {"\xC7", "\xD0\xFC", "I", "\xFD", "\xDD", "i", "\xD6m", "\xDE" "e", "\xDE" "E",
                                   "\xFE", "\xDC", "\xFCmit", "zz", "\xFF"})
    texts.push_back("NAME LIKE '" + prefix + "%'");
  ExpectRecordByRecordCounts(cursor, texts, {false});

  // "Ş" + "e" after "Ö" + "m": the first walk reads the second one's first leaves along.
  const auto count = [&](const std::string& text, bool optimised) {
    cursor.FilterOptimization = optimised;
    TFilter* filter = ActivateText(cursor, text);
    const uint32_t counted = cursor.GetRecordCount();
    cursor.DropFilter(filter);
    cursor.FilterOptimization = true;
    return counted;
  };
  const std::string before = "NAME LIKE '\xD6m%'", after = "NAME LIKE '\xDE" "e%'";
  const uint32_t was = count(after, false);
  count(before, true);
  bool read_along = false;
  for (int32_t page = 1; page <= index.GetLastSlot(); ++page) read_along = read_along || !index.ReadAheadImage(page).empty();
  ASSERT_TRUE(read_along);
  EXPECT_EQ(InOtherProcess("R",
                           [&](TDataCursor& child) {
                             // Every other "Şeker" becomes "ŞEKER": the same letters, another case.
                             TRecordBytes out(child.GetRecordSize());
                             child.SetToBegin();
                             for (int32_t i = 0; child.GetNextRecord(out) == 0;) {
                               if (GetText(child, out, "NAME").rfind("\xDE" "eker", 0) != 0 || i++ % 2 != 0) continue;
                               ASSERT_EQ(BeginEdit(child, out), 0);
                               SetText(child, out, "NAME", "\xDE" "EKER" + GetText(child, out, "NAME").substr(5));
                               child.ModifyRecord(out);
                             }
                           }),
            0);
  const uint32_t now = count(after, true);
  EXPECT_LT(now, was);
  EXPECT_EQ(now, count(after, false));
  ExpectRecordByRecordCounts(cursor, texts, {false});
}

// A prefix counted along the leaves, then changed under it before the cursor reads: this
// cursor's appends and deletes, another process's commit, a second filter activated and
// deactivated, every record deleted (empty leaves). What the cursor shows is what the same
// steps show with the filter tested record by record.
TEST_F(FilteredCounts, PrefixCountedAlongTheLeavesThenChangedAsRecordByRecord) {
  const std::vector<std::string> words = {"\xDE" "eker", "\xFE" "eker", "\xDE" "EKER", "abc", "izmir", "z"};
  const auto observe = [&](const std::string& table, bool optimised) {
    TDataCursor& cursor = TextRows(table, words, 11, true);
    cursor.FilterOptimization = optimised;
    const std::string text = "NAME LIKE '\xDE" "e%'";
    std::vector<int64_t> seen;
    const auto activate = [&] {
      TFilter* filter = ActivateText(cursor, text);
      seen.push_back(cursor.GetRecordCount());
      return filter;
    };
    const auto append = [&](TDataCursor& into, const std::string& name) {
      TRecordBytes record = NewRecord(into);
      SetText(into, record, "NAME", name);
      into.AppendRecord(record, false);
    };
    const auto walked = [&] {
      seen.push_back(int64_t(WalkCount(cursor)));
      seen.push_back(cursor.GetRecordCount());
    };
    TFilter* filter = activate();
    append(cursor, "\xDE" "ekerX");
    append(cursor, "\xDE" "EKERX");
    seen.push_back(cursor.GetRecordCount());
    walked();
    cursor.DropFilter(filter);

    filter = activate();
    TRecordBytes current(std::as_const(cursor).GetRecordBuffer().begin(),
                         std::as_const(cursor).GetRecordBuffer().end());
    seen.push_back(GetInt(cursor, current, "ID"));
    cursor.DeleteRecord(current);
    seen.push_back(cursor.GetRecordCount());
    walked();
    cursor.DropFilter(filter);

    filter = activate();
    EXPECT_EQ(InOtherProcess(table,
                             [&](TDataCursor& child) {
                               for (int32_t i = 0; i < 7; ++i) append(child, "\xDE" "ek" + std::to_string(i));
                               append(child, "\xDE" "a");
                               child.SetToBegin();
                               TRecordBytes out(child.GetRecordSize());
                               for (int32_t i = 0; i < 40; ++i) {
                                 ASSERT_EQ(child.GetNextRecord(out), 0);
                                 child.DeleteRecord(out);
                               }
                             }),
              0);
    // Read first after the commit: the table as the other process left it, which a filter
    // built at once does not show whole (records appended past its bitmap).
    const size_t after_commit = WalkCount(cursor);
    const uint32_t counted_after_commit = cursor.GetRecordCount();
    cursor.DropFilter(filter);
    cursor.FilterOptimization = false;
    TFilter* tested = activate();
    seen.pop_back();
    const size_t fresh = WalkCount(cursor);
    cursor.DropFilter(tested);
    cursor.FilterOptimization = optimised;
    seen.push_back(int64_t(fresh));
    if (optimised) {
      EXPECT_EQ(after_commit, fresh);
      EXPECT_EQ(counted_after_commit, fresh);
    }

    filter = activate();
    const std::string second_text = "ID > 1000";
    TFilter* second = cursor.AddFilter(nullptr, &second_text, nullptr, false, nullptr, false, false, false, false);
    cursor.ActivateFilter(second);
    walked();
    cursor.DeactivateFilter(second);
    walked();
    cursor.DropFilter(second);
    cursor.DropFilter(filter);

    TRecordBytes out(cursor.GetRecordSize());
    for (;;) {
      cursor.SetToBegin();
      if (cursor.GetNextRecord(out) != 0) break;
      cursor.DeleteRecord(out);
    }
    filter = activate();
    walked();
    cursor.DropFilter(filter);
    return seen;
  };
  const std::vector<int64_t> at_once = observe("A", false);
  EXPECT_EQ(observe("B", true), at_once);
  EXPECT_EQ(at_once.back(), 0);
}

// Another process appends, changes and deletes records after a filter was counted from the
// index and before the cursor reads: the records walked, and the count after the walk, are those
// of the table as the other process left it (with and without strict change detection).
TEST_F(FilteredCounts, AnotherProcessesChangesBeforeTheFirstRead) {
  TDataCursor& cursor = Rows();
  const std::string text = "N >= 100 AND N <= 2500";
  int32_t next = kRows;
  for (const bool strict : {false, true}) {
    session->SetStrictChangeDetection(strict);
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
    cursor.ActivateFilter(filter);
    EXPECT_EQ(cursor.GetRecordCount(), strict ? 2391u : 2401u);
    const int32_t first = next + 1;
    ASSERT_EQ(InOtherProcess("T",
                             [&](TDataCursor& child) {
                               // Twenty records of the range deleted, ten of them appended
                               // again, twenty appended outside the range.
                               const int32_t deleted = strict ? 1200 : 200;
                               for (int32_t n = deleted; n < deleted + 20; ++n) Remove(child, n);
                               for (int32_t n = deleted; n < deleted + 10; ++n) Append(child, n, 1);
                               for (int32_t n = first; n < first + 20; ++n) Append(child, n, 1);
                             }),
              0);
    next += 20;
    const std::vector<TRow> seen = Walk(cursor);
    EXPECT_EQ(cursor.GetRecordCount(), seen.size()) << strict;
    cursor.DropFilter(filter);
    size_t expected = 0;
    for (const TRow& row : Walk(cursor)) expected += row.N >= 100 && row.N <= 2500 ? 1 : 0;
    EXPECT_EQ(seen.size(), expected) << strict;
    EXPECT_EQ(expected, strict ? 2381u : 2391u) << strict;
  }
}

// The moves a caller makes under a read lock of its own, right after an index-counted
// activation, stand on the filter's records: the first, the last, a record number, a slot.
TEST_F(FilteredCounts, MovesUnderACallersReadLockRightAfterActivation) {
  TDataCursor& cursor = Rows();
  const std::string text = "N >= 100 AND N <= 2500";
  const std::vector<std::pair<std::string, std::function<void()>>> moves = {
      {"first", [&] { cursor.PositionFirst(); }},
      {"last", [&] { cursor.PositionLast(); }},
      {"record number", [&] { cursor.MoveToRecNo(1); }},
      {"slot", [&] { cursor.GotoSlot(5); }},
      {"read", [] {}},
  };
  for (const auto& [name, move] : moves) {
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    cursor.SetToBegin();
    TRecordBytes out(cursor.GetRecordSize());
    ASSERT_EQ(cursor.GetNextRecord(out), 0);
    TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
    cursor.ActivateFilter(filter);
    cursor.ReadLockTable();
    move();
    cursor.ReadCurrentRecord(kReadNoDirection);
    cursor.SkipInvisible(0);
    const int32_t n = GetInt(cursor, std::as_const(cursor).GetRecordBuffer(), "N");
    cursor.ReadUnlockTable();
    EXPECT_EQ(n, name == "last" ? 2500 : 100) << name;
    EXPECT_EQ(cursor.GetRecordCount(), 2401u) << name;
    EXPECT_EQ(Walk(cursor).size(), 2401u) << name;
    cursor.DropFilter(filter);
  }
}

// Activated inside this session's transaction, read after it ends: counted from the index or
// from the bitmap, the cursor shows the same records, and its count is theirs.
TEST_F(FilteredCounts, ActivatedInATransactionReadAfterItEnds) {
  const auto observe = [&](const std::string& table, const std::string& text, bool commit) {
    TDataCursor& cursor = Rows(table);
    std::vector<size_t> seen;
    directory->StartTransaction(false, {table});
    for (int32_t n = kRows + 1; n <= kRows + 50; ++n) Append(cursor, n, 3);
    Remove(cursor, 1500);
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
    cursor.ActivateFilter(filter);
    seen.push_back(cursor.GetRecordCount());
    if (commit)
      directory->Commit(false, true);
    else
      directory->Rollback();
    seen.push_back(Walk(cursor).size());
    seen.push_back(cursor.GetRecordCount());
    cursor.DropFilter(filter);
    return seen;
  };
  for (const bool commit : {true, false}) {
    const std::vector<size_t> at_once = observe(commit ? "A" : "B", "V >= 3 AND V <= 4 AND N >= -5", commit);
    EXPECT_EQ(at_once, (std::vector<size_t>{650, commit ? 650u : 600u, commit ? 650u : 600u})) << commit;
    EXPECT_EQ(observe(commit ? "C" : "D", "V >= 3 AND V <= 4", commit), at_once) << commit;
  }
}

// Records appended after a filter was activated, counted from the index or tested record by
// record. This cursor's own appends are shown as the filter answers for them. Another
// process's committed appends and deletes are shown once the cursor looks for changes: at
// once with strict change detection, else after a refresh. Count and walk from the first
// record against a plain scan.
TEST_F(FilteredCounts, RecordsAppendedAfterActivationAreShownAsTheFilterAnswers) {
  for (const bool optimised : {false, true}) {
    const std::string table = optimised ? "O" : "R";
    const std::string mode = optimised ? " (optimised)" : " (record by record)";
    TDataCursor& cursor = Rows(table);
    cursor.FilterOptimization = optimised;
    TFilter* filter = ActivateText(cursor, "V = 4");
    ASSERT_EQ(cursor.GetRecordCount(), uint32_t(kRows / 10)) << mode;
    // The N of every record shown, from the first one on.
    const auto shown = [&] {
      std::vector<int32_t> ns;
      cursor.SetToBegin();
      TRecordBytes record(cursor.GetRecordSize());
      while (cursor.GetNextRecord(record) == 0) ns.push_back(GetInt(cursor, record, "N"));
      return ns;
    };
    Append(cursor, 5001, 4, true);
    Append(cursor, 5002, 7, true);
    EXPECT_EQ(cursor.GetRecordCount(), uint32_t(kRows / 10 + 1)) << mode;
    const std::vector<int32_t> own = shown();
    ASSERT_EQ(own.size(), size_t(kRows / 10 + 1)) << mode;
    EXPECT_EQ(own.back(), 5001) << mode;

    int32_t next = 6000;
    for (const bool strict : {false, true}) {
      const std::string what = mode + (strict ? " strict" : "");
      session->SetStrictChangeDetection(strict);
      // A freed slot taken again, matching and other records past the last slot, and
      // matching records deleted.
      const int32_t first = next;
      next += 10;
      EXPECT_EQ(InOtherProcess(table,
                               [&](TDataCursor& child) {
                                 Remove(child, strict ? 114 : 14);
                                 Append(child, first + 1, 4);
                                 Append(child, first + 2, 4);
                                 Append(child, first + 3, 8);
                                 Append(child, first + 4, 4);
                                 for (int32_t n = strict ? 120 : 20; n <= (strict ? 160 : 60); ++n) Remove(child, n);
                               }),
                0)
          << what;
      if (!strict) cursor.Refresh();
      const std::vector<int32_t> seen = shown();
      EXPECT_EQ(cursor.GetRecordCount(), seen.size()) << what;
      cursor.DropFilter(filter);
      std::vector<int32_t> expected;
      for (const TRow& row : Walk(cursor))
        if (row.V == 4) expected.push_back(row.N);
      EXPECT_EQ(expected.size(), size_t(kRows / 10 + 1 - (strict ? 4 : 2))) << what;
      EXPECT_EQ(seen, expected) << what;
      filter = ActivateText(cursor, "V = 4");
    }
    session->SetStrictChangeDetection(false);
    cursor.DropFilter(filter);
  }
}

}  // namespace
}  // namespace tavrix
