// Navigation of a cursor whose filter lets so few records through that it keeps their keys in
// a sorted list: every move, record number and seek must give what the walk along the index
// gives on a cursor without the list (same filter, same table), on a unique, a non-unique and
// a descending index, also after this cursor's own appends, modifications and deletions and
// after a record it still lists stopped passing the filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/cursor/tests/navigation_helpers.h"

namespace tavrix {
namespace {

constexpr int32_t kRows = 3000;
constexpr int32_t kLastN = kRows;
const char* const kFilter = "N IN (1, 7, 8, 257, 512, 1000, 1001, 1733, 2400, 2999, 3000) OR N > 5000";

// One observation: where the cursor stands and what it reports.
struct TStop {
  int32_t n;
  uint32_t number;
  bool bof;
  bool eof;
  bool result;
  bool operator==(const TStop&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TStop& s) {
  return out << "{N " << s.n << " #" << s.number << (s.bof ? " bof" : "") << (s.eof ? " eof" : "")
             << (s.result ? " true" : "") << "}";
}

struct FilteredKeyList : CursorDatabaseFixture {
  // N = 1..kRows, V = N mod 13; primary on N, "ByV" non-unique on V, "ByNDown" descending on N.
  void SetUp() override {
    TTableStructure s = NumbersTable();
    s.Indexes[2] = SecondaryIndex("ByNDown", {1});
    s.Indexes[2].SetFieldDescending(0, true);
    s.SecondaryCount = 2;
    Create("T", s);
    TDataCursor& writer = Open("T");
    for (int32_t n = 1; n <= kRows; ++n) {
      TRecordBytes record = NewRecord(writer);
      SetInt(writer, record, "N", n);
      SetInt(writer, record, "V", n % 13);
      writer.AppendRecord(record, false);
    }
  }

  // A cursor on `index` with the filter active; with `listed` the filter's key list is built.
  TDataCursor& Filtered(uint8_t index, bool listed, const std::string& text = kFilter) {
    TDataCursor& cursor = Open("T");
    cursor.SwitchToIndex(index);
    engine.TableFilterIndexThreshhold = listed ? 1 : 0;
    cursor.ActivateFilter(cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false));
    // Kept at 0 so that the walking cursor never builds a list when it rebuilds its set.
    engine.TableFilterIndexThreshhold = 0;
    return cursor;
  }

  static TStop Stop(TDataCursor& cursor, bool result = false) {
    return {RowNumber(std::as_const(cursor).GetRecordBuffer()), cursor.GetRecordNumber(), cursor.AtBeginning(),
            cursor.AtEnd(), result};
  }

  // Forward and backward one by one, then in strides, then every record number around the
  // visible ones, then seeks of keys at, between and beyond the visible records.
  static std::vector<TStop> Trace(TDataCursor& cursor) {
    std::vector<TStop> trace;
    cursor.PrepareRead();
    for (cursor.PositionFirst();; cursor.MoveBy(1)) {
      cursor.ReadCurrentRecord(kReadForward);
      cursor.SkipInvisible(1);
      trace.push_back(Stop(cursor));
      if (cursor.AtEnd()) break;
    }
    for (cursor.PositionLast();; cursor.MoveBy(-1)) {
      cursor.ReadCurrentRecord(kReadBackward);
      cursor.SkipInvisible(2);
      trace.push_back(Stop(cursor));
      if (cursor.AtBeginning()) break;
    }
    cursor.ReadUnlockTable();
    cursor.SetToBegin();
    trace.push_back(Stop(cursor));
    for (int32_t i = 0; i < 8 && !cursor.AtEnd(); ++i) {
      cursor.MoveBy(3);
      cursor.ReadCurrentRecord(kReadForward);
      trace.push_back(Stop(cursor));
    }
    cursor.MoveBy(-5);
    cursor.ReadCurrentRecord(kReadBackward);
    trace.push_back(Stop(cursor));
    cursor.MoveBy(-100);
    cursor.ReadCurrentRecord(kReadBackward);
    trace.push_back(Stop(cursor));
    cursor.SetToEnd();
    trace.push_back(Stop(cursor));

    std::vector<uint32_t> numbers{0, 1, 2, uint32_t(kRows) + 5, uint32_t(kRows) + 50};
    std::vector<int32_t> keys{0, -5, kRows + 1, 6000, 9999};
    for (const TStop& s : std::vector<TStop>(trace.begin(), trace.end())) {
      for (int32_t d = -1; d <= 1; ++d) {
        numbers.push_back(s.number + uint32_t(d));
        keys.push_back(s.n + d);
      }
    }
    for (const uint32_t n : numbers) {
      const bool result = cursor.SetToRecNo(n);
      trace.push_back(Stop(cursor, result));
    }
    TRecordBytes search = NewRecord(cursor);
    for (const int32_t key : keys) {
      SetInt(cursor, search, "N", key);
      SetInt(cursor, search, "V", key % 13);
      for (const bool nearest : {false, true}) {
        const bool result = cursor.FindKey(false, search.data(), 1, nearest, 0);
        trace.push_back(Stop(cursor, result));
      }
    }
    trace.push_back({-2, cursor.GetRecordCount(), false, false, false});
    return trace;
  }

  // Both cursors give the same trace; `listed` still navigates by its list.
  void ExpectSameAsWalk(TDataCursor& listed, TDataCursor& walking, const std::string& when) {
    SCOPED_TRACE(when);
    const std::vector<TStop> expected = Trace(walking);
    const std::vector<TStop> seen = Trace(listed);
    EXPECT_EQ(walking.GetFilteredKeyCount(), 0);
    EXPECT_GT(listed.GetFilteredKeyCount(), 0);
    EXPECT_EQ(uint32_t(listed.GetFilteredKeyCount()), listed.GetRecordCount());
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "observation " << i;
  }

  // Stands on the visible record with N = n and returns it for an edit.
  static TRecordBytes Edit(TDataCursor& cursor, int32_t n) {
    cursor.PrepareRead();
    for (cursor.PositionFirst(); !cursor.AtEnd(); cursor.MoveBy(1)) {
      cursor.ReadCurrentRecord(kReadForward);
      cursor.SkipInvisible(1);
      if (RowNumber(std::as_const(cursor).GetRecordBuffer()) == n) break;
    }
    cursor.ReadUnlockTable();
    TRecordBytes record = NewRecord(cursor);
    EXPECT_EQ(BeginEdit(cursor, record), 0);
    EXPECT_EQ(GetInt(cursor, record, "N"), n);
    return record;
  }
};

TEST_F(FilteredKeyList, SameAsTheWalkOnEveryIndexThroughOwnChanges) {
  struct TChanges {
    uint8_t index;
    int32_t moved;    // stays in the filter under a new key
    int32_t leaving;  // changed so that it fails the filter
    std::vector<int32_t> deleted;
  } rounds[] = {
      {0, 1000, 1733, {1, 512}},
      {1, 1001, 2400, {7, 3000}},
      {2, 257, 8, {2999, 5500}},
  };
  uint32_t visible = 11;
  for (const TChanges& round : rounds) {
    const int32_t k = round.index;
    SCOPED_TRACE("index " + std::to_string(k));
    TDataCursor& listed = Filtered(round.index, true);
    TDataCursor& walking = Filtered(round.index, false);
    ASSERT_EQ(listed.GetRecordCount(), visible);
    ExpectSameAsWalk(listed, walking, "as built");

    TRecordBytes record = Edit(listed, round.moved);
    SetInt(listed, record, "N", 5500 + k);
    listed.ModifyRecord(record);
    record = Edit(listed, round.leaving);
    SetInt(listed, record, "N", 4500 + k);
    listed.ModifyRecord(record);
    EXPECT_EQ(listed.GetRecordCount(), --visible);
    ExpectSameAsWalk(listed, walking, "after modifying");

    // One new record passes, one does not.
    for (const int32_t n : {6000 + k, 4000 + k}) {
      record = NewRecord(listed);
      SetInt(listed, record, "N", n);
      SetInt(listed, record, "V", n % 13);
      listed.AppendRecord(record);
    }
    EXPECT_EQ(listed.GetRecordCount(), ++visible);
    ExpectSameAsWalk(listed, walking, "after appending");

    for (const int32_t n : round.deleted) {
      record = Edit(listed, n);
      listed.DeleteRecord(record);
    }
    visible -= 2;
    EXPECT_EQ(listed.GetRecordCount(), visible);
    ExpectSameAsWalk(listed, walking, "after deleting");
  }
}

// The list is what serves the moves: a pass over the records descends once per visible
// record, where the walk reads every leaf of the index.
TEST_F(FilteredKeyList, APassReadsOneDescentPerVisibleRecord) {
  for (const uint8_t index : {uint8_t(0), uint8_t(2)}) {
    SCOPED_TRACE("index " + std::to_string(index));
    TDataCursor& listed = Filtered(index, true);
    TDataCursor& walking = Filtered(index, false);
    const auto pages_of_a_pass = [](TDataCursor& cursor) {
      const uint64_t before = cursor.GetIndexPagesRead();
      cursor.PrepareRead();
      for (cursor.PositionFirst(); !cursor.AtEnd(); cursor.MoveBy(1)) {
      }
      cursor.ReadUnlockTable();
      return cursor.GetIndexPagesRead() - before;
    };
    const uint64_t listed_pages = pages_of_a_pass(listed);
    const uint64_t walking_pages = pages_of_a_pass(walking);
    // Eleven records and the move past the last, each one descent of at most three levels.
    EXPECT_LE(listed_pages, (listed.GetRecordCount() + 1) * 3u);
    EXPECT_GT(walking_pages, (walking.GetRecordCount() + 1) * 3u);
  }
}

// Another cursor makes the third listed record fail the filter while this cursor does not
// look for changes: the move onto it passes over it and it leaves the list and the count,
// and the list goes on serving the moves.
TEST_F(FilteredKeyList, ARecordThatNoLongerPassesIsPassedOverAndDropped) {
  const std::string text = "N IN (7, 8, 257, 512, 1000, 1001) AND V <> 99";
  TDataCursor& listed = Filtered(0, true, text);
  TDataCursor& walking = Filtered(0, false, text);
  listed.HoldResync = walking.HoldResync = true;
  ASSERT_EQ(listed.GetFilteredKeyCount(), 6);

  TDataCursor& other = Open("T");
  TRecordBytes record = Edit(other, 257);
  SetInt(other, record, "V", 99);
  other.ModifyRecord(record);

  for (TDataCursor* cursor : {&listed, &walking}) {
    std::vector<int32_t> seen;
    cursor->PrepareRead();
    cursor->PositionFirst();
    for (int32_t i = 0; i < 3; ++i) {
      if (i > 0) cursor->MoveBy(1);
      cursor->ReadCurrentRecord(kReadForward);
      cursor->SkipInvisible(1);
      seen.push_back(RowNumber(std::as_const(*cursor).GetRecordBuffer()));
    }
    cursor->ReadUnlockTable();
    EXPECT_EQ(seen, (std::vector<int32_t>{7, 8, 512}));
    EXPECT_EQ(cursor->GetRecordCount(), 5u);
  }
  EXPECT_EQ(listed.GetFilteredKeyCount(), 5);
  ExpectSameAsWalk(listed, walking, "after passing over it");
}

}  // namespace
}  // namespace tavrix
