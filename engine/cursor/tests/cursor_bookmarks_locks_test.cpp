// Bookmarks, field and index lookups, flushing, and the locks and semaphores a cursor takes,
// with a second real process holding the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/navigation_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

struct CursorBookmarksLocks : CursorDatabaseFixture {
  // Table "T" with N = 10..50 in slots 1..5.
  TDataCursor& FiveRows() {
    Create("T", NumbersTable());
    TDataCursor& cursor = Open("T");
    for (int32_t i = 1; i <= 5; ++i) StoreRow(cursor, 10 * i);
    cursor.SetToBegin();
    return cursor;
  }
  TDataCursor& OtherSessionCursor() {
    TDataSession* other = engine.CreateSession();
    other->SetLockRetryCount(0);
    TDataCursor& cursor = NewCursor("T", other->OpenDirectory("", folder.Path() + "/", false));
    cursor.Open();
    return cursor;
  }
  // A child process with an engine of its own that opens "T", runs `hold` on it and keeps
  // what it took until the holder is released.
  std::unique_ptr<testing::TChildHolder> Holder(const std::function<bool(TDataCursor&)>& hold) {
    const std::string path = folder.Path() + "/";
    return std::make_unique<testing::TChildHolder>([path, hold] {
      static TDataEngine child_engine;
      child_engine.Activate(TEngineActivation{});
      TDataSession* child_session = child_engine.CreateSession();
      TDataDirectory* child_directory = child_session->OpenDirectory("", path, false);
      static TDataCursor* cursor = nullptr;
      cursor = new TDataCursor(*child_directory);
      cursor->SetTableName("T");
      cursor->Open();
      return hold(*cursor) ? 0 : 1;
    });
  }
};

int32_t Current(const TDataCursor& cursor) { return RowNumber(cursor.GetRecordBuffer()); }

TEST_F(CursorBookmarksLocks, BookmarksNameOneRecordInTheirOrder) {
  TDataCursor& cursor = FiveRows();
  ASSERT_TRUE(cursor.SetToRecNo(3));
  const std::vector<uint8_t> at_30 = cursor.GetBookmark();
  EXPECT_EQ(at_30.size(), cursor.CurrentIndex().KeyLength());
  cursor.SetToEnd();
  EXPECT_TRUE(cursor.SetToBookmark(at_30.data(), false));
  EXPECT_EQ(Current(cursor), 30);
  EXPECT_EQ(cursor.CompareBookmarks(at_30.data(), cursor.GetBookmark().data()), 0);

  // The bookmarked record goes: the next visible record, false (true with keep-edges).
  TDataCursor& other = OtherSessionCursor();
  FreeRow(other, 3);
  cursor.Refresh();  // cached pages are trusted until the table is looked at again
  EXPECT_FALSE(cursor.SetToBookmark(at_30.data(), false));
  EXPECT_EQ(Current(cursor), 40);
  EXPECT_TRUE(cursor.SetToBookmark(at_30.data(), true));
  EXPECT_EQ(Current(cursor), 40);
  EXPECT_LT(cursor.CompareBookmarks(at_30.data(), cursor.GetBookmark().data()), 0);
  // A bookmark area longer than the key (a dataset's, kept from another index) gets zeros past it.
  const std::vector<uint8_t> at_40 = cursor.GetBookmark();
  std::vector<uint8_t> area(at_40.size() + 6, 0xEE);
  cursor.CopyBookmark(area);
  std::vector<uint8_t> expected = at_40;
  expected.resize(area.size(), 0);
  EXPECT_EQ(area, expected);

  // Natural order: 4 bytes holding the slot, compared as numbers.
  cursor.SelectIndex(kNaturalOrderIndex);
  cursor.Resync();
  EXPECT_EQ(cursor.GetBookmark().size(), 4u);
  std::fill(area.begin(), area.end(), uint8_t(0xEE));
  cursor.CopyBookmark(area);
  expected.assign(area.size(), 0);
  StoreLE32(expected.data(), 4);
  EXPECT_EQ(area, expected);
  EXPECT_EQ(cursor.ClearBookmark(), std::vector<uint8_t>(4, 0));
  uint8_t five[4], seven[4];
  StoreLE32(five, 5);
  StoreLE32(seven, 7);
  EXPECT_EQ(cursor.CompareBookmarks(five, seven), -1);
  EXPECT_EQ(cursor.CompareBookmarks(seven, five), 1);
  uint8_t slot3[4];
  StoreLE32(slot3, 3);
  EXPECT_FALSE(cursor.SetToBookmark(slot3, false));  // slot 3 is free now
  EXPECT_EQ(Current(cursor), 40);

  // Another cursor's record: found, or 8710 once it is gone.
  other.SetToRecNo(2);
  cursor.SelectIndex(0);
  cursor.Resync();
  cursor.SetToCursor(other);
  EXPECT_EQ(Current(cursor), 20);
  TDataCursor& third = OtherSessionCursor();
  FreeRow(third, 2);
  cursor.Refresh();
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.SetToCursor(other); }), TAVRIX_RECNOTFOUND);
}

TEST_F(CursorBookmarksLocks, FieldAndIndexLookups) {
  TDataCursor& cursor = FiveRows();
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.GetFieldDefAt(0); }), TAVRIX_OUTOFRANGE);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.GetFieldDefAt(3); }), TAVRIX_OUTOFRANGE);
  EXPECT_EQ(cursor.GetFieldDefAt(2).Name(), "V");
  EXPECT_EQ(cursor.FindFieldDefByNumber(1).Name(), "N");
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.FindFieldDefByNumber(9); }), TAVRIX_OUTOFRANGE);
  EXPECT_EQ(cursor.FieldByName("v").Number(), 2);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.FieldByName("W"); }), TAVRIX_OUTOFRANGE);
  EXPECT_TRUE(cursor.FieldExists("n"));
  EXPECT_FALSE(cursor.FieldExists("RecordID"));
  EXPECT_EQ(cursor.GetFieldNumber("recordhash"), -2);
  EXPECT_EQ(cursor.GetFieldNumber("RECORDID"), -1);
  EXPECT_EQ(cursor.GetFieldNumber("V"), 2);
  EXPECT_EQ(cursor.GetFieldNumber("W"), 0);
  ASSERT_NE(cursor.FindFieldDef("RecordHash"), nullptr);
  EXPECT_EQ(cursor.FindFieldDef("W"), nullptr);
  ASSERT_NE(cursor.GetTableFieldDef(-1), nullptr);
  EXPECT_EQ(cursor.GetSourceFieldDef("N")->Name(), "N");
  EXPECT_EQ(cursor.GetIndexDefinition(1).Name(), "ByV");

  // The table's size is its three files' sizes as the file system has them; 0 when closed.
  cursor.FlushOSBuffers();
  uint64_t on_disk = 0;
  for (const char* name : {"t.dat", "t.idx"}) on_disk += std::filesystem::file_size(folder.File(name));
  EXPECT_EQ(cursor.GetTableSize(), on_disk);
  EXPECT_EQ(cursor.GetBlobFileSize(), 0u);
  cursor.Close();
  EXPECT_EQ(cursor.GetTableSize(), 0u);
}

// Writes reach the files for another process; the cursor does not take its own flush for a
// change by someone else.
TEST_F(CursorBookmarksLocks, FlushedRowsReachAnotherProcess) {
  TDataCursor& cursor = FiveRows();
  EXPECT_FALSE(cursor.TableChanged());
  const int counted = testing::RunInChild([path = folder.Path() + "/"] {
    TDataEngine child_engine;
    child_engine.Activate(TEngineActivation{});
    TDataCursor child(*child_engine.CreateSession()->OpenDirectory("", path, false));
    child.SetTableName("T");
    child.Open();
    return int(child.GetRecordCount());
  });
  EXPECT_EQ(counted, 5);
  cursor.DiscardTableBuffers(true, true, false);
  cursor.Resync();
  EXPECT_EQ(cursor.GetRecordCount(), 5u);
}

TEST_F(CursorBookmarksLocks, RecordAndTableLocksBetweenProcesses) {
  TDataCursor& cursor = FiveRows();
  {
    auto holder = Holder([](TDataCursor& c) {
      c.LockRecord(2);
      c.ReadUnlockTable();
      return c.Table()->IsRecordLocked(2);
    });
    ASSERT_EQ(holder->SetupResult(), 0);
    EXPECT_EQ(EngineErrorCodeOf([&] { cursor.LockRecord(2); }), TAVRIX_RECLOCKFAILED);
    cursor.ReadUnlockTable();
    EXPECT_EQ(EngineErrorCodeOf([&] { cursor.LockTable(); }), TAVRIX_LOCKED);
    cursor.LockRecord(3);  // another record is free to take
    cursor.ReadUnlockTable();
    EXPECT_EQ(EngineErrorCodeOf([&] { cursor.LockTable(); }), TAVRIX_LOCKED);  // a record lock of ours
    cursor.UnlockRecord(3);
    EXPECT_EQ(EngineErrorCodeOf([&] { cursor.UnlockRecord(3); }), TAVRIX_UNLOCKFAILED);
  }
  // Released with the child: now the table lock holds the records against the other side.
  cursor.LockTable();
  auto refused = Holder([](TDataCursor& c) {
    try {
      c.LockRecord(1);
    } catch (const ETavrixEngineError& error) {
      return error.ErrorCode() == TAVRIX_RECLOCKFAILED;
    }
    return false;
  });
  EXPECT_EQ(refused->SetupResult(), 0);
  refused->Release();
  cursor.UnlockTable();
}

TEST_F(CursorBookmarksLocks, SemaphoresBetweenProcesses) {
  TDataCursor& cursor = FiveRows();
  auto holder = Holder([](TDataCursor& c) { return c.LockSemaphore(5); });
  ASSERT_EQ(holder->SetupResult(), 0);
  EXPECT_FALSE(cursor.LockSemaphore(5));
  EXPECT_TRUE(cursor.LockSemaphore(6));
  EXPECT_FALSE(cursor.LockSemaphore(0));
  EXPECT_FALSE(cursor.LockSemaphore(1025));
  EXPECT_FALSE(cursor.UnlockSemaphore(5));  // not ours
  holder->Release();
  EXPECT_TRUE(cursor.LockSemaphore(5));
  EXPECT_TRUE(cursor.UnlockSemaphore(5));
  EXPECT_TRUE(cursor.UnlockSemaphore(6));
}

// Each lock that finds the table changed brings the cursor back in step: the deleted current
// record is replaced by the next one and the count follows.
TEST_F(CursorBookmarksLocks, LocksResynchroniseAfterAnotherWriter) {
  TDataCursor& cursor = FiveRows();
  TDataCursor& other = OtherSessionCursor();
  const std::vector<std::pair<const char*, std::function<void()>>> locks = {
      {"write lock", [&] { cursor.WriteLockTable(); cursor.WriteUnlockTable(); }},
      {"read lock", [&] { cursor.ReadLockTable(); cursor.ReadUnlockTable(); }},
      {"table lock", [&] { cursor.LockTable(); cursor.UnlockTable(); }},
      {"record lock", [&] { cursor.LockRecord(5); cursor.ReadUnlockTable(); cursor.UnlockRecord(5); }},
  };
  uint32_t freed = 1;
  for (const auto& [name, lock] : locks) {
    SCOPED_TRACE(name);
    cursor.SetToBegin();
    cursor.PrepareRead();
    cursor.PositionFirst();
    cursor.ReadCurrentRecord(0);
    cursor.ReadUnlockTable();
    const int32_t first = Current(cursor);
    FreeRow(other, freed++);
    lock();
    EXPECT_EQ(Current(cursor), first + 10);
    EXPECT_EQ(cursor.GetRecordCount(), 5u - (freed - 1));
    EXPECT_FALSE(cursor.TableChanged());
  }
}

TEST_F(CursorBookmarksLocks, ExclusiveCursorsTakeNoLocks) {
  Create("T", NumbersTable());
  TDataCursor& cursor = NewCursor("T");
  cursor.Exclusive = true;
  cursor.Open();
  StoreRow(cursor, 10);
  cursor.SetToBegin();
  cursor.LockRecord(1);
  cursor.LockTable();
  EXPECT_FALSE(cursor.Table()->IsRecordLocked(1));
  EXPECT_FALSE(cursor.Table()->TableLocked());
  EXPECT_FALSE(cursor.ReadLockTableOnly());
  EXPECT_TRUE(cursor.LockSemaphore(1));  // semaphores still work
}

}  // namespace
}  // namespace tavrix
