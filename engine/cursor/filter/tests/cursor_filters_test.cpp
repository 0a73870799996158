// Filters and the visible-record set on a cursor: the limit of 64 filters, errors of filter
// texts with their position, the NULL rules, callback and narrowing filters, the visible
// count and the key list kept through this cursor's own changes, natural order over free
// slots (the free-slot chain against a read of every slot), records appended after the table
// was emptied, and a change by another process seen at the next read lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/cursor/tests/navigation_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

struct CursorFilters : CursorDatabaseFixture {
  // Rows N = 1..count with V = N mod 10, V NULL for every N divisible by 7; natural order.
  TDataCursor& Rows(int32_t count) {
    Create("T", NumbersTable());
    TDataCursor& cursor = Open("T");
    for (int32_t n = 1; n <= count; ++n) {
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "N", n);
      if (n % 7 == 0)
        SetNull(cursor, record, "V");
      else
        SetInt(cursor, record, "V", n % 10);
      cursor.AppendRecord(record, false);
    }
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    return cursor;
  }

  static TFilter* Add(TDataCursor& cursor, const std::string& text, bool narrow = false) {
    return cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, narrow, false, false, false);
  }

  // What `take` answers for each visible record, in the cursor's order.
  template <typename T>
  static std::vector<T> Walk(TDataCursor& cursor, const std::function<T(std::span<const uint8_t>)>& take) {
    std::vector<T> seen;
    cursor.PrepareRead();
    for (cursor.PositionFirst();; cursor.MoveBy(1)) {
      cursor.ReadCurrentRecord(kReadForward);
      cursor.SkipInvisible(1);
      if (cursor.AtEnd()) break;
      seen.push_back(take(std::as_const(cursor).GetRecordBuffer()));
    }
    cursor.ReadUnlockTable();
    return seen;
  }
  // N of the visible records in the cursor's order.
  static std::vector<int32_t> Visible(TDataCursor& cursor) {
    return Walk<int32_t>(cursor, [&](std::span<const uint8_t> record) { return GetInt(cursor, record, "N"); });
  }

  // Runs `body` on table T opened by an engine of its own in a child process: its answer.
  int InChildCursor(const std::function<int(TDataCursor&)>& body) {
    return testing::RunInChild([path = folder.Path() + "/", &body] {
      TDataEngine child_engine;
      child_engine.Activate(TEngineActivation{});
      TDataCursor child(*child_engine.CreateSession()->OpenDirectory("", path, false));
      child.SetTableName("T");
      child.Open();
      return body(child);
    });
  }

  static std::vector<int32_t> Numbers(int32_t count, const std::function<bool(int32_t)>& keep) {
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= count; ++n)
      if (keep(n)) numbers.push_back(n);
    return numbers;
  }
};

// The text of the engine error an action raises.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETavrixEngineError& error) {
    return std::to_string(error.ErrorCode()) + " " + error.what();
  }
  return "";
}

TEST_F(CursorFilters, SixtyFourFiltersAndHandles) {
  TDataCursor& cursor = Rows(10);
  for (int32_t i = 0; i < TDataCursor::kMaxFilters; ++i) Add(cursor, "N > " + std::to_string(i));
  EXPECT_EQ(EngineErrorCodeOf([&] { Add(cursor, "N > 0"); }), TAVRIX_INTERNALLIMIT);
  EXPECT_EQ(cursor.GetFilterCount(), 64);
  cursor.ActivateFilter(nullptr);
  // Every filter N > i for i < 64 holds only where N > 63.
  EXPECT_EQ(cursor.GetRecordCount(), 0u);
  TFilter* first = cursor.GetFilter(0);
  cursor.DropFilter(first);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.DropFilter(first); }), TAVRIX_NOSUCHFILTER);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ActivateFilter(first); }), TAVRIX_NOSUCHFILTER);
  cursor.DropFilter(nullptr);
  EXPECT_EQ(cursor.GetFilterCount(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 10u);
}

TEST_F(CursorFilters, TextErrorsNameTheirPosition) {
  TDataCursor& cursor = Rows(3);
  struct TCase {
    std::string text;
    std::string part;
  } cases[] = {
      {"N = ", "at line 1, column 5"},
      {"N > 1 AND\n  V = = 2", "at line 2, column 7"},
      {"Nope > 1", "at line 1, column 1"},
      {"'abc'", "filter expression must be a boolean expression"},
      {"N +", "Filter error for the table 'T'"},
  };
  for (const TCase& c : cases) {
    const std::string text = ErrorText([&] { Add(cursor, c.text); });
    EXPECT_EQ(text.substr(0, 6), "10051 ") << c.text;
    EXPECT_NE(text.find(c.part), std::string::npos) << c.text << " -> " << text;
  }
  EXPECT_EQ(cursor.GetFilterCount(), 0);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.AddFilter(nullptr, nullptr, nullptr, false, nullptr, false, false, false,
                                                     false); }),
            TAVRIX_INVALIDFILTER);
}

TEST_F(CursorFilters, NullRulesAndColumnFreeTexts) {
  constexpr int32_t kCount = 60;
  TDataCursor& cursor = Rows(kCount);
  const auto v_null = [](int32_t n) { return n % 7 == 0; };
  struct TCase {
    std::string text;
    std::function<bool(int32_t)> keep;
  } cases[] = {
      {"V > NULL", [](int32_t) { return false; }},
      {"V < NULL", [](int32_t) { return false; }},
      {"V = NULL", v_null},
      {"V IS NULL", v_null},
      {"V >= NULL", v_null},
      {"V <> 3", [&](int32_t n) { return v_null(n) || n % 10 != 3; }},
      {"V NOT IN (1, 2)", [&](int32_t n) { return v_null(n) || (n % 10 != 1 && n % 10 != 2); }},
      {"V BETWEEN 2 AND NULL", [](int32_t) { return false; }},
      {"V NOT BETWEEN 2 AND NULL", [](int32_t) { return true; }},
      {"1 = 1", [](int32_t) { return true; }},
      {"1 = 0", [](int32_t) { return false; }},
      {"(1 = 1) AND (N > 55)", [](int32_t n) { return n > 55; }},
      {"NOT (N < 50) OR (V = 0)", [&](int32_t n) { return n >= 50 || (!v_null(n) && n % 10 == 0); }},
  };
  for (const TCase& c : cases) {
    TFilter* filter = Add(cursor, c.text);
    cursor.ActivateFilter(filter);
    const std::vector<int32_t> expected = Numbers(kCount, c.keep);
    EXPECT_EQ(Visible(cursor), expected) << c.text;
    EXPECT_EQ(cursor.GetRecordCount(), expected.size()) << c.text;
    cursor.DropFilter(filter);
  }
}

// Lets through even N, keeping the highest N it was asked about; raises at N = `raise_at`.
struct TEvenRoutine {
  TDataCursor* cursor = nullptr;
  int32_t highest = 0;
  int32_t raise_at = 0;
  static bool Test(void* owner, uint16_t size, const uint8_t* record, uint32_t) {
    auto& self = *static_cast<TEvenRoutine*>(owner);
    const int32_t n = GetInt(*self.cursor, std::span<const uint8_t>(record, size), "N");
    self.highest = std::max(self.highest, n);
    if (n == self.raise_at) RaiseEngineError(TAVRIX_INVALIDFILTER);
    return n % 2 == 0;
  }
};

TEST_F(CursorFilters, CallbackFiltersNarrowAndRaise) {
  TDataCursor& cursor = Rows(40);
  TEvenRoutine even{&cursor};
  // Added first but narrow: it goes after the filter without the flag and sees only its records.
  TFilter* callback = cursor.AddFilter(&even, nullptr, nullptr, false, &TEvenRoutine::Test, true, false, false,
                                       false);
  TFilter* small = Add(cursor, "N <= 10");
  EXPECT_EQ(cursor.GetFilter(0), small);
  EXPECT_EQ(cursor.GetFilter(1), callback);
  EXPECT_FALSE(cursor.HasActiveCallbackFilter());
  cursor.ActivateFilter(small);
  cursor.ActivateFilter(callback);
  EXPECT_TRUE(cursor.HasActiveCallbackFilter());
  EXPECT_EQ(even.highest, 10);
  EXPECT_EQ(Visible(cursor), (std::vector<int32_t>{2, 4, 6, 8, 10}));
  cursor.DeactivateFilter(small);
  EXPECT_EQ(cursor.GetRecordCount(), 5u);  // the callback's bitmap stays as it was built
  cursor.DropFilter(small);

  TEvenRoutine raising{&cursor, 0, 13};
  TFilter* failing = cursor.AddFilter(&raising, nullptr, nullptr, false, &TEvenRoutine::Test, false, false, false,
                                      false);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ActivateFilter(failing); }), TAVRIX_INVALIDFILTER);
  EXPECT_TRUE(failing->Active());
  EXPECT_FALSE(cursor.ReadLocked());
}

TEST_F(CursorFilters, VisibleCountAndKeyListFollowOwnChanges) {
  constexpr int32_t kCount = 1000;
  TDataCursor& cursor = Rows(kCount);
  EXPECT_TRUE(cursor.BitmapPositioning());
  EXPECT_EQ(cursor.GetRecordCount(), uint32_t(kCount));
  TFilter* unused = Add(cursor, "N > 5");
  EXPECT_EQ(cursor.GetRecordCount(), uint32_t(kCount));
  cursor.DropFilter(unused);

  cursor.SelectIndex(0);
  cursor.Resync();
  EXPECT_FALSE(cursor.BitmapPositioning());
  // 5 of 1000 slots (0.5 percent): a key list of five sorted keys.
  TFilter* few = Add(cursor, "N IN (900, 17, 450, 3, 999, 2000)");
  cursor.ActivateFilter(few);
  EXPECT_EQ(cursor.GetRecordCount(), 5u);
  ASSERT_EQ(cursor.GetFilteredKeyCount(), 5);
  for (int32_t i = 1; i < 5; ++i)
    EXPECT_LT(cursor.CompareKeys(cursor.GetFilteredKey(i - 1), cursor.GetFilteredKey(i), cursor.GetKeySize()), 0);
  EXPECT_EQ(Visible(cursor), (std::vector<int32_t>{3, 17, 450, 900, 999}));

  // Record 450 changed so that it fails the filter; a new record that passes it.
  ASSERT_TRUE(GoToRecordID(cursor, 450));
  TRecordBytes record = NewRecord(cursor);
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  ASSERT_EQ(GetInt(cursor, record, "N"), 450);
  SetInt(cursor, record, "N", 1450);
  cursor.ModifyRecord(record);
  EXPECT_EQ(cursor.GetRecordCount(), 4u);
  EXPECT_EQ(cursor.GetFilteredKeyCount(), 4);
  EXPECT_EQ(Visible(cursor), (std::vector<int32_t>{3, 17, 900, 999}));
  record = NewRecord(cursor);
  SetInt(cursor, record, "N", 2000);
  cursor.AppendRecord(record);
  EXPECT_EQ(cursor.GetRecordCount(), 5u);
  EXPECT_EQ(cursor.GetFilteredKeyCount(), 5);
  EXPECT_EQ(Visible(cursor), (std::vector<int32_t>{3, 17, 900, 999, 2000}));

  // Deleting a visible record lowers the count and takes its key out.
  cursor.PrepareRead();
  cursor.PositionFirst();
  cursor.ReadCurrentRecord(kReadForward);
  cursor.ReadUnlockTable();
  const TRecordBytes first(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
  ASSERT_EQ(GetInt(cursor, first, "N"), 3);
  cursor.DeleteRecord(first);
  EXPECT_EQ(cursor.GetRecordCount(), 4u);
  EXPECT_EQ(cursor.GetFilteredKeyCount(), 4);
  EXPECT_EQ(Visible(cursor), (std::vector<int32_t>{17, 900, 999, 2000}));
  cursor.DropFilter(few);

  // 20 of 1000 is above the threshold of 1 percent: no key list; nor with a range.
  TFilter* more = Add(cursor, "N <= 21");
  cursor.ActivateFilter(more);
  EXPECT_EQ(cursor.GetRecordCount(), 20u);
  EXPECT_EQ(cursor.GetFilteredKeyCount(), 0);
  cursor.DropFilter(more);
}

TEST_F(CursorFilters, RangeAndFilterTogether) {
  TDataCursor& cursor = Rows(100);
  cursor.SelectIndex(0);
  cursor.Resync();
  TRecordBytes low = NewRecord(cursor), high = NewRecord(cursor);
  SetInt(cursor, low, "N", 20);
  SetInt(cursor, high, "N", 40);
  cursor.SetRange(false, low.data(), 1, high.data(), 1);
  TFilter* odd = Add(cursor, "V IN (1, 3, 5, 7, 9)");
  cursor.ActivateFilter(odd);
  const std::vector<int32_t> expected =
      Numbers(100, [](int32_t n) { return n >= 20 && n <= 40 && n % 2 == 1 && n % 7 != 0; });
  EXPECT_EQ(Visible(cursor), expected);
  EXPECT_EQ(cursor.GetRecordCount(), expected.size());
  EXPECT_EQ(cursor.GetFilteredKeyCount(), 0);
}

// Natural order stands on the live slots, taken from the free-slot chain while it accounts
// for every free slot (a few records read) and from a pass over the slots otherwise; a slot
// scan of every record is the reference.
TEST_F(CursorFilters, NaturalOrderStandsOnLiveSlotsWithFreeSlots) {
  TDataCursor& cursor = Rows(200);
  const auto remove = [&](int32_t n) {
    ASSERT_TRUE(GoToRecordID(cursor, uint32_t(n)));
    const TRecordBytes record(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
    cursor.DeleteRecord(record);
  };
  const auto visible_ids = [&] { return Walk<uint32_t>(cursor, &TCursorStorage::GetRecordID); };
  // The visible set, recomputed, and filters that drop free slots from a set of their own.
  const auto check = [&](const std::string& state, bool from_chain) {
    const uint64_t before = cursor.GetRecordsRead();
    cursor.Resync();
    if (from_chain) {
      EXPECT_LT(cursor.GetRecordsRead() - before, 20u) << state;
    }
    // The count before navigation, which would correct it on meeting a free slot.
    const uint32_t count = cursor.GetRecordCount();
    const std::vector<uint32_t> live = LiveRecordIDs(cursor);
    EXPECT_EQ(count, live.size()) << state;
    EXPECT_EQ(visible_ids(), live) << state;
    for (const char* text : {"1 = 1", "NOT (N > 1000)"}) {
      TFilter* filter = Add(cursor, text);
      cursor.ActivateFilter(filter);
      EXPECT_EQ(cursor.GetRecordCount(), live.size()) << state << ": " << text;
      EXPECT_EQ(visible_ids(), live) << state << ": " << text;
      cursor.DropFilter(filter);
    }
  };
  for (const int32_t n : {150, 3, 77, 199, 42}) remove(n);
  check("five deleted", true);

  // Another process deletes two more and appends one into the head of the chain.
  const int changed = InChildCursor([](TDataCursor& child) {
    for (const uint32_t id : {10u, 120u}) {
      if (!GoToRecordID(child, id)) return 1;
      const TRecordBytes record(child.GetRecordBuffer().begin(), child.GetRecordBuffer().end());
      child.DeleteRecord(record);
    }
    TRecordBytes record = NewRecord(child);
    SetInt(child, record, "N", 301);
    child.AppendRecord(record, false);
    return 0;
  });
  ASSERT_EQ(changed, 0);
  cursor.Refresh();
  check("deleted and appended by another process", true);

  // A slot freed off the chain: the chain no longer accounts for every free slot.
  cursor.CopyCursor = true;
  remove(100);
  cursor.CopyCursor = false;
  check("a slot off the chain", false);

  // More free slots than the chain is walked for.
  for (int32_t n = 6; n <= 200; n += 6)
    if (n != 42 && n != 120 && n != 150) remove(n);
  check("many deleted", false);
}

// Records the cursor appends after its table was emptied pass its filters and range as they
// would on a table empty from its creation: emptied by EmptyTable, by deleting every record,
// or never filled; with an expression filter, a callback filter and a range on an index.
TEST_F(CursorFilters, AppendsAfterEmptyingPassFiltersAndRange) {
  enum class TEmptied { Created, EmptyTable, EveryRecordDeleted };
  // A filter the index answers (counted from its pages), one it does not, one few enough
  // records pass for a key list in index order, a callback filter, each in natural and in
  // index order; a range on the index.
  struct TView {
    std::string Text;
    bool Callback = false;
    bool Range = false;
    std::function<bool(int32_t)> Passes;
  };
  const std::vector<TView> views = {
      {"N >= 20 AND N <= 40", false, false, [](int32_t n) { return n >= 20 && n <= 40; }},
      {"V = 4", false, false, [](int32_t n) { return n % 10 == 4; }},
      {"N IN (13, 17)", false, false, [](int32_t n) { return n == 13 || n == 17; }},
      {"", true, false, [](int32_t n) { return n % 2 == 0; }},
      {"", false, true, [](int32_t n) { return n >= 20 && n <= 40; }},
  };
  const auto append = [](TDataCursor& cursor, int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; ++n) {
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "N", n);
      SetInt(cursor, record, "V", n % 10);
      cursor.AppendRecord(record);
    }
  };
  int32_t tables = 0;
  for (const TEmptied emptied : {TEmptied::Created, TEmptied::EmptyTable, TEmptied::EveryRecordDeleted})
    for (const TView& view : views)
      for (const uint8_t order : {kNaturalOrderIndex, uint8_t(0)}) {
        if (view.Range && order == kNaturalOrderIndex) continue;
        const std::string table = "E" + std::to_string(++tables);
        const std::string state = table + " emptied " + std::to_string(int(emptied)) + ", " +
                                  (view.Range ? "range" : view.Callback ? "callback" : view.Text) + ", order " +
                                  std::to_string(order);
        Create(table, NumbersTable());
        TDataCursor& cursor = NewCursor(table);
        cursor.Exclusive = true;
        cursor.Open();
        if (emptied != TEmptied::Created) append(cursor, 1, 200);
        cursor.SelectIndex(order);
        cursor.Resync();
        TEvenRoutine even{&cursor};
        if (view.Range) {
          TRecordBytes low = NewRecord(cursor), high = NewRecord(cursor);
          SetInt(cursor, low, "N", 20);
          SetInt(cursor, high, "N", 40);
          cursor.SetRange(false, low.data(), 1, high.data(), 1);
        } else {
          cursor.ActivateFilter(view.Callback ? cursor.AddFilter(&even, nullptr, nullptr, false, &TEvenRoutine::Test,
                                                                 false, false, false, false)
                                              : Add(cursor, view.Text));
        }
        if (emptied == TEmptied::EmptyTable) {
          cursor.EmptyTable();
        } else if (emptied == TEmptied::EveryRecordDeleted) {
          cursor.SelectIndex(kNaturalOrderIndex);
          for (uint32_t id = 1; id <= 200; ++id) {
            ASSERT_TRUE(GoToRecordID(cursor, id)) << state;
            const TRecordBytes record(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
            cursor.DeleteRecord(record);
          }
          cursor.SelectIndex(order);
        }
        EXPECT_EQ(cursor.GetRecordCount(), 0u) << state;
        EXPECT_TRUE(Visible(cursor).empty()) << state;
        append(cursor, 11, 50);
        const std::vector<int32_t> expected = Numbers(50, [&](int32_t n) { return n >= 11 && view.Passes(n); });
        EXPECT_EQ(cursor.GetRecordCount(), expected.size()) << state;
        // Natural order follows the slots, which the deletes left for reuse in their own order.
        std::vector<int32_t> seen = Visible(cursor);
        if (order == kNaturalOrderIndex) std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected) << state;
      }
}

TEST_F(CursorFilters, ChangeByAnotherProcessSeenAtNextReadLock) {
  TDataCursor& cursor = Rows(50);
  TFilter* filter = Add(cursor, "V = 4");
  cursor.ActivateFilter(filter);
  EXPECT_EQ(cursor.GetRecordCount(), 4u);  // 4, 24, 34, 44 (V of 14 is NULL)
  const int changed = InChildCursor([](TDataCursor& child) {
    for (int32_t n = 101; n <= 103; ++n) {
      TRecordBytes record = NewRecord(child);
      SetInt(child, record, "N", n);
      SetInt(child, record, "V", 4);
      child.AppendRecord(record, false);
    }
    if (!GoToRecordID(child, 24)) return 1;
    TRecordBytes record = NewRecord(child);
    if (BeginEdit(child, record) != 0) return 2;
    SetInt(child, record, "V", 5);
    child.ModifyRecord(record);
    return 0;
  });
  ASSERT_EQ(changed, 0);
  EXPECT_EQ(cursor.GetRecordCount(), 4u);  // nothing seen before the next read lock
  cursor.Refresh();
  EXPECT_EQ(cursor.GetRecordCount(), 6u);
  EXPECT_EQ(Visible(cursor), (std::vector<int32_t>{4, 34, 44, 101, 102, 103}));
}

}  // namespace
}  // namespace tavrix
