// A forward walk (GetNextRecord) beside a writer in another process. Steps inside a leaf page
// whose records are cached take no read lock; they must still show every commit the other
// process finished before the step, and never a write-back half done.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/index_file.h"
#include "engine/core/lock_file.h"
#include "engine/cursor/filter/cursor_filter.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/cursor/index/index_page_access.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

constexpr int32_t kRecords = 60;

// A cursor of a process of its own on "Items".
struct TWalkCursor {
  explicit TWalkCursor(const std::string& folder, const std::string& table = "Items",
                       const std::string& password = "") {
    engine.Activate(TEngineActivation{});
    TDataSession* session = engine.CreateSession();
    if (!password.empty()) session->AddPassword(password);
    cursor = std::make_unique<TDataCursor>(*session->OpenDirectory("", folder + "/", false));
    cursor->SetTableName(table);
    cursor->Open();
  }
  ~TWalkCursor() {
    cursor.reset();
    engine.FreeSessions();
  }
  TDataEngine engine;
  std::unique_ptr<TDataCursor> cursor;
};

struct TSeen {
  int32_t Id;
  int32_t Code;
  std::string Name;
  bool operator==(const TSeen&) const = default;
};

void PrintTo(const TSeen& seen, std::ostream* out) {
  *out << "{ID " << seen.Id << ", CODE " << seen.Code << ", " << seen.Name << "}";
}

TSeen Current(TDataCursor& cursor, std::span<const uint8_t> record) {
  return {GetInt(cursor, record, "ID"), GetInt(cursor, record, "CODE"), GetText(cursor, record, "NAME")};
}

// The records from the current position on, to the end.
std::vector<TSeen> WalkOn(TDataCursor& cursor) {
  std::vector<TSeen> seen;
  std::vector<uint8_t> record(cursor.GetRecordSize());
  while (cursor.GetNextRecord(record) == 0) seen.push_back(Current(cursor, record));
  return seen;
}

// Sets the record's CODE and NAME ("K" and the code) through `cursor`; false when it is gone.
bool Recode(TDataCursor& cursor, int32_t id, int32_t code) {
  if (!GoToRecordID(cursor, uint32_t(id))) return false;
  TRecordBytes record(cursor.GetRecordSize());
  if (BeginEdit(cursor, record) != 0) return false;
  SetInt(cursor, record, "CODE", code);
  SetText(cursor, record, "NAME", "K" + std::to_string(code));
  cursor.ModifyRecord(record);
  return true;
}

struct CursorWalkProcesses : CursorDatabaseFixture {
  CursorWalkProcesses() {
    Create("Items", ItemsWithThreeIndexes());
    Fill(Open("Items")).Close();
  }
  // kRecords records, CODE 10, 20, ... and NAME "K" and the code.
  static TDataCursor& Fill(TDataCursor& cursor) {
    for (int32_t i = 1; i <= kRecords; ++i) {
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "CODE", 10 * i);
      SetText(cursor, record, "NAME", "K" + std::to_string(10 * i));
      cursor.AppendRecord(record);
    }
    return cursor;
  }
};

// Part-way through a walk another process changes a record ahead, adds one and deletes one;
// the walk then shows exactly what a fresh cursor finds after the record it stands on.
TEST_F(CursorWalkProcesses, AWalkShowsACommitMadeBeforeItsNextStep) {
  const struct {
    const char* name;
    uint8_t index;
  } orders[] = {{"primary", 0}, {"ByCode", 1}, {"natural", kNaturalOrderIndex}};
  int32_t round = 0;
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    // Each round changes other records, all of them past the tenth in every order.
    const int32_t changed_id = 15 + round, deleted_id = 25 + round;
    const int32_t changed_code = 10 * changed_id + 5, added_code = 10 * (12 + round) + 5;
    ++round;
    TDataCursor& cursor = Open("Items");
    cursor.SwitchToIndex(order.index);
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    TSeen standing{};
    for (int32_t i = 0; i < 10; ++i) {
      ASSERT_EQ(cursor.GetNextRecord(record), 0);
      standing = Current(cursor, record);
    }
    ASSERT_EQ(testing::RunInChild([&] {
                TWalkCursor own(folder.Path());
                TDataCursor& other = *own.cursor;
                if (!Recode(other, changed_id, changed_code)) return 1;
                TRecordBytes added = NewRecord(other);
                SetInt(other, added, "CODE", added_code);
                SetText(other, added, "NAME", "K" + std::to_string(added_code));
                other.AppendRecord(added);
                if (!GoToRecordID(other, uint32_t(deleted_id))) return 2;
                TRecordBytes gone(other.GetRecordSize());
                if (BeginEdit(other, gone) != 0) return 3;
                other.DeleteRecord(gone);
                return 0;
              }),
              0);
    const std::vector<TSeen> rest = WalkOn(cursor);

    TDataCursor& fresh = Open("Items");
    fresh.SwitchToIndex(order.index);
    fresh.SetToBegin();
    std::vector<TSeen> expected;
    bool after = false;
    for (const TSeen& seen : WalkOn(fresh)) {
      if (after) expected.push_back(seen);
      after = after || seen == standing;
    }
    ASSERT_TRUE(after) << "the record the walk stood on is gone";
    EXPECT_EQ(rest, expected);
    bool changed = false, added = false, deleted = false;
    for (const TSeen& seen : rest) {
      changed = changed || (seen.Id == changed_id && seen.Code == changed_code);
      added = added || seen.Code == added_code;
      deleted = deleted || seen.Id == deleted_id;
    }
    EXPECT_TRUE(changed && added && !deleted);
    cursor.Close();
    fresh.Close();
  }
}

// While another process keeps moving records to new codes, each one write-back of a record and
// two index entries, walks in code order never see a record whose index entry and contents
// come from different commits: the codes rise strictly and every name matches its code.
TEST_F(CursorWalkProcesses, WalksBesideAWriterNeverSeeAHalfCommit) {
  constexpr int32_t kMoves = 300;
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int result = 0;
    {
      TWalkCursor own(folder.Path());
      for (int32_t move = 1; move <= kMoves && result == 0; ++move)
        if (!Recode(*own.cursor, 1 + move % kRecords, 10 * kRecords + move)) result = 1;
    }
    _exit(result);
  }
  TDataCursor& cursor = Open("Items");
  cursor.SwitchToIndex(1);
  int32_t walks = 0;
  int status = 0;
  for (bool writer_done = false; !writer_done || walks < 3; ++walks) {
    writer_done = writer_done || waitpid(writer, &status, WNOHANG) == writer;
    cursor.SetToBegin();
    const std::vector<TSeen> seen = WalkOn(cursor);
    ASSERT_FALSE(seen.empty());
    for (size_t i = 0; i < seen.size(); ++i) {
      ASSERT_EQ(seen[i].Name, "K" + std::to_string(seen[i].Code)) << "walk " << walks << ", record " << i;
      if (i > 0) {
        ASSERT_LT(seen[i - 1].Code, seen[i].Code) << "walk " << walks << ", record " << i;
      }
    }
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // After the writer: the last walk saw its last commit.
  cursor.SetToBegin();
  const std::vector<TSeen> last = WalkOn(cursor);
  ASSERT_EQ(last.size(), size_t(kRecords));
  EXPECT_EQ(last.back().Code, 10 * kRecords + kMoves);
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// Work that needs the table alone (optimize, which replaces the files; empty; an alter or a
// restore, which open it exclusively) is refused to another process while a walk has the
// table open, and the walk goes on as before; once the walk's cursor is closed it is done,
// and a new walk shows the new files, not the ones it had mapped before.
TEST_F(CursorWalkProcesses, MaintenanceByAnotherProcessWaitsForTheWalkAndShowsAfter) {
  const auto exclusive_work = [&](bool optimize) {
    return testing::RunInChild([&] {
      TWalkCursor own(folder.Path());
      own.cursor->Close();
      own.cursor->Exclusive = true;
      try {
        if (optimize) {
          own.cursor->OptimizeTable("", true);
        } else {
          own.cursor->Open();
          own.cursor->EmptyTable();
          for (int32_t code : {7, 8, 9}) {
            TRecordBytes record = NewRecord(*own.cursor);
            SetInt(*own.cursor, record, "CODE", code);
            SetText(*own.cursor, record, "NAME", "K" + std::to_string(code));
            own.cursor->AppendRecord(record);
          }
          own.cursor->Close();
        }
      } catch (const std::exception&) {
        return 1;
      }
      return 0;
    });
  };
  TDataCursor& cursor = Open("Items");
  cursor.SwitchToIndex(1);
  cursor.SetToBegin();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(cursor.GetNextRecord(record), 0);
  EXPECT_EQ(exclusive_work(true), 1) << "optimize beside an open cursor";
  EXPECT_EQ(exclusive_work(false), 1) << "an exclusive open beside an open cursor";
  const std::vector<TSeen> rest = WalkOn(cursor);
  ASSERT_EQ(rest.size(), size_t(kRecords - 10));
  EXPECT_EQ(rest.front().Code, 110);
  cursor.Close();

  // Another process deletes records and optimizes (new files in place of the old), then
  // empties the table and refills it; a cursor opened after each shows it.
  ASSERT_EQ(testing::RunInChild([&] {
              TWalkCursor own(folder.Path());
              for (int32_t id = 1; id <= 5; ++id) {
                if (!GoToRecordID(*own.cursor, uint32_t(id))) return 1;
                TRecordBytes gone(own.cursor->GetRecordSize());
                if (BeginEdit(*own.cursor, gone) != 0) return 2;
                own.cursor->DeleteRecord(gone);
              }
              return 0;
            }),
            0);
  // A new cursor's walk in code order, with the indexes verified.
  const auto walk_anew = [&] {
    TDataCursor& fresh = Open("Items");
    fresh.SwitchToIndex(1);
    fresh.SetToBegin();
    std::vector<TSeen> seen = WalkOn(fresh);
    EXPECT_TRUE(AllIndexesVerify(fresh));
    fresh.Close();
    return seen;
  };
  ASSERT_EQ(walk_anew().size(), size_t(kRecords - 5));
  ASSERT_EQ(exclusive_work(true), 0);
  const std::vector<TSeen> optimized = walk_anew();
  ASSERT_EQ(optimized.size(), size_t(kRecords - 5));
  EXPECT_EQ(optimized.front().Code, 60);
  ASSERT_EQ(exclusive_work(false), 0);
  const std::vector<TSeen> refilled = walk_anew();
  ASSERT_EQ(refilled.size(), 3u);
  for (size_t i = 0; i < refilled.size(); ++i) {
    EXPECT_EQ(refilled[i].Code, int32_t(7 + i));
    EXPECT_EQ(refilled[i].Name, "K" + std::to_string(7 + i));
  }
}

// A key search past the held leaf, the next leaf not cached, after another process has
// committed: the search (from the root, the next leaf being read only from the cache) finds
// the commit, starts again after the refresh and counts the other process's record.
TEST_F(CursorWalkProcesses, ASearchIntoTheNextLeafShowsAnotherProcessesCommit) {
  constexpr int32_t kMore = 2000;
  {
    TDataCursor& cursor = Open("Items");
    for (int32_t i = kRecords + 1; i <= kMore; ++i) {
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "CODE", 10 * i);
      cursor.AppendRecord(record);
    }
    cursor.Close();
  }
  const auto key_of = [](TDataCursor& cursor, int32_t code) {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "CODE", code);
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    cursor.BuildKey(record, key.data());
    return key;
  };
  // The second leaf of the code index and its first code, from the index's own pages: the
  // leftmost descent's leaf, then the one its next link names.
  uint32_t second_leaf = 0;
  int32_t boundary = 0;
  {
    TDataCursor& cursor = Open("Items");
    cursor.SwitchToIndex(1);
    TIndexPageAccess& pages = cursor.IndexPages();
    TPageRef page(pages);
    ASSERT_TRUE(pages.ReadIndexPage(pages.GetIndexRootPage(), page.Out()));
    while (page->IsNode()) {
      const uint32_t child = page->GetEntryRef(1);
      ASSERT_TRUE(pages.ReadIndexPage(child, page.Out()));
    }
    second_leaf = page->GetNextPage();
    ASSERT_NE(second_leaf, 0u) << "the index fits one leaf";
    ASSERT_TRUE(pages.ReadIndexPage(second_leaf, page.Out()));
    ASSERT_TRUE(page->IsLeaf());
    ASSERT_GT(page->GetKeyCount(), 0);
    const uint32_t slot = page->GetEntryRef(1);
    page.Release();
    cursor.ReadRecordBySlot(slot);
    boundary = GetInt(cursor, cursor.GetRecordBuffer(), "CODE");
    cursor.ReadUnlockTable();
    cursor.Close();
  }
  ASSERT_GT(boundary, 10);
  ASSERT_LT(boundary, 10 * kMore);
  TDataCursor& cursor = Open("Items");
  cursor.SwitchToIndex(1);
  cursor.ReadUnlockTable();
  ASSERT_TRUE(cursor.SeekKey(key_of(cursor, 10).data(), true, false));
  cursor.ReadUnlockTable();
  ASSERT_EQ(cursor.GetRecordCount(), uint32_t(kMore));
  ASSERT_EQ(cursor.Table()->IndexFile().FindCachedBuffer(int32_t(second_leaf)), nullptr) << "the next leaf is cached";
  ASSERT_EQ(testing::RunInChild([&] {
              TWalkCursor own(folder.Path());
              TRecordBytes added = NewRecord(*own.cursor);
              SetInt(*own.cursor, added, "CODE", 10 * kMore + 5);
              own.cursor->AppendRecord(added);
              return 0;
            }),
            0);
  EXPECT_TRUE(cursor.SeekKey(key_of(cursor, boundary).data(), true, false));
  EXPECT_EQ(cursor.GetRecordCount(), uint32_t(kMore + 1));
  EXPECT_EQ(cursor.GetRecordNumber(), uint32_t(boundary / 10));
  cursor.ReadUnlockTable();
  cursor.Close();
}

// A data file emptied under a walk by a program outside the engine: the next step reports
// an error, as a step that reads the file does, and the process goes on.
TEST_F(CursorWalkProcesses, AFileEmptiedUnderAWalkIsAnErrorNotACrash) {
  const std::string data_file = folder.File("items.dat");
  const int result = testing::RunInChild([&] {
    TWalkCursor own(folder.Path());
    TDataCursor& cursor = *own.cursor;
    cursor.SwitchToIndex(1);
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    for (int32_t i = 0; i < 5; ++i)
      if (cursor.GetNextRecord(record) != 0) return 1;
    if (truncate(data_file.c_str(), 0) != 0) return 2;
    try {
      if (cursor.GetNextRecord(record) == 0) return 3;
    } catch (const std::exception&) {
    }
    return 0;
  });
  EXPECT_EQ(result, 0) << "-1: the walking process died";
}

// A walk filtered on a memo: the filter reads each record's BLOB, which is read under the
// table's read lock only (another process may be writing BLOB blocks), so every check of a
// record during the walk runs with the lock held.
TEST_F(CursorWalkProcesses, AFilterThatReadsBlobsChecksUnderTheReadLock) {
  TTableStructure memo;
  memo.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  memo.Fields.push_back(TFieldDefinition::Make(2, "NOTE", FLD_BLOB, SUB_MEMO));
  memo.Indexes[0].SetFieldNumber(0, 1);
  Create("Notes", memo);
  TDataCursor& cursor = Open("Notes");
  for (int32_t id = 1; id <= 40; ++id) {
    TRecordBytes record(cursor.GetRecordSize());
    cursor.InitNewRecord(record);
    SetInt(cursor, record, "ID", id);
    const std::string note = id % 2 ? "odd" : "even";
    cursor.OpenBlob(2, record, false, false, false, kBlobReadWrite);
    cursor.PutBlob(2, record, false, uint32_t(note.size()), reinterpret_cast<const uint8_t*>(note.data()), 0);
    cursor.AppendRecord(record);
    cursor.FreeRecordBlobs(record);
  }
  struct TChecks {
    TDataCursor* Cursor;
    int32_t Unlocked = 0;
    int32_t Total = 0;
  } checks{&cursor};
  TFilterRoutine* const observe = [](void* owner, uint16_t, const uint8_t*, uint32_t) {
    auto& seen = *static_cast<TChecks*>(owner);
    ++seen.Total;
    const TDataTableLocks* locks = seen.Cursor->Table()->LockEntry();
    if (locks == nullptr || (locks->Held() & TDataTableLocks::kReadHeld) == 0) ++seen.Unlocked;
    return true;
  };
  const std::string text = "NOTE = 'odd'";
  cursor.ActivateFilter(cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false));
  cursor.ActivateFilter(cursor.AddFilter(&checks, nullptr, nullptr, false, observe, false, false, false, false));
  for (const uint8_t order : {uint8_t(0), kNaturalOrderIndex}) {
    cursor.SwitchToIndex(order);
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    int32_t walked = 0;
    while (cursor.GetNextRecord(record) == 0) ++walked;
    EXPECT_EQ(walked, 20);
  }
  EXPECT_GT(checks.Total, 0);
  EXPECT_EQ(checks.Unlocked, 0) << "of " << checks.Total << " record checks";
}

// An enciphered table stores its header enciphered: the first bytes the walk looks at still
// change with every commit, so a change another process makes ahead of the walk shows.
TEST_F(CursorWalkProcesses, AWalkOverAnEncipheredTableShowsAnotherProcessesCommit) {
  TTableStructure secret = ItemsWithThreeIndexes();
  secret.Encrypted = true;
  secret.Password = "gizli";
  Create("Secret", secret);
  TDataCursor& cursor = Fill(Open("Secret"));
  cursor.SwitchToIndex(1);
  cursor.SetToBegin();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(cursor.GetNextRecord(record), 0);
  ASSERT_EQ(testing::RunInChild([&] {
              TWalkCursor own(folder.Path(), "Secret", "gizli");
              return Recode(*own.cursor, 15, 155) ? 0 : 1;
            }),
            0);
  const std::vector<TSeen> rest = WalkOn(cursor);
  ASSERT_EQ(rest.size(), size_t(kRecords - 10));
  EXPECT_EQ(rest[4], (TSeen{15, 155, "K155"}));
}

}  // namespace
}  // namespace tavrix
