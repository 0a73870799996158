// Editing through the dataset: record locks between two sessions and two processes, a post
// of a record changed meanwhile, copy-on-append of a memo, the field-write rules and
// bookmark comparison.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/lib/error_codes.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

constexpr int kLocked = 10258;
constexpr int kChanged = 8708;

// Two sessions on the test folder, both answering a refused lock at once.
struct TwoSessions : CursorDataSetFixture {
  TwoSessions() {
    Engine().DefaultSession()->SetLockRetryCount(0);
    second.SetSessionName("Second");
    second.SetLockRetryCount(0);
    second.Open();
    other_database.SetSessionName("Second");
    other_database.SetDatabaseName("Other");
    other_database.SetDirectory(folder.Path());
    other_database.Open();
    CreateItemsTable(Directory(), "Items", 5);
  }
  // Stands both datasets on the record with `code`.
  void OnCode(TDataSet& dataset, int code) {
    dataset.First();
    while (!dataset.Eof() && dataset.FieldByName("CODE").AsInteger() != code) dataset.Next();
    ASSERT_FALSE(dataset.Eof()) << code;
  }
  // Opens the datasets and stands each on the record with `code`.
  void OpenOn(int code, std::initializer_list<TDataSet*> datasets) {
    for (TDataSet* dataset : datasets) {
      dataset->Open();
      OnCode(*dataset, code);
    }
  }
  TTavrixSession second;
  TTavrixDatabase other_database;
};

// The NAME of the row with `code`, read by a new cursor of `directory`. A session's open table
// keeps its pages cached; by default a read only compares the change counters that table last
// read, and the headers are read again (the cache dropped when they moved) when a lock is
// taken: a cache miss, a record lock, a write, Refresh. So a reader that must see another
// session's post at once refreshes, or its session uses strict change detection.
std::string StoredName(TDataDirectory& directory, int code, bool refresh = true) {
  TDataCursor cursor(directory);
  cursor.SetTableName("Items");
  cursor.Open();
  if (refresh) cursor.Refresh();
  TRecordBytes record(cursor.GetRecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0)
    if (GetInt(cursor, record, "CODE") == code) return GetText(cursor, record, "NAME");
  return "(missing)";
}

TEST_F(TwoSessions, AnEditsLockRefusesTheOtherSessionUntilCancelOrPost) {
  TestCursorDataSet mine(database, "Items");
  TestCursorDataSet theirs(other_database, "Items");
  OpenOn(3, {&mine, &theirs});

  mine.Edit();
  EXPECT_EQ(EngineErrorOf([&] { theirs.Edit(); }), kLocked);
  EXPECT_EQ(theirs.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(theirs.FieldByName("NAME").AsString(), "item 3") << "a refused edit leaves the record shown";
  mine.Cancel();
  theirs.Edit();
  EXPECT_EQ(EngineErrorOf([&] { mine.Edit(); }), kLocked);
  theirs.FieldByName("NAME").SetAsString("theirs");
  theirs.Post();
  EXPECT_EQ(theirs.FieldByName("NAME").AsString(), "theirs");
  EXPECT_EQ(StoredName(*other_database.EngineDirectory(), 3), "theirs");
  EXPECT_EQ(StoredName(Directory(), 3), "theirs");

  // After their post the record is free, but this dataset shows the record as it read it
  // before: the edit finds it changed. Read again, it shows their change and can be edited.
  EXPECT_EQ(mine.FieldByName("NAME").AsString(), "item 3");
  EXPECT_EQ(EngineErrorOf([&] { mine.Edit(); }), kChanged);
  EXPECT_EQ(mine.State(), TDataSetState::dsBrowse);
  mine.Refresh();
  mine.Edit();
  EXPECT_EQ(mine.FieldByName("NAME").AsString(), "theirs");
  mine.FieldByName("NAME").SetAsString("mine");
  mine.Post();
  EXPECT_EQ(StoredName(Directory(), 3), "mine");
}

TEST_F(TwoSessions, APostOfARecordChangedMeanwhileIsRefusedAndOverwritesNothing) {
  Engine().DefaultSession()->SetLockProtocol(lpOptimistic);
  TestCursorDataSet mine(database, "Items");
  TestCursorDataSet theirs(other_database, "Items");
  OpenOn(2, {&mine, &theirs});
  mine.Edit();
  mine.FieldByName("NAME").SetAsString("mine");
  theirs.Edit();
  theirs.FieldByName("NAME").SetAsString("theirs");
  theirs.Post();
  EXPECT_EQ(EngineErrorOf([&] { mine.Post(); }), kChanged);
  EXPECT_EQ(mine.State(), TDataSetState::dsEdit) << "a failed post keeps the edit";
  EXPECT_EQ(mine.FieldByName("NAME").AsString(), "mine");
  EXPECT_EQ(StoredName(Directory(), 2), "theirs");
  mine.Cancel();
}

TEST_F(TwoSessions, StrictChangeDetectionSeesTheOtherSessionsPostWithoutARefresh) {
  Engine().DefaultSession()->SetStrictChangeDetection(true);
  TestCursorDataSet mine(database, "Items");
  TestCursorDataSet theirs(other_database, "Items");
  // This session's table has the row's page cached.
  OpenOn(3, {&mine, &theirs});
  theirs.Edit();
  theirs.FieldByName("NAME").SetAsString("theirs");
  theirs.Post();

  EXPECT_EQ(StoredName(Directory(), 3, false), "theirs");
  OnCode(mine, 3);
  EXPECT_EQ(mine.FieldByName("NAME").AsString(), "theirs");
}

TEST_F(TwoSessions, CancellingANewRecordLeavesTheLockOfAnotherDatasetOfTheSession) {
  // Record locks belong to the session's open table, shared by its datasets.
  TestCursorDataSet editing(database, "Items");
  TestCursorDataSet adding(database, "Items");
  TestCursorDataSet theirs(other_database, "Items");
  OpenOn(5, {&editing, &adding, &theirs});
  editing.Edit();
  for (bool copy : {false, true}) {
    adding.SetCopyOnAppend(copy);
    adding.Insert();
    adding.Cancel();
    adding.Append();
    adding.Cancel();
    EXPECT_EQ(EngineErrorOf([&] { theirs.Edit(); }), kLocked) << "copy-on-append " << copy;
    if (theirs.State() == TDataSetState::dsEdit) theirs.Cancel();
  }
  EXPECT_EQ(adding.Cursor()->GetOpenBlobCount(), 0);
  editing.Cancel();
  theirs.Edit();
  theirs.Cancel();
}

// A move between two appends, by the appending dataset or another session's, leaves no table
// lock behind: neither the next append's write lock nor the other session's is refused, in or
// out of a transaction.
TEST_F(TwoSessions, AMoveBetweenAppendsLeavesTheNextAppendsWriteLock) {
  TestCursorDataSet mine(database, "Items");
  TestCursorDataSet theirs(other_database, "Items");
  OpenOn(5, {&mine, &theirs});
  const auto add = [](TDataSet& dataset, int code) {
    dataset.Append();
    dataset.FieldByName("CODE").SetAsInteger(code);
    dataset.FieldByName("NAME").SetAsString("item " + std::to_string(code));
    dataset.Post();
  };
  int code = 100;
  int expected = 5;
  for (const bool in_transaction : {false, true}) {
    for (const int distance : {-1, 1, -3, 2}) {
      const std::string context = "transaction " + std::to_string(in_transaction) + ", move " + std::to_string(distance);
      if (in_transaction) database.StartTransaction();
      EXPECT_EQ(EngineErrorOf([&] { add(mine, ++code); }), 0) << context;
      mine.MoveBy(distance);
      theirs.MoveBy(distance);
      EXPECT_EQ(EngineErrorOf([&] { add(mine, ++code); }), 0) << context;
      mine.MoveBy(distance);
      theirs.MoveBy(-distance);
      if (in_transaction) database.Commit(false);
      mine.MoveBy(distance);
      expected += 2;
      EXPECT_EQ(EngineErrorOf([&] { add(theirs, ++code); }), 0) << context;
      ++expected;
      EXPECT_EQ(int(TableRecordCount(Directory(), "Items")), expected) << context;
    }
  }
}

TEST_F(TwoSessions, ADatasetFreedInAnEditLeavesNoRecordLock) {
  TestCursorDataSet keeping(database, "Items");  // holds the session's table open
  TestCursorDataSet theirs(other_database, "Items");
  OpenOn(4, {&keeping, &theirs});
  {
    TestCursorDataSet mine(database, "Items");
    OpenOn(4, {&mine});
    mine.Edit();
    mine.FieldByName("NAME").SetAsString("never posted");
  }
  theirs.Edit();
  EXPECT_EQ(theirs.FieldByName("NAME").AsString(), "item 4");
  theirs.Cancel();
  keeping.Edit();
  keeping.Cancel();
}

TEST_F(TwoSessions, AnotherProcessesLockRefusesTheEditAndItsChangeRefusesThePost) {
  const std::string path = folder.Path();
  {
    testing::TChildHolder holder([path] {
      // Kept until the child exits, with the lock.
      auto* other = new OtherProcess(path);
      TRecordBytes record;
      if (!other->OnCode(4, record)) return 1;
      return other->cursor->GetCurRecord(record, true) == 0 ? 0 : 2;
    });
    ASSERT_EQ(holder.SetupResult(), 0);
    TestCursorDataSet mine(database, "Items");
    mine.Open();
    OnCode(mine, 4);
    EXPECT_EQ(EngineErrorOf([&] { mine.Edit(); }), kLocked);
    holder.Release();
    // The other way round: the dataset's edit holds the record against the other process.
    const auto other_locks = [path] {
      OtherProcess other(path);
      TRecordBytes record;
      if (!other.OnCode(4, record)) return 1;
      return EngineErrorOf([&] { other.cursor->GetCurRecord(record, true); }) == kLocked ? 2 : 0;
    };
    mine.Edit();
    EXPECT_EQ(testing::RunInChild(other_locks), 2);
    mine.FieldByName("NAME").SetAsString("after refusal");
    mine.Post();
    EXPECT_EQ(testing::RunInChild(other_locks), 0) << "the post released the lock";
    // Another process sees the post at once.
    EXPECT_EQ(testing::RunInChild([path] {
                OtherProcess other(path);
                TRecordBytes record;
                if (!other.OnCode(4, record)) return 1;
                return GetText(*other.cursor, record, "NAME") == "after refusal" ? 0 : 2;
              }),
              0);
  }

  Engine().DefaultSession()->SetLockProtocol(lpOptimistic);
  TestCursorDataSet mine(database, "Items");
  mine.Open();
  OnCode(mine, 4);
  mine.Edit();
  mine.FieldByName("NAME").SetAsString("mine");
  const int child = testing::RunInChild([path] {
    OtherProcess other(path);
    TRecordBytes record;
    if (!other.OnCode(4, record)) return 1;
    if (other.cursor->GetCurRecord(record, true) != 0) return 2;
    SetText(*other.cursor, record, "NAME", "other process");
    other.cursor->ModifyRecord(record);
    return 0;
  });
  ASSERT_EQ(child, 0);
  EXPECT_EQ(EngineErrorOf([&] { mine.Post(); }), kChanged);
  mine.Cancel();
  EXPECT_EQ(StoredName(Directory(), 4), "other process");

  // A record the other process deleted cannot be edited, and stays shown until refreshed.
  Engine().DefaultSession()->SetLockProtocol(lpPessimistic);
  OnCode(mine, 5);
  ASSERT_EQ(testing::RunInChild([path] {
              OtherProcess other(path);
              TRecordBytes record;
              if (!other.OnCode(5, record)) return 1;
              other.cursor->DeleteRecord(record);
              return 0;
            }),
            0);
  EXPECT_EQ(EngineErrorOf([&] { mine.Edit(); }), kChanged);
  EXPECT_EQ(mine.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(mine.FieldByName("CODE").AsInteger(), 5);
  mine.Refresh();
  EXPECT_EQ(mine.RecordCount(), 4);
}


}  // namespace
}  // namespace tavrix
