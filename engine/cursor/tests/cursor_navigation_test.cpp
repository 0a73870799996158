// Navigation over real tables: first, last, moves by counts past both ends, record numbers
// by ordinal descent, ranges, natural order over freed slots, resynchronising after another
// cursor's change, and the read-ahead runs the caches are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/cursor/tests/navigation_helpers.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

struct TNavCase {
  const char* Name;
  int32_t Rows;                 // N = 10, 20, ... 10 x Rows
  std::vector<int32_t> Freed;   // values whose rows are freed afterwards
  bool Natural;
  int32_t RangeLow, RangeHigh;  // 0, 0: no range
  const char* Steps;            // B E N P M<k> R<k>, space separated
  int32_t Value;                // N of the current record, -1: cleared buffer
  bool Bof, Eof;
  uint32_t RecNo, Count;
  int LastRecNoResult;          // -1: no R step
};

const TNavCase kCases[] = {
    {"empty table", 0, {}, false, 0, 0, "B", -1, true, true, 0, 0, -1},
    {"empty table in natural order", 0, {}, true, 0, 0, "B E", -1, true, true, 0, 0, -1},
    {"one record: begin stands on it", 1, {}, false, 0, 0, "B", 10, true, false, 1, 1, -1},
    {"one record: next past the end", 1, {}, false, 0, 0, "B N N", 10, false, true, 1, 1, -1},
    {"back from the first keeps it", 5, {}, false, 0, 0, "B N M-1", 10, true, false, 1, 5, -1},
    {"then forward clears the flag", 5, {}, false, 0, 0, "B N M-1 M1", 20, false, false, 2, 5, -1},
    {"move by 10 with 4 left", 5, {}, false, 0, 0, "B N M10", 50, false, true, 5, 5, -1},
    {"move back past the beginning", 5, {}, false, 0, 0, "E M-100", 10, true, false, 1, 5, -1},
    {"end then prior", 5, {}, false, 0, 0, "E P P", 40, false, false, 4, 5, -1},
    {"record number 3", 5, {}, false, 0, 0, "R3", 30, false, false, 3, 5, 1},
    {"record number above the count", 5, {}, false, 0, 0, "R6", 50, false, true, 5, 5, 0},
    {"record number 0", 5, {}, false, 0, 0, "R0", 10, true, false, 1, 5, 0},
    {"natural order has no record numbers", 5, {}, true, 0, 0, "R3", 30, false, false, 0, 5, 0},
    {"natural order past the count", 5, {}, true, 0, 0, "R9", 50, false, true, 0, 5, 0},
    {"natural order skips freed slots", 5, {20, 30}, true, 0, 0, "B N N", 40, false, false, 0, 3, -1},
    {"natural order backward over freed slots", 5, {20, 30, 50}, true, 0, 0, "E P P", 10, false, false, 0, 2, -1},
    {"natural order move by counts live slots", 6, {20, 40}, true, 0, 0, "B N M2", 50, false, false, 0, 4, -1},
    {"index order after freeing", 5, {30}, false, 0, 0, "R3", 40, false, false, 3, 4, 1},
    {"index order freed everything", 3, {10, 20, 30}, false, 0, 0, "B N", -1, true, true, 0, 0, -1},
    {"range: begin", 5, {}, false, 20, 40, "B", 20, true, false, 1, 3, -1},
    {"range: end", 5, {}, false, 20, 40, "E", 40, false, true, 3, 3, -1},
    {"range: move past its end", 5, {}, false, 20, 40, "B N M10", 40, false, true, 3, 3, -1},
    {"range: move past its start", 5, {}, false, 20, 40, "E M-10", 20, true, false, 1, 3, -1},
    {"range: record number", 5, {}, false, 20, 40, "R2", 30, false, false, 2, 3, 1},
    {"range: record number beyond it", 5, {}, false, 20, 40, "R4", 40, false, true, 3, 3, 0},
    {"range between keys", 5, {}, false, 15, 35, "B N N N", 30, false, true, 2, 2, -1},
    {"range outside the keys", 5, {}, false, 60, 70, "B", -1, true, true, 0, 0, -1},
    {"range start above its end", 5, {}, false, 40, 20, "B", -1, true, true, 0, 0, -1},
    {"deep tree: record number by descent", 600, {}, false, 0, 0, "R377", 3770, false, false, 377, 600, 1},
    {"deep tree: long move forward", 600, {}, false, 0, 0, "B N M598", 5990, false, false, 599, 600, -1},
    {"deep tree: long move back", 600, {}, false, 0, 0, "E M-599", 10, false, false, 1, 600, -1},
    {"deep tree: range inside", 600, {}, false, 1005, 2000, "R50", 1500, false, false, 50, 100, 1},
    {"deep tree: natural order", 600, {}, true, 0, 0, "R377 M100", 4770, false, false, 0, 600, 0},
};

std::vector<uint8_t> KeyOf(TDataCursor& cursor, int32_t n) {
  std::vector<uint8_t> record(cursor.GetRecordBuffer().size(), 0);
  record[25] = 1;
  StoreLE32(record.data() + 26, uint32_t(n));
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  cursor.BuildKey(record, key.data());
  return key;
}

void Step(TDataCursor& cursor, const std::string& step, int& recno_result) {
  const char kind = step[0];
  const int32_t k = step.size() > 1 ? std::stoi(step.substr(1)) : 0;
  if (kind == 'B') return cursor.SetToBegin();
  if (kind == 'E') return cursor.SetToEnd();
  if (kind == 'R') {
    recno_result = cursor.SetToRecNo(uint32_t(k)) ? 1 : 0;
    return;
  }
  cursor.PrepareRead();
  if (kind == 'N') {
    if (cursor.AtBeginning()) cursor.PositionFirst(); else cursor.MoveBy(1);
  } else if (kind == 'P') {
    if (cursor.AtEnd()) cursor.PositionLast(); else cursor.MoveBy(-1);
  } else {
    cursor.MoveBy(k);
  }
  const bool forward = kind == 'N' || (kind == 'M' && k > 0);
  cursor.ReadCurrentRecord(forward ? 1 : 2);
  cursor.SkipInvisible(forward ? 1 : 2);
  cursor.ReadUnlockTable();
}

struct CursorNavigation : CursorDatabaseFixture {
  // T opened in a session of its own, in natural order or in its primary index's.
  TDataCursor& OpenInNewSession(bool natural) {
    TDataSession* session = engine.CreateSession();
    TDataCursor& cursor = NewCursor("T", session->OpenDirectory("", folder.Path() + "/", false));
    cursor.Open();
    if (natural) {
      cursor.SelectIndex(kNaturalOrderIndex);
      cursor.Resync();
    }
    return cursor;
  }
  // T made with rows N = 1 .. rows (V = 0); their slots.
  std::vector<uint32_t> CreateNumbers(int32_t rows) {
    Create("T", NumbersTable());
    std::vector<uint32_t> slots;
    TDataCursor& setup = Open("T");
    for (int32_t i = 1; i <= rows; ++i) slots.push_back(StoreRow(setup, i));
    setup.Close();
    return slots;
  }
  // One read of a batch's walk under the read lock, from the first record or the next one.
  static bool BatchRead(TDataCursor& cursor, bool first, std::vector<uint8_t>& row, bool also_current) {
    cursor.PrepareRead();
    cursor.ReadLockTable();
    if (first)
      cursor.PositionFirst();
    else
      cursor.MoveBy(1);
    const bool read = cursor.ReadVisibleOnceInto(row, also_current);
    cursor.ReadUnlockTable();
    return read;
  }
};

TEST_F(CursorNavigation, EdgeCases) {
  int table_number = 0;
  for (const TNavCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::string table = "NAV" + std::to_string(table_number++);
    Create(table, NumbersTable());
    TDataCursor& cursor = Open(table);
    std::vector<uint32_t> slots;
    for (int32_t i = 1; i <= c.Rows; ++i) slots.push_back(StoreRow(cursor, 10 * i, 10 * (c.Rows - i)));
    for (int32_t n : c.Freed) FreeRow(cursor, slots[size_t(n / 10 - 1)]);
    if (c.Natural) cursor.SelectIndex(kNaturalOrderIndex);
    if (c.RangeLow != 0) {
      cursor.SetRangeStartKey(KeyOf(cursor, c.RangeLow).data());
      cursor.SetRangeEndKey(KeyOf(cursor, c.RangeHigh).data());
      cursor.MarkRangeSet();
    }
    cursor.Resync();
    int recno_result = -1;
    std::string steps = c.Steps;
    for (size_t at = 0; at < steps.size();) {
      size_t end = steps.find(' ', at);
      if (end == std::string::npos) end = steps.size();
      Step(cursor, steps.substr(at, end - at), recno_result);
      at = end + 1;
    }
    EXPECT_EQ(RowNumber(cursor.GetRecordBuffer()), c.Value);
    EXPECT_EQ(cursor.AtBeginning(), c.Bof);
    EXPECT_EQ(cursor.AtEnd(), c.Eof);
    EXPECT_EQ(cursor.GetRecordNumber(), c.RecNo);
    EXPECT_EQ(cursor.GetRecordCount(), c.Count);
    EXPECT_EQ(recno_result, c.LastRecNoResult);
    cursor.Close();
  }
}

// Searches moving forward through the leaves, as a DISTINCT or a join's inner table makes them,
// start from the leaf the cursor holds: each must land where a search from the root does, on
// the held leaf, the next one, further on, between two leaves and past the end, and a search
// in another index after a switch must not start from the old index's leaf.
TEST_F(CursorNavigation, ForwardSearchesLandWhereASearchFromTheRootDoes) {
  Create("T", NumbersTable());
  TDataCursor& cursor = Open("T");
  constexpr int32_t kRows = 3000;
  for (int32_t i = 1; i <= kRows; ++i) StoreRow(cursor, 10 * i, kRows - i);
  // Steps of a single entry, a few, a page or more and many pages; odd keys lie between entries.
  const int32_t steps[] = {10, 5, 70, 3, 400, 1500, 1, 2, 6000, 10};
  std::vector<int32_t> keys;
  for (int32_t k = 5, i = 0; k <= 10 * kRows + 50; k += steps[i++ % std::size(steps)]) keys.push_back(k);
  const auto land = [&](const std::vector<uint8_t>& key) {
    cursor.PrepareRead();
    cursor.SeekKey(key.data(), true, false);
    cursor.ReadCurrentRecord(1);
    cursor.ReadUnlockTable();
    return RowNumber(cursor.GetRecordBuffer());
  };
  for (const bool switched : {false, true}) {
    SCOPED_TRACE(switched ? "with searches in ByV between" : "primary index only");
    cursor.SelectIndex(0);
    cursor.SetToBegin();
    for (const int32_t k : keys) {
      SCOPED_TRACE("key " + std::to_string(k));
      const int32_t first_at_or_above = std::min((k + 9) / 10, kRows);
      EXPECT_EQ(land(KeyOf(cursor, k)), 10 * first_at_or_above);
      EXPECT_EQ(cursor.AtEnd(), k > 10 * kRows);
      EXPECT_EQ(cursor.GetRecordNumber(), uint32_t(first_at_or_above));
      if (!switched) continue;
      // V = kRows - N / 10: the row with V = v is N = 10 * (kRows - v), entry kRows - v + 1 of ByV's.
      const int32_t v = (k / 10) % (kRows - 1) + 1;
      cursor.SelectIndex(1);
      std::vector<uint8_t> record(cursor.GetRecordBuffer().size(), 0);
      record[30] = 1;
      StoreLE32(record.data() + 31, uint32_t(v));
      std::vector<uint8_t> key(kKeyBufferSize, 0);
      cursor.BuildKey(record, key.data());
      EXPECT_EQ(land(key), 10 * (kRows - v));
      cursor.SelectIndex(0);
      cursor.SetToBegin();
    }
  }
}

// A search past the held leaf takes the next leaf from the cache only: a jump further on, the
// next leaf not cached, reads the pages of one descent from the root and no leaf more; searches
// in order onto a cached next leaf read that leaf alone, as before.
TEST_F(CursorNavigation, ASearchPastTheHeldLeafReadsTheNextLeafOnlyFromTheCache) {
  // A cache of a few pages: the leaves the appends passed are not all kept.
  engine.MaxTableIndexBufferSize = 16 << 10;
  Create("T", NumbersTable());
  TDataCursor& cursor = Open("T");
  constexpr int32_t kRows = 6000;
  for (int32_t i = 1; i <= kRows; ++i) StoreRow(cursor, 10 * i);
  cursor.SelectIndex(0);
  const auto seek = [&](int32_t n, int32_t& landed) {
    const uint64_t before = cursor.GetIndexPagesRead();
    cursor.PrepareRead();
    cursor.SeekKey(KeyOf(cursor, n).data(), true, false);
    cursor.ReadCurrentRecord(1);
    cursor.ReadUnlockTable();
    landed = RowNumber(cursor.GetRecordBuffer());
    return cursor.GetIndexPagesRead() - before;
  };
  int32_t landed = 0;
  constexpr int32_t kFar = 10 * 5000;
  cursor.SetToBegin();
  const uint64_t descent = seek(kFar, landed);
  ASSERT_EQ(landed, kFar);
  ASSERT_GE(descent, 2u) << "the tree needs inner pages";
  // From the first leaf, whose next leaf no search has read.
  seek(10, landed);
  ASSERT_EQ(landed, 10);
  EXPECT_EQ(seek(kFar, landed), descent);
  EXPECT_EQ(landed, kFar);
  EXPECT_EQ(seek(kFar + 5, landed), 1u) << "the held leaf answers";
  EXPECT_EQ(landed, kFar + 10);

  // A cache that holds the first leaves once searches in order have read them: searched in
  // order again, each key reads one page, the held leaf or the next.
  engine.MaxTableIndexBufferSize = 1 << 20;
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "the leaves cached" : "the first pass");
    cursor.SetToBegin();
    seek(10, landed);
    for (int32_t n = 20; n <= 10 * 200; n += 10) {
      SCOPED_TRACE("key " + std::to_string(n));
      const uint64_t pages = seek(n, landed);
      if (cached) {
        EXPECT_EQ(pages, 1u);
      }
      EXPECT_EQ(landed, n);
    }
  }
}

// Searches in key order, each from where the one before landed, go on into the next leaf
// whether it is cached or not, and land where the rows say: on the next leaf's first key,
// between two leaves, over runs of equal values across leaves, in an ascending and a
// descending index, and past the end.
TEST_F(CursorNavigation, SearchesInKeyOrderLandAlikeWithTheNextLeafCachedOrNot) {
  constexpr int32_t kRows = 2000;
  // Row i: N = 10 i, V = 1 + i / 7, runs of seven equal V some of which cross a leaf boundary.
  const auto v_of = [](int32_t i) { return 1 + i / 7; };
  const int32_t top = v_of(kRows);
  struct TSweep {
    const char* Name;
    uint8_t Index;
    uint16_t Offset;  // of the searched field in the record
    bool Descending;
    std::vector<int32_t> Keys;
  };
  std::vector<TSweep> sweeps = {{"N", 0, 25, false, {}}, {"ByV", 1, 30, false, {}}, {"ByVDown", 2, 30, true, {}}};
  for (int32_t k = 5; k <= 10 * kRows + 5; k += 5) sweeps[0].Keys.push_back(k);
  for (int32_t v = 1; v <= top + 1; ++v) sweeps[1].Keys.push_back(v);
  for (int32_t v = top; v >= 0; --v) sweeps[2].Keys.push_back(v);
  TTableStructure structure = NumbersTable();
  structure.Indexes[2] = SecondaryIndex("ByVDown", {2});
  structure.Indexes[2].SetFieldDescending(0, true);
  structure.SecondaryCount = 2;

  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "every leaf cached" : "a cache of a few pages");
    engine.MaxTableIndexBufferSize = cached ? 1 << 20 : 16 << 10;
    const std::string table = cached ? "Cached" : "Small";
    Create(table, structure);
    TDataCursor& cursor = Open(table);
    for (int32_t i = 1; i <= kRows; ++i) StoreRow(cursor, 10 * i, v_of(i));
    // A cached pass sweeps twice: the first reads every leaf into the cache.
    for (int32_t pass = cached ? 0 : 1; pass <= 1; ++pass) {
      for (const TSweep& sweep : sweeps) {
        SCOPED_TRACE(sweep.Name);
        // The rows in the index's order: its value, then the record ID (that of row i grows with i).
        std::vector<std::pair<int32_t, int32_t>> order;
        for (int32_t i = 1; i <= kRows; ++i) order.emplace_back(sweep.Index == 0 ? 10 * i : v_of(i), i);
        const auto before = [&](int32_t a, int32_t b) { return sweep.Descending ? a > b : a < b; };
        std::stable_sort(order.begin(), order.end(),
                         [&](const auto& a, const auto& b) { return before(a.first, b.first); });
        cursor.SelectIndex(sweep.Index);
        cursor.SetToBegin();
        int32_t descents = 0;
        for (const int32_t k : sweep.Keys) {
          SCOPED_TRACE("key " + std::to_string(k));
          std::vector<uint8_t> record(cursor.GetRecordBuffer().size(), 0);
          record[sweep.Offset] = 1;
          StoreLE32(record.data() + sweep.Offset + 1, uint32_t(k));
          std::vector<uint8_t> key(kKeyBufferSize, 0);
          cursor.BuildKey(record, key.data());
          const uint64_t pages = cursor.GetIndexPagesRead();
          cursor.PrepareRead();
          const bool found = cursor.SeekKey(key.data(), true, false);
          cursor.ReadCurrentRecord(1);
          cursor.ReadUnlockTable();
          descents += cursor.GetIndexPagesRead() - pages > 1 ? 1 : 0;
          // The first row whose value is not before k (ties: the lowest ID, after the key's 0).
          const auto at = std::find_if(order.begin(), order.end(), [&](const auto& e) { return !before(e.first, k); });
          ASSERT_EQ(cursor.AtEnd(), at == order.end());
          if (at == order.end()) continue;
          EXPECT_EQ(RowNumber(cursor.GetRecordBuffer()), 10 * at->second);
          EXPECT_EQ(cursor.GetRecordNumber(), uint32_t(at - order.begin() + 1));
          // A secondary key carries the record ID, 0 in the searched key: never equal.
          EXPECT_EQ(found, sweep.Index == 0 && at->first == k);
        }
        if (pass == 0) continue;
        // In key order each next leaf is read, cached or not: only the first search and the one
        // past the end go down.
        EXPECT_EQ(descents, 2);
      }
    }
    cursor.Close();
  }
}

// A missing bound leaves that end of the range open, in either sort order.
TEST_F(CursorNavigation, ARangeWithoutOneBoundIsOpenAtThatEnd) {
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    const std::string table = descending ? "DOWN" : "UP";
    TTableStructure s = NumbersTable();
    s.Indexes[0].SetFieldDescending(0, descending);
    Create(table, s);
    TDataCursor& cursor = Open(table);
    for (int32_t i = 1; i <= 5; ++i) StoreRow(cursor, 10 * i);
    std::vector<uint8_t> thirty(cursor.GetRecordBuffer().size(), 0);
    thirty[25] = 1;
    StoreLE32(thirty.data() + 26, 30);
    const auto rows = [&] {
      std::vector<int32_t> seen;
      cursor.SetToBegin();
      cursor.PrepareRead();
      for (cursor.PositionFirst(); !cursor.AtEnd(); cursor.MoveBy(1)) {
        cursor.ReadCurrentRecord(1);
        cursor.SkipInvisible(1);
        if (cursor.AtEnd()) break;
        seen.push_back(RowNumber(cursor.GetRecordBuffer()));
      }
      cursor.ReadUnlockTable();
      return seen;
    };
    cursor.SetRange(false, thirty.data(), 1, nullptr, 0);
    EXPECT_EQ(rows(), descending ? std::vector<int32_t>({30, 20, 10}) : std::vector<int32_t>({30, 40, 50}));
    cursor.SetRange(false, nullptr, 0, thirty.data(), 1);
    EXPECT_EQ(rows(), descending ? std::vector<int32_t>({50, 40, 30}) : std::vector<int32_t>({10, 20, 30}));
    cursor.SetRange(false, nullptr, 0, nullptr, 0);
    EXPECT_EQ(cursor.GetRecordCount(), 5u);
    cursor.Close();
  }
}

// Another cursor (another session: its own caches, as another process would have) frees
// the record this one stands on; the next read finds the position again.
TEST_F(CursorNavigation, ResyncAfterAnotherCursorsChange) {
  Create("T", NumbersTable());
  TDataCursor& writer_setup = Open("T");
  std::vector<uint32_t> slots;
  for (int32_t i = 1; i <= 5; ++i) slots.push_back(StoreRow(writer_setup, 10 * i));
  writer_setup.Close();
  TDataSession* other = engine.CreateSession();
  TDataDirectory* elsewhere = other->OpenDirectory("", folder.Path() + "/", false);
  TDataCursor& writer = NewCursor("T", elsewhere);
  writer.Open();

  for (const bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural order" : "index order");
    TDataCursor& reader = Open("T");
    if (natural) {
      reader.SelectIndex(kNaturalOrderIndex);
      reader.Resync();
    }
    ASSERT_TRUE(reader.SetToRecNo(natural ? 0 : 3) || natural);
    if (natural) {
      reader.GotoSlot(slots[2]);
      reader.ReadCurrentRecord(0);
    }
    ASSERT_EQ(RowNumber(reader.GetRecordBuffer()), 30);
    FreeRow(writer, natural ? slots[2] : slots[2]);
    reader.Refresh();
    EXPECT_EQ(RowNumber(reader.GetRecordBuffer()), 40);
    EXPECT_EQ(reader.GetRecordCount(), 4u);
    slots[2] = StoreRow(writer, 30);
    reader.Close();
  }
}

// A record read nearby keeps the block around it aside; another session's change to a record
// of that block (as another process's would be) is seen at the next read all the same.
TEST_F(CursorNavigation, ANearbyReadSeesAnotherSessionsChangeInItsBlock) {
  for (const uint8_t mode : {kReadForward, kReadNearby}) {
    SCOPED_TRACE(int(mode));
    const std::string name = "T" + std::to_string(mode);
    Create(name, NumbersTable());
    TDataCursor& setup = Open(name);
    std::vector<uint32_t> slots;
    for (int32_t i = 1; i <= 300; ++i) slots.push_back(StoreRow(setup, 10 * i));
    setup.Close();
    TDataSession* other = engine.CreateSession();
    TDataCursor& writer = NewCursor(name, other->OpenDirectory("", folder.Path() + "/", false));
    writer.Open();

    // A session of its own: a cold cache, which the first read fills from the block.
    TDataSession* third = engine.CreateSession();
    TDataCursor& reader = NewCursor(name, third->OpenDirectory("", folder.Path() + "/", false));
    reader.Open();
    reader.SelectIndex(kNaturalOrderIndex);
    reader.Resync();
    // As a join reads a table sought by key: under the read lock.
    const auto read = [&](uint32_t slot) {
      reader.PrepareRead();
      reader.ReadLockTable();
      reader.GotoSlot(slot);
      reader.ReadCurrentRecord(mode);
      reader.ReadUnlockTable();
      return RowNumber(reader.GetRecordBuffer());
    };
    // Far from the first records, which opening the cursor read.
    ASSERT_EQ(read(slots[250]), 2510);
    FreeRow(writer, slots[252]);
    ASSERT_EQ(StoreRow(writer, 555), slots[252]);
    EXPECT_EQ(read(slots[252]), 555);
    EXPECT_EQ(read(slots[253]), 2540);
    writer.Close();
    reader.Close();
  }
}

// A forward walk copies the records read ahead out of the one block the read brought, not
// through a cache buffer each; the walk still shows every record, in order, after another
// session's change to one of them.
TEST_F(CursorNavigation, AForwardWalkTakesItsReadAheadFromOneBlock) {
  std::vector<uint32_t> slots = CreateNumbers(200);
  TDataSession* other = engine.CreateSession();
  TDataCursor& writer = NewCursor("T", other->OpenDirectory("", folder.Path() + "/", false));
  writer.Open();
  for (const bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural order" : "index order");
    TDataCursor& cursor = OpenInNewSession(natural);
    TDataFile& data = cursor.Table()->DataFile();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    const int32_t requests_before = cursor.ReadAheadRequests();
    cursor.SetToBegin();
    std::vector<int32_t> seen;
    while (cursor.GetNextRecord(record) == 0) {
      seen.push_back(RowNumber(record));
      // Another session deletes a record ahead of the walk, inside the block read last, and
      // puts it back at the end of the test.
      if (seen.size() == 3) FreeRow(writer, slots[5]);
    }
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= 200; ++i)
      if (i != 6) expected.push_back(i);
    EXPECT_EQ(seen, expected);
    EXPECT_LT(cursor.ReadAheadRequests() - requests_before, 50) << "reads ahead in runs";
    EXPECT_LT(data.BufferCount(), 50u) << "no buffer for each record read ahead";
    cursor.Close();
    slots[5] = StoreRow(writer, 6);
  }
  writer.Close();
}

// The records a walk copies straight out of the read-ahead block are the records as the cursor
// shows them: its slot in the header (stored as 0 by an append), only the range's keys, the other
// bytes as stored.
TEST_F(CursorNavigation, AWalkOutOfTheReadAheadBlockShowsTheRecordsAsStored) {
  Create("T", NumbersTable());
  std::vector<uint32_t> slots;
  {
    TDataCursor& setup = Open("T");
    for (int32_t i = 1; i <= 300; ++i) {
      TRecordBytes record = NewRecord(setup);
      SetInt(setup, record, "N", i);
      SetInt(setup, record, "V", 7 * i);
      setup.AppendRecord(record);
      slots.push_back(setup.GetCurrentSlot());
    }
    setup.Close();
  }
  struct TWalk {
    const char* Name;
    bool Natural;
    int32_t Low, High;  // 0, 0: no range
  };
  for (const TWalk& w : {TWalk{"index order", false, 0, 0}, TWalk{"natural order", true, 0, 0},
                         TWalk{"a range of the index", false, 37, 251}}) {
    SCOPED_TRACE(w.Name);
    TDataCursor& cursor = OpenInNewSession(w.Natural);
    if (w.Low != 0) {
      cursor.SetRangeStartKey(KeyOf(cursor, w.Low).data());
      cursor.SetRangeEndKey(KeyOf(cursor, w.High).data());
      cursor.MarkRangeSet();
      cursor.Resync();
    }
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    std::vector<int32_t> seen;
    while (cursor.GetNextRecord(record) == 0) {
      const int32_t n = RowNumber(record);
      seen.push_back(n);
      ASSERT_GE(n, 1);
      EXPECT_EQ(LoadLE32(&record[1]), slots[size_t(n - 1)]) << "row " << n;
      EXPECT_EQ(int32_t(LoadLE32(&record[31])), 7 * n) << "row " << n;
    }
    std::vector<int32_t> expected;
    for (int32_t i = w.Low != 0 ? w.Low : 1; i <= (w.Low != 0 ? w.High : 300); ++i) expected.push_back(i);
    EXPECT_EQ(seen, expected);
    EXPECT_LT(cursor.Table()->DataFile().BufferCount(), 50u) << "the records came from the block";
    cursor.Close();
  }
}

// Another cursor of the same session (one cache, one read-ahead block) changes records ahead of
// a walk: outside a transaction, and inside one whose changes stay in the cache or spill out of
// it. The walk shows the session's own changes, and after the rollback the records as they were.
TEST_F(CursorNavigation, AWalkShowsItsSessionsChangesInsideTheReadAheadBlock) {
  engine.MaxTableDataBufferSize = 2048;
  std::vector<uint32_t> slots = CreateNumbers(200);
  // N * 1000 + V of each record from the current position on.
  const auto walk_on = [](TDataCursor& cursor, std::vector<int32_t>& seen) {
    std::vector<uint8_t> record(cursor.GetRecordSize());
    while (cursor.GetNextRecord(record) == 0) seen.push_back(RowNumber(record) * 1000 + int32_t(LoadLE32(&record[31])));
  };
  // V of rows 6..150 set to `v` (freed and stored again: the same slot, the free list's head).
  const auto change = [&](TDataCursor& writer, int32_t v) {
    for (int32_t n = 6; n <= 150; ++n) {
      FreeRow(writer, slots[size_t(n - 1)]);
      ASSERT_EQ(StoreRow(writer, n, v), slots[size_t(n - 1)]);
    }
  };
  const auto expected = [](int32_t v) {
    std::vector<int32_t> rows;
    for (int32_t n = 1; n <= 200; ++n) rows.push_back(n * 1000 + (n >= 6 && n <= 150 ? v : 0));
    return rows;
  };
  for (const bool natural : {false, true}) {
    for (const int mode : {0, 1, 2}) {
      const bool in_transaction = mode > 0, spilled = mode == 2;
      SCOPED_TRACE(std::string(natural ? "natural order" : "index order") +
                   (in_transaction ? (spilled ? ", in a transaction that spills" : ", in a transaction") : ""));
      engine.TransactionSpillSize = spilled ? 1024 : 0;
      TDataCursor& writer = Open("T");
      TDataCursor& reader = Open("T");
      if (natural) {
        reader.SelectIndex(kNaturalOrderIndex);
        reader.Resync();
      }
      reader.SetToBegin();
      std::vector<int32_t> seen;
      std::vector<uint8_t> record(reader.GetRecordSize());
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(reader.GetNextRecord(record), 0);
        seen.push_back(RowNumber(record) * 1000);
      }
      if (in_transaction) directory->StartTransaction(false, {"T"});
      change(writer, 7);
      EXPECT_EQ(writer.Table()->DataFile().SpilledCount() > 0, spilled);
      walk_on(reader, seen);
      EXPECT_EQ(seen, expected(7));
      seen.clear();
      if (in_transaction)
        directory->Rollback();
      else
        change(writer, 0);
      reader.SetToBegin();
      walk_on(reader, seen);
      EXPECT_EQ(seen, expected(0));
      reader.Close();
      writer.Close();
    }
  }
}

// A batch's walk in natural order reads each record from the read-ahead block straight into its
// row: the rows are those the current record would hold, also when another cursor of the session
// frees and changes records of the block after it was read (in a transaction, where the changes
// stay in the cache), and the cursor's own record is brought up to date when asked.
TEST_F(CursorNavigation, ABatchWalkReadsTheRecordsTheCurrentRecordWouldHold) {
  std::vector<uint32_t> slots = CreateNumbers(200);
  for (const bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
    TDataCursor& writer = Open("T");
    TDataCursor& reader = Open("T");
    reader.SelectIndex(kNaturalOrderIndex);
    reader.Resync();
    std::vector<int32_t> seen;
    std::vector<uint8_t> row;
    for (bool first = true;; first = false) {
      const bool also_current = seen.size() % 2 == 0;
      if (!BatchRead(reader, first, row, also_current)) break;
      ASSERT_EQ(row.size(), reader.GetRecordSize());
      seen.push_back(RowNumber(row) * 1000 + int32_t(LoadLE32(&row[31])));
      EXPECT_EQ(LoadLE32(&row[1]), slots[size_t(RowNumber(row) - 1)]) << "stamped with its slot";
      if (also_current) {
        EXPECT_EQ(std::vector<uint8_t>(reader.GetRecordBuffer().begin(), reader.GetRecordBuffer().end()), row);
      }
      if (seen.size() != 3) continue;
      if (in_transaction) directory->StartTransaction(false, {"T"});
      FreeRow(writer, slots[5]);
      for (int32_t n = 10; n <= 150; ++n) {
        FreeRow(writer, slots[size_t(n - 1)]);
        ASSERT_EQ(StoreRow(writer, n, 7), slots[size_t(n - 1)]);
      }
    }
    std::vector<int32_t> expected;
    for (int32_t n = 1; n <= 200; ++n)
      if (n != 6) expected.push_back(n * 1000 + (n >= 10 && n <= 150 ? 7 : 0));
    EXPECT_EQ(seen, expected);
    if (in_transaction) {
      directory->Rollback();
    } else {
      for (int32_t n = 10; n <= 150; ++n) {
        FreeRow(writer, slots[size_t(n - 1)]);
        ASSERT_EQ(StoreRow(writer, n), slots[size_t(n - 1)]);
      }
      slots[5] = StoreRow(writer, 6);
    }
    reader.Close();
    writer.Close();
  }
}

// A cursor positioned with visible steps (as active filters make it) passes over entries
// whose slots are not visible.
struct TBitmapCursor : TDataCursor {
  using TDataCursor::TDataCursor;
  void HideSlot(uint32_t slot) {
    bitmap_positioning_ = true;
    visible_.ClearBit(int32_t(slot));
    visible_count_ = uint32_t(visible_.CountSet());
  }
  void ShowLiveSlots() {
    visible_.SetCount(int32_t(GetRecordSlotCount()));
    visible_.SetAll();
    visible_count_ = GetTableRecordCount();
  }
};

TEST_F(CursorNavigation, VisibleStepsPassOverHiddenEntries) {
  Create("T", NumbersTable());
  TDataCursor& writer = Open("T");
  std::vector<uint32_t> slots;
  for (int32_t i = 1; i <= 6; ++i) slots.push_back(StoreRow(writer, 10 * i));
  TBitmapCursor cursor(*directory);
  cursor.SetTableName("T");
  cursor.Open();
  cursor.ShowLiveSlots();
  cursor.HideSlot(slots[0]);
  cursor.HideSlot(slots[2]);
  cursor.HideSlot(slots[5]);
  std::vector<int32_t> seen;
  cursor.PositionFirst();
  for (; !cursor.AtEnd(); cursor.MoveBy(1)) {
    cursor.ReadCurrentRecord(1);
    if (!cursor.AtEnd()) seen.push_back(RowNumber(cursor.GetRecordBuffer()));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{20, 40, 50}));
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
  cursor.PositionLast();
  cursor.ReadCurrentRecord(2);
  EXPECT_EQ(RowNumber(cursor.GetRecordBuffer()), 50);
  cursor.MoveToRecNo(3);  // the third entry is hidden: the next visible one
  cursor.ReadCurrentRecord(0);
  EXPECT_EQ(RowNumber(cursor.GetRecordBuffer()), 40);
  cursor.Close();
}

// A batch's walk whose visible set still lists records its filter now refuses (a callback
// whose verdict changed since the set was built): each refused record of the read-ahead block
// is passed over where it lies and the walk goes on to the next one shown, as SkipInvisible does.
TEST_F(CursorNavigation, ABatchWalkPassesOverRecordsItsFilterNowRefuses) {
  CreateNumbers(60);
  static bool hide_sevens = false;
  hide_sevens = false;
  TFilterRoutine* const routine = [](void*, uint16_t size, const uint8_t* record, uint32_t) {
    return !hide_sevens || RowNumber(std::span<const uint8_t>(record, size)) % 7 != 0;
  };
  // A session of its own: its cache holds none of the records.
  TDataCursor& cursor = NewCursor("T", engine.CreateSession()->OpenDirectory("", folder.Path() + "/", false));
  cursor.Open();
  cursor.SelectIndex(kNaturalOrderIndex);
  cursor.ActivateFilter(cursor.AddFilter(nullptr, nullptr, nullptr, false, routine, false, false, false, false));
  cursor.Resync();
  ASSERT_EQ(cursor.GetRecordCount(), 60u);
  hide_sevens = true;
  std::vector<int32_t> seen;
  std::vector<uint8_t> row;
  const uint64_t read_before = cursor.GetRecordsRead();
  for (bool first = true;; first = false) {
    if (!BatchRead(cursor, first, row, false)) break;
    seen.push_back(RowNumber(row));
    // Past a refused record the walk reads the next one into the current record, as before.
    if (seen.back() % 7 == 1 && seen.back() > 7) {
      EXPECT_EQ(RowNumber(cursor.GetRecordBuffer()), seen.back());
    }
  }
  std::vector<int32_t> expected;
  for (int32_t n = 1; n <= 60; ++n)
    if (n % 7 != 0) expected.push_back(n);
  EXPECT_EQ(seen, expected);
  EXPECT_GT(cursor.GetRecordsRead(), read_before);
  EXPECT_TRUE(cursor.AtEnd());
  cursor.Close();
}

TEST_F(CursorNavigation, SlotReadAheadCountsRunsAcrossShortGaps) {
  struct TCase {
    std::vector<uint32_t> live;
    uint32_t from;
    uint8_t direction;
    int32_t count, expected;
  } cases[] = {
      {{4, 5, 6, 7, 12}, 4, 1, 8, 5},
      {{4, 5, 6, 7, 13}, 4, 1, 8, 4},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 1, 4, 4},
      {{3, 8, 9, 10}, 10, 2, 8, 4},
      {{2, 8, 9, 10}, 10, 2, 8, 3},
      {{1, 2, 10}, 10, 2, 8, 1},
  };
  int table_number = 0;
  for (const TCase& c : cases) {
    const std::string table = "RA" + std::to_string(table_number++);
    Create(table, NumbersTable());
    TDataCursor& cursor = Open(table);
    for (int32_t i = 1; i <= 16; ++i) StoreRow(cursor, i);
    for (uint32_t slot = 1; slot <= 16; ++slot)
      if (std::find(c.live.begin(), c.live.end(), slot) == c.live.end()) FreeRow(cursor, slot);
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    cursor.GotoSlot(c.from);
    EXPECT_EQ(cursor.CollectSlotReadAhead(c.count, c.direction), c.expected) << table;
    cursor.Close();
  }
}

// A cold cache asks the cursor how far to read: in index order the run of adjacent slots
// under the current leaf entries, in natural order the live slots ahead.
TEST_F(CursorNavigation, ReadsAheadInTheDirectionOfTravel) {
  Create("T", NumbersTable());
  {
    TDataCursor& writer = Open("T");
    for (int32_t i = 1; i <= 200; ++i) StoreRow(writer, i);
    writer.Close();
  }
  for (const bool natural : {false, true}) {
    TDataCursor& cursor = OpenInNewSession(natural);
    const int32_t before = cursor.ReadAheadRequests();
    const int32_t total_before = cursor.ReadAheadTotal();
    cursor.SetToBegin();
    int32_t rows = 0;
    cursor.PrepareRead();
    for (cursor.PositionFirst(); !cursor.AtEnd(); cursor.MoveBy(1), ++rows) cursor.ReadCurrentRecord(1);
    cursor.ReadUnlockTable();
    EXPECT_EQ(rows, 200);
    // The cold cache asked: a few requests, each for a run of records.
    const int32_t requests = cursor.ReadAheadRequests() - before;
    EXPECT_GT(requests, 0);
    EXPECT_LT(requests, rows / 4) << "reads ahead in runs, not record by record";
    EXPECT_GE(cursor.ReadAheadTotal() - total_before, rows / 2) << "the runs cover the rows";
    EXPECT_GT(cursor.ReadAheadTotal(), cursor.ReadAheadRequests()) << "runs of more than one record";
    cursor.Close();
  }
}

}  // namespace
}  // namespace tavrix
