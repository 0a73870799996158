// Record operations between real processes on one table: a pessimistic edit's record lock
// refuses another process's edit, an optimistic edit notices a change made by another process,
// concurrent appends of two processes each get their own RecordIDs, and the locks a writer
// holds are the byte ranges the kernel lists in /proc/locks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/core/tests/proc_locks_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {


// A cursor of a process of its own: an engine, a session and the database folder.
struct TOwnCursor {
  explicit TOwnCursor(const std::string& folder, TLockProtocol protocol = lpPessimistic,
                      const std::string& table = "Items") {
    engine.Activate(TEngineActivation{});
    TDataSession* session = engine.CreateSession();
    session->SetLockRetryCount(0);
    session->SetLockProtocol(protocol);
    cursor = std::make_unique<TDataCursor>(*session->OpenDirectory("", folder + "/", false));
    cursor->SetTableName(table);
    cursor->Open();
  }
  ~TOwnCursor() {
    cursor.reset();
    engine.FreeSessions();
  }
  TDataEngine engine;
  std::unique_ptr<TDataCursor> cursor;
};

// An OFD write lock the kernel lists for a file: its first and last byte.
struct TKernelLock {
  int64_t First;
  int64_t Last;
};

std::vector<TKernelLock> WriteLocksOf(const std::string& path) {
  std::vector<TKernelLock> locks;
  for (const testing::TProcLock& lock : testing::ProcLocksSeen(path))
    if (lock.kind == "OFDLCK" && lock.access == "WRITE")
      locks.push_back({int64_t(lock.start), lock.end == UINT64_MAX ? INT64_MAX : int64_t(lock.end)});
  return locks;
}

struct CursorProcesses : CursorDatabaseFixture {
  CursorProcesses() {
    Create("Items", ItemsWithThreeIndexes());
    AppendFiveItems("Items");
  }
  // Rows CODE 1..5, NAME AD1..AD5, appended through a cursor of their own.
  void AppendFiveItems(const std::string& table) {
    TDataCursor& cursor = Open(table);
    for (int32_t i = 1; i <= 5; ++i) {
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "CODE", i);
      SetText(cursor, record, "NAME", "AD" + std::to_string(i));
      cursor.AppendRecord(record);
    }
    cursor.Close();
  }
};

TEST_F(CursorProcesses, APessimisticEditLocksTheRecordAgainstAnotherProcess) {
  // The other process begins an edit of record 3 and keeps it open, holding its lock.
  testing::TChildHolder editor([&] {
    auto* own = new TOwnCursor(folder.Path());
    if (!GoToRecordID(*own->cursor, 3)) return 1;
    TRecordBytes record(own->cursor->GetRecordSize());
    return BeginEdit(*own->cursor, record) == 0 ? 0 : 2;
  });
  ASSERT_EQ(editor.SetupResult(), 0);

  TDataCursor& cursor = Open("Items");
  ASSERT_TRUE(GoToRecordID(cursor, 3));
  const uint32_t slot = cursor.GetCurrentSlot();
  // The record lock is the data file's byte top - slot, written-locked by the other process.
  const int64_t top = engine.LockLayout.DataFileTop;
  const auto locks = WriteLocksOf(folder.File("items.dat"));
  EXPECT_TRUE(std::any_of(locks.begin(), locks.end(), [&](const TKernelLock& lock) {
    return lock.First == top - slot && lock.Last == top - slot;
  })) << "no write lock on byte " << top - slot;

  TRecordBytes record(cursor.GetRecordSize());
  EXPECT_EQ(EngineErrorCodeOf([&] { BeginEdit(cursor, record); }), TAVRIX_RECLOCKFAILED);
  // Other records are free to edit.
  ASSERT_TRUE(GoToRecordID(cursor, 4));
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  cursor.CancelRecord();

  editor.Release();
  ASSERT_TRUE(GoToRecordID(cursor, 3));
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  SetText(cursor, record, "NAME", "SERBEST");
  cursor.ModifyRecord(record);
  ASSERT_TRUE(GoToRecordID(cursor, 3));
  EXPECT_EQ(GetText(cursor, cursor.GetRecordBuffer(), "NAME"), "SERBEST");
}

TEST_F(CursorProcesses, AnOptimisticEditNoticesAnotherProcessesChange) {
  session->SetLockProtocol(lpOptimistic);
  TDataCursor& cursor = Open("Items");
  ASSERT_TRUE(GoToRecordID(cursor, 2));
  TRecordBytes mine(cursor.GetRecordSize());
  ASSERT_EQ(BeginEdit(cursor, mine), 0);

  ASSERT_EQ(testing::RunInChild([&] {
              TOwnCursor own(folder.Path(), lpOptimistic);
              if (!GoToRecordID(*own.cursor, 2)) return 1;
              TRecordBytes record(own.cursor->GetRecordSize());
              if (BeginEdit(*own.cursor, record) != 0) return 2;
              SetText(*own.cursor, record, "NAME", "ONLARIN");
              own.cursor->ModifyRecord(record);
              return 0;
            }),
            0);

  SetText(cursor, mine, "NAME", "BENİM");
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(mine); }), TAVRIX_KEYORRECDELETED);
  ASSERT_TRUE(GoToRecordID(cursor, 2));
  EXPECT_EQ(GetText(cursor, cursor.GetRecordBuffer(), "NAME"), "ONLARIN");
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// An append stands on its record without a copy of the leaf it went into. From there the
// cursor answers as one put on the same record by its number does (a copy of the leaf taken
// at once): the key, a bookmark, the record number, the next and prior records, a return to
// the bookmark, with nothing in between, after another process's appends or delete, and
// after another cursor of this process appended. Standing in a unique index and in one
// whose keys carry the RecordID.
TEST_F(CursorProcesses, AnAppendsPositionAnswersAsOneTakenByRecordNumber) {
  enum class TBetween { Nothing, OtherProcessAppends, OtherProcessDeletes, OtherCursorAppends };
  struct TCase {
    const char* Name;
    uint8_t Index;
    TBetween Between;
    // The codes of the next record and of the one two before it.
    int32_t Next;
    int32_t TwoBack;
  };
  const TCase cases[] = {
      {"by code, nothing", 1, TBetween::Nothing, 30, 10},
      {"by code, another process appends", 1, TBetween::OtherProcessAppends, 25, 15},
      {"by code, another process deletes the next", 1, TBetween::OtherProcessDeletes, 40, 10},
      {"by code, another cursor appends", 1, TBetween::OtherCursorAppends, 25, 15},
      {"by name, nothing", 2, TBetween::Nothing, 30, 10},
      {"by name, another process appends", 2, TBetween::OtherProcessAppends, 25, 15},
      {"by name, another process deletes the next", 2, TBetween::OtherProcessDeletes, 40, 10},
      {"by name, another cursor appends", 2, TBetween::OtherCursorAppends, 25, 15},
  };
  // Names in the order of the codes.
  const auto append = [](TDataCursor& cursor, int32_t code) {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "CODE", code);
    SetText(cursor, record, "NAME", "K" + std::to_string(code));
    cursor.AppendRecord(record);
  };
  struct TSeen {
    uint32_t Number = 0;
    std::vector<uint8_t> Key;
    std::vector<uint8_t> Bookmark;
    std::vector<int32_t> Codes;
    bool operator==(const TSeen&) const = default;
  };
  const auto look = [](TDataCursor& cursor) {
    TSeen seen;
    seen.Number = cursor.GetRecordNumber();
    if (const uint8_t* key = cursor.GetCurrentKey()) seen.Key.assign(key, key + cursor.GetKeySize());
    seen.Bookmark = cursor.GetBookmark();
    TRecordBytes record(cursor.GetRecordSize());
    const auto code = [&] { return GetInt(cursor, cursor.GetRecordBuffer(), "CODE"); };
    seen.Codes.push_back(code());
    seen.Codes.push_back(cursor.GetNextRecord(record) == 0 ? code() : -1);
    seen.Codes.push_back(cursor.GetPriorRecord(record) == 0 ? code() : -1);
    seen.Codes.push_back(cursor.GetPriorRecord(record) == 0 ? code() : -1);
    seen.Codes.push_back(cursor.SetToBookmark(seen.Bookmark.data(), false) ? code() : -1);
    seen.Codes.push_back(int32_t(cursor.GetRecordNumber()));
    return seen;
  };
  int table = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = "Stand" + std::to_string(table++);
    Create(name, ItemsWithThreeIndexes());
    TDataCursor& appender = Open(name);
    TDataCursor& placed = Open(name);
    appender.SwitchToIndex(c.Index);
    placed.SwitchToIndex(c.Index);
    for (const int32_t code : {40, 10, 30, 50, 20}) append(appender, code);
    ASSERT_EQ(GetInt(appender, appender.GetRecordBuffer(), "CODE"), 20);
    ASSERT_EQ(appender.GetRecordNumber(), 2u);
    ASSERT_TRUE(placed.SetToRecNo(2));
    switch (c.Between) {
      case TBetween::Nothing:
        break;
      case TBetween::OtherProcessAppends:
        ASSERT_EQ(testing::RunInChild([&] {
                    TOwnCursor own(folder.Path(), lpPessimistic, name);
                    own.cursor->SwitchToIndex(c.Index);
                    append(*own.cursor, 25);
                    append(*own.cursor, 15);
                    return 0;
                  }),
                  0);
        break;
      case TBetween::OtherProcessDeletes:
        ASSERT_EQ(testing::RunInChild([&] {
                    TOwnCursor own(folder.Path(), lpPessimistic, name);
                    // The third record appended holds code 30.
                    if (!GoToRecordID(*own.cursor, 3)) return 1;
                    const auto record = own.cursor->GetRecordBuffer();
                    own.cursor->DeleteRecord(TRecordBytes(record.begin(), record.end()));
                    return 0;
                  }),
                  0);
        break;
      case TBetween::OtherCursorAppends: {
        TDataCursor& third = Open(name);
        append(third, 25);
        append(third, 15);
        break;
      }
    }
    const TSeen by_number = look(placed);
    const TSeen appended = look(appender);
    EXPECT_EQ(appended, by_number);
    const int32_t number = c.TwoBack == 15 ? 3 : 2;
    EXPECT_EQ(appended.Codes, (std::vector<int32_t>{20, c.Next, 20, c.TwoBack, 20, number}));
    EXPECT_TRUE(AllIndexesVerify(appender));
  }
}

TEST_F(CursorProcesses, AWritersTableLockIsARangeOfTheLockFile) {
  testing::TChildHolder writer([&] {
    auto* own = new TOwnCursor(folder.Path());
    own->cursor->WriteLockTable();
    return 0;
  });
  ASSERT_EQ(writer.SetupResult(), 0);
  const TLockLayout& layout = engine.LockLayout;
  const auto locks = WriteLocksOf(folder.File("tavrix.lck"));
  // One table region: 65,535 bytes among the table regions below the transaction bytes.
  EXPECT_TRUE(std::any_of(locks.begin(), locks.end(), [&](const TKernelLock& lock) {
    return lock.Last - lock.First + 1 == layout.TableRegionLength &&
           lock.First >= layout.TableRegionsBase - layout.TableRegionsLength &&
           lock.Last < layout.TableRegionsBase;
  })) << locks.size() << " write locks on the lock file";
  // Nobody else reads or writes the table meanwhile.
  engine.TableReadLockRetryCount = 0;
  engine.TableWriteLockRetryCount = 0;
  TDataCursor& cursor = NewCursor("Items");
  const uint16_t refused = EngineErrorCodeOf([&] {
    cursor.Open();
    TRecordBytes record = NewRecord(cursor);
    cursor.AppendRecord(record);
  });
  EXPECT_TRUE(refused == TAVRIX_READLOCK || refused == TAVRIX_WRITELOCK) << refused;
  writer.Release();
  cursor.Open();
  TRecordBytes record = NewRecord(cursor);
  SetInt(cursor, record, "CODE", 9);
  cursor.AppendRecord(record);
  EXPECT_EQ(cursor.GetTableRecordCount(), 6u);
}

// Appends inside a transaction reach no file before the commit: another process meanwhile
// reads the table as it was, finds each new slot's record lock held and cannot lock the
// table; it sees every record after the commit, and a rolled-back transaction leaves the
// files byte for byte as they were.
TEST_F(CursorProcesses, AppendsInsideATransactionReachOthersOnlyAtCommit) {
  const auto file_bytes = [&](const std::string& name) {
    std::ifstream in(folder.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<std::string> files = {"items.dat", "items.idx"};
  // What another process sees now: 0 as expected; 1 a new slot's lock free, 2 the table
  // lock free, 10 another record count, 11 an index out of step.
  const auto other_sees = [&](uint32_t records, uint32_t first_new, uint32_t last_new) {
    return testing::RunInChild([&] {
      TOwnCursor own(folder.Path());
      TDataCursor& other = *own.cursor;
      if (other.GetTableRecordCount() != records || LiveRecordIDs(other).size() != records) return 10;
      for (uint32_t slot = first_new; slot <= last_new; ++slot) {
        if (EngineErrorCodeOf([&] { other.Table()->LockRecord(int32_t(slot), &other); }) != TAVRIX_RECLOCKFAILED) return 1;
      }
      if (last_new >= first_new && EngineErrorCodeOf([&] { other.LockTable(); }) != TAVRIX_LOCKED) return 2;
      return AllIndexesVerify(other) ? 0 : 11;
    });
  };

  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    std::vector<std::string> before;
    for (const auto& name : files) before.push_back(file_bytes(name));
    TDataCursor& cursor = Open("Items");
    const uint32_t count = cursor.GetTableRecordCount();
    const uint32_t first_new = cursor.GetRecordSlotCount() + 1;
    directory->StartTransaction(false, {"Items"});
    for (int32_t i = 0; i < 300; ++i) {
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "CODE", 1000 + i);
      SetText(cursor, record, "NAME", "YENİ" + std::to_string(i % 7));
      cursor.AppendRecord(record);
      EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "CODE"), 1000 + i);
    }
    const uint32_t last_new = cursor.GetRecordSlotCount();
    ASSERT_EQ(last_new, first_new + 299);
    for (size_t f = 0; f < files.size(); ++f) EXPECT_EQ(file_bytes(files[f]), before[f]) << files[f];
    EXPECT_EQ(other_sees(count, first_new, last_new), 0);

    if (commit) {
      directory->Commit(false, true);
      EXPECT_EQ(other_sees(count + 300, 1, 0), 0);
      EXPECT_TRUE(AllIndexesVerify(cursor));
    } else {
      directory->Rollback();
      for (size_t f = 0; f < files.size(); ++f) EXPECT_EQ(file_bytes(files[f]), before[f]) << files[f];
      EXPECT_EQ(other_sees(count, 1, 0), 0);
    }
    // No record lock outlives the transaction.
    const int64_t top = engine.LockLayout.DataFileTop;
    for (const TKernelLock& lock : WriteLocksOf(folder.File("items.dat")))
      EXPECT_FALSE(lock.Last >= top - last_new && lock.First <= top - first_new) << lock.First;
    cursor.Close();
  }
}

// The record locks of a transaction's changes stay to its end (an intermediate commit keeps
// them) and go at once at the end; a lock a cursor of this process still holds stays.
TEST_F(CursorProcesses, ATransactionsRecordLocksLastToItsEndAndGoTogether) {
  // What another process meets at records 1..5: a digit each, 1 locked, 0 free.
  const auto other_meets = [&] {
    std::string seen;
    const int status = testing::RunInChild([&] {
      TOwnCursor own(folder.Path());
      int bits = 0;
      for (int32_t slot = 1; slot <= 5; ++slot) {
        const uint16_t code = EngineErrorCodeOf([&] { own.cursor->Table()->LockRecord(slot, own.cursor.get()); });
        if (code == 0) {
          own.cursor->Table()->UnlockRecord(slot, own.cursor.get());
        } else if (code == TAVRIX_RECLOCKFAILED) {
          bits |= 1 << (slot - 1);
        } else {
          return 100;
        }
      }
      return bits;
    });
    for (int32_t slot = 1; slot <= 5; ++slot) seen += (status >= 0 && status < 100 && (status >> (slot - 1)) & 1) ? '1' : '0';
    return status >= 100 ? std::string("error") : seen;
  };

  TDataCursor& editor = Open("Items");
  ASSERT_TRUE(GoToRecordID(editor, 5));
  TRecordBytes held(editor.GetRecordSize());
  ASSERT_EQ(BeginEdit(editor, held), 0);
  TDataCursor& cursor = Open("Items");
  directory->StartTransaction(false, {"Items"});
  for (uint32_t id : {2u, 3u, 4u}) {
    ASSERT_TRUE(GoToRecordID(cursor, id));
    TRecordBytes record(cursor.GetRecordSize());
    ASSERT_EQ(BeginEdit(cursor, record), 0);
    SetText(cursor, record, "NAME", "DEĞİŞTİ" + std::to_string(id));
    cursor.ModifyRecord(record);
  }
  EXPECT_EQ(other_meets(), "01111");
  directory->Commit(false, false);
  EXPECT_EQ(other_meets(), "01111");
  directory->Commit(false, true);
  EXPECT_EQ(other_meets(), "00001");
  const int64_t top = engine.LockLayout.DataFileTop;
  const auto locks = WriteLocksOf(folder.File("items.dat"));
  for (const TKernelLock& lock : locks) EXPECT_FALSE(lock.Last >= top - 4 && lock.First <= top - 2) << lock.First;
  EXPECT_TRUE(std::any_of(locks.begin(), locks.end(), [&](const TKernelLock& lock) {
    return lock.First <= top - 5 && lock.Last >= top - 5;
  }));
  editor.CancelRecord();
  EXPECT_EQ(other_meets(), "00000");
  ASSERT_TRUE(GoToRecordID(cursor, 3));
  EXPECT_EQ(GetText(cursor, cursor.GetRecordBuffer(), "NAME"), "DEĞİŞTİ3");
}

// A locked edit's write replaces the keys of the record as it is when the write begins. Between
// the edit's read and its write the record's unique CODE is changed without its lock: by a process
// of its own, by another cursor of this process, by a before-update trigger through another
// cursor (outside and inside a transaction), or in the editing cursor's own record buffer. The
// write goes through as before, and every index holds the record as written.
TEST_F(CursorProcesses, AnEditsWriteReplacesTheKeysTheRecordHasNow) {
  enum class TWriter { Process, Cursor, Trigger, OwnBuffer };
  TDataCursor& cursor = Open("Items");
  TDataCursor& other = Open("Items");
  // The record with RecordID `id` gets CODE `code` through `by`, as it is in the files now.
  const auto change_code = [&](TDataCursor& by, uint32_t id, int32_t code) {
    if (!GoToRecordID(by, id)) return false;
    TRecordBytes record(by.GetRecordBuffer().begin(), by.GetRecordBuffer().end());
    SetInt(by, record, "CODE", code);
    by.ModifyRecord(record);
    return true;
  };
  struct TCase {
    TWriter Writer;
    bool InTransaction;
    uint32_t Id;
  };
  for (const TCase& c : {TCase{TWriter::Process, false, 1}, TCase{TWriter::Cursor, false, 2},
                         TCase{TWriter::Cursor, true, 3}, TCase{TWriter::Trigger, false, 4},
                         TCase{TWriter::Trigger, true, 5}, TCase{TWriter::OwnBuffer, false, 1}}) {
    SCOPED_TRACE(::testing::Message() << int(c.Writer) << (c.InTransaction ? " in a transaction" : "") << " id " << c.Id);
    const int32_t theirs = int32_t(c.Id) * 10 + 7;
    const int32_t mine = int32_t(c.Id) * 100 + int32_t(c.Writer);
    if (c.InTransaction) directory->StartTransaction(false, {"Items"});
    ASSERT_TRUE(GoToRecordID(cursor, c.Id));
    TRecordBytes record(cursor.GetRecordSize());
    ASSERT_EQ(BeginEdit(cursor, record), 0);
    std::unique_ptr<TWriteBeforeEachChange> trigger;
    switch (c.Writer) {
      case TWriter::Process:
        ASSERT_EQ(testing::RunInChild([&] {
                    TOwnCursor own(folder.Path());
                    return change_code(*own.cursor, c.Id, theirs) ? 0 : 1;
                  }),
                  0);
        break;
      case TWriter::Cursor:
        ASSERT_TRUE(change_code(other, c.Id, theirs));
        break;
      case TWriter::Trigger:
        trigger = std::make_unique<TWriteBeforeEachChange>(engine, cursor, [&] { change_code(other, c.Id, theirs); });
        break;
      case TWriter::OwnBuffer: {
        TRecordBytes scribbled(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
        SetInt(cursor, scribbled, "CODE", theirs);
        std::copy(scribbled.begin(), scribbled.end(), cursor.GetRecordBuffer().begin());
        break;
      }
    }
    SetInt(cursor, record, "CODE", mine);
    SetText(cursor, record, "NAME", "BENİM");
    cursor.ModifyRecord(record);
    if (trigger) {
      EXPECT_EQ(trigger->Calls, 1);
    }
    trigger.reset();
    if (c.InTransaction) directory->Commit(false, true);
    EXPECT_TRUE(AllIndexesVerify(cursor));
    ASSERT_TRUE(GoToRecordID(cursor, c.Id));
    EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "CODE"), mine);
    EXPECT_EQ(GetText(cursor, cursor.GetRecordBuffer(), "NAME"), "BENİM");
    EXPECT_FALSE(cursor.Table()->IsRecordLocked(int32_t(cursor.GetCurrentSlot())));
  }
  // A process of its own finds every record as written, by its unique CODE too.
  EXPECT_EQ(testing::RunInChild([&] {
              TOwnCursor own(folder.Path());
              if (!AllIndexesVerify(*own.cursor)) return 1;
              int32_t found = 0;
              for (uint32_t id = 1; id <= 5; ++id) {
                if (!GoToRecordID(*own.cursor, id)) return 2;
                const int32_t code = GetInt(*own.cursor, own.cursor->GetRecordBuffer(), "CODE");
                if (code / 100 == int32_t(id)) ++found;
              }
              return found == 5 ? 0 : 3;
            }),
            0);
}

// A record lock belongs to the cursor whose edit took it: another cursor of the process that
// writes or cancels on that record without an edit of its own leaves it held, and another
// process still cannot edit the record.
TEST_F(CursorProcesses, AnotherCursorsWriteLeavesAnEditsRecordLockHeld) {
  for (const char* what : {"write", "cancel", "unlock"}) {
    SCOPED_TRACE(what);
    TDataCursor& editor = Open("Items");
    TDataCursor& other = Open("Items");
    ASSERT_TRUE(GoToRecordID(editor, 3));
    TRecordBytes record(editor.GetRecordSize());
    ASSERT_EQ(BeginEdit(editor, record), 0);
    const uint32_t slot = editor.GetCurrentSlot();
    ASSERT_TRUE(GoToRecordID(other, 3));
    if (what == std::string_view("cancel")) {
      other.CancelRecord();
    } else if (what == std::string_view("unlock")) {
      EXPECT_EQ(EngineErrorCodeOf([&] { other.UnlockRecord(slot); }), TAVRIX_UNLOCKFAILED);
    } else {
      TRecordBytes changed(other.GetRecordBuffer().begin(), other.GetRecordBuffer().end());
      SetText(other, changed, "NAME", "BAŞKA");
      other.ModifyRecord(changed);
    }
    EXPECT_TRUE(editor.Table()->IsRecordLocked(int32_t(slot)));
    EXPECT_EQ(testing::RunInChild([&] {
                TOwnCursor own(folder.Path());
                if (!GoToRecordID(*own.cursor, 3)) return 1;
                TRecordBytes mine(own.cursor->GetRecordSize());
                return EngineErrorCodeOf([&] { BeginEdit(*own.cursor, mine); }) == TAVRIX_RECLOCKFAILED ? 0 : 2;
              }),
              0);
    editor.CancelRecord();
    EXPECT_FALSE(editor.Table()->IsRecordLocked(int32_t(slot)));
    editor.Close();
    other.Close();
  }
}

// What another process meets when it begins an edit of the record with `id`: 0 it may edit,
// 1 refused by the record's lock, 2 another error, 3 no such record.
int OtherProcessEdits(const std::string& folder, uint32_t id) {
  return testing::RunInChild([&] {
    TOwnCursor own(folder);
    if (!GoToRecordID(*own.cursor, id)) return 3;
    TRecordBytes record(own.cursor->GetRecordSize());
    const uint16_t code = EngineErrorCodeOf([&] { BeginEdit(*own.cursor, record); });
    return code == 0 ? 0 : code == TAVRIX_RECLOCKFAILED ? 1 : 2;
  });
}

// A cursor closed or destroyed in the middle of an edit, while other cursors of the process
// keep the table open, releases the edit's record lock (inside a transaction at its end): then
// another cursor of the process and another process can edit the record. The other cursors'
// locks stay held.
TEST_F(CursorProcesses, ACursorClosedInAnEditReleasesItsRecordLockAndNoOther) {
  for (const char* how : {"close", "destroy", "close in a transaction"}) {
    SCOPED_TRACE(how);
    const bool in_transaction = how == std::string_view("close in a transaction");
    // The keeper holds the table open and its own edit of record 4.
    TDataCursor& keeper = Open("Items");
    ASSERT_TRUE(GoToRecordID(keeper, 4));
    TRecordBytes kept(keeper.GetRecordSize());
    ASSERT_EQ(BeginEdit(keeper, kept), 0);
    const int32_t kept_slot = int32_t(keeper.GetCurrentSlot());
    if (in_transaction) directory->StartTransaction(false, {"Items"});

    auto editor = std::make_unique<TDataCursor>(*directory);
    editor->SetTableName("Items");
    editor->Open();
    ASSERT_TRUE(GoToRecordID(*editor, 3));
    TRecordBytes record(editor->GetRecordSize());
    ASSERT_EQ(BeginEdit(*editor, record), 0);
    const int32_t slot = int32_t(editor->GetCurrentSlot());
    ASSERT_EQ(OtherProcessEdits(folder.Path(), 3), 1);
    if (how == std::string_view("destroy"))
      editor.reset();
    else
      editor->Close();

    EXPECT_FALSE(keeper.Table()->IsRecordLocked(slot));
    EXPECT_TRUE(keeper.Table()->HoldsRecordLock(kept_slot, &keeper));
    EXPECT_EQ(OtherProcessEdits(folder.Path(), 4), 1);
    if (in_transaction) {
      EXPECT_TRUE(keeper.Table()->IsRecordLockedInTransaction(slot));
      EXPECT_EQ(OtherProcessEdits(folder.Path(), 3), 1);
      directory->Commit(false, true);
    }
    EXPECT_EQ(OtherProcessEdits(folder.Path(), 3), 0);

    TDataCursor& other = Open("Items");
    ASSERT_TRUE(GoToRecordID(other, 3));
    ASSERT_EQ(BeginEdit(other, record), 0);
    const std::string name = "YENI " + std::string(how).substr(0, 7);
    SetText(other, record, "NAME", name);
    other.ModifyRecord(record);
    ASSERT_TRUE(GoToRecordID(other, 3));
    EXPECT_EQ(GetText(other, other.GetRecordBuffer(), "NAME"), name);
    EXPECT_FALSE(keeper.Table()->IsRecordLocked(slot));
    keeper.CancelRecord();
    EXPECT_EQ(OtherProcessEdits(folder.Path(), 4), 0);
    other.Close();
    keeper.Close();
  }
}

TEST_F(CursorProcesses, TwoProcessesAppendingAtOnceGetTheirOwnRecordIDs) {
#ifdef TAVRIX_SLOW_BUILD
  const int32_t rows = 2000;
#else
  const int32_t rows = 10000;
#endif
  // Two forked writers, each with an engine of its own, append at the same time.
  std::vector<pid_t> writers;
  for (int part = 0; part < 2; ++part) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        TOwnCursor own(folder.Path());
        for (int32_t i = 0; i < rows; ++i) {
          TRecordBytes record = NewRecord(*own.cursor);
          SetInt(*own.cursor, record, "CODE", 100 + part * rows + i);
          SetText(*own.cursor, record, "NAME", "P" + std::to_string(part));
          own.cursor->AppendRecord(record);
        }
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  TDataCursor& cursor = Open("Items");
  const std::vector<uint32_t> ids = LiveRecordIDs(cursor);
  EXPECT_EQ(ids.size(), size_t(2 * rows + 5));
  EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(cursor.GetTableRecordCount(), uint32_t(2 * rows + 5));
  EXPECT_EQ(cursor.GetNextRecordID(), uint32_t(2 * rows + 5));
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// A cursor keeps its copy of the leaf page it stands on while no cached item has changed: a key
// added to that page since, by another process or by another cursor of this one, is found by
// the next search, and the steps from it follow the page as it is now.
TEST_F(CursorProcesses, ASearchAfterAChangeToTheHeldPageSeesTheChange) {
  TDataCursor& cursor = Open("Items");
  cursor.SwitchToIndex(2);
  TDataCursor& other = NewCursor("Items");
  other.Open();
  const auto append = [&](TDataCursor& into, int32_t code, const std::string& name) {
    TRecordBytes record = NewRecord(into);
    SetInt(into, record, "CODE", code);
    SetText(into, record, "NAME", name);
    into.AppendRecord(record);
  };
  // The name found, then the names one step after and one before it.
  const auto around = [&](const std::string& name) {
    TRecordBytes search = NewRecord(cursor);
    SetText(cursor, search, "NAME", name);
    TRecordBytes found(cursor.GetRecordSize());
    std::vector<std::string> names;
    if (!cursor.FindExactRecord(search, found)) return names;
    names.push_back(GetText(cursor, found, "NAME"));
    for (const int32_t step : {1, -2}) {
      cursor.MoveBy(step);
      TRecordBytes current(cursor.GetRecordSize());
      if (cursor.GetCurRecord(current, false) != 0) return names;
      names.push_back(GetText(cursor, current, "NAME"));
    }
    return names;
  };
  using TNames = std::vector<std::string>;
  EXPECT_EQ(around("AD3"), (TNames{"AD3", "AD4", "AD2"}));
  ASSERT_EQ(testing::RunInChild([&] {
              TOwnCursor own(folder.Path());
              append(*own.cursor, 30, "AD3A");
              return 0;
            }),
            0);
  EXPECT_EQ(around("AD3A"), (TNames{"AD3A", "AD4", "AD3"}));
  append(other, 20, "AD2A");
  EXPECT_EQ(around("AD2A"), (TNames{"AD2A", "AD3", "AD2"}));
  EXPECT_EQ(around("AD3"), (TNames{"AD3", "AD3A", "AD2A"}));
}

// The same within this process, the held page changed by the cursor's own writes or another
// cursor's, in each way a write reaches the caches: shared, exclusive, in a transaction (undone
// by its rollback), in one that spills; enough keys to split the held page, and deletes.
TEST_F(CursorProcesses, ASearchAfterThisProcessChangedTheHeldPageSeesTheChange) {
  // For each name: "-" when a search does not find it, else the name one step after it.
  const auto found = [](TDataCursor& cursor, const std::vector<std::string>& wanted) {
    std::vector<std::string> seen;
    for (const std::string& name : wanted) {
      TRecordBytes search = NewRecord(cursor);
      SetText(cursor, search, "NAME", name);
      TRecordBytes record(cursor.GetRecordSize());
      if (!cursor.FindExactRecord(search, record)) {
        seen.push_back("-");
        continue;
      }
      cursor.MoveBy(1);
      seen.push_back(cursor.GetCurRecord(record, false) == 0 ? GetText(cursor, record, "NAME") : "end");
    }
    return seen;
  };
  const auto expected = [](const std::set<std::string>& names, const std::vector<std::string>& wanted) {
    std::vector<std::string> seen;
    for (const std::string& name : wanted) {
      const auto at = names.find(name);
      seen.push_back(at == names.end() ? "-" : std::next(at) == names.end() ? "end" : *std::next(at));
    }
    return seen;
  };
  enum class TMode { kShared, kExclusive, kTransaction, kRolledBack, kSpilled };
  int32_t table_number = 0;
  for (const TMode mode : {TMode::kShared, TMode::kExclusive, TMode::kTransaction, TMode::kRolledBack, TMode::kSpilled}) {
    for (const bool own : {false, true}) {
      // An exclusive table has no second cursor.
      if (mode == TMode::kExclusive && !own) continue;
      SCOPED_TRACE("mode " + std::to_string(int(mode)) + (own ? ", the reader's own writes" : ", another cursor's"));
      const std::string table = "Items" + std::to_string(++table_number);
      Create(table, ItemsWithThreeIndexes());
      engine.TransactionSpillSize = mode == TMode::kSpilled ? 1024 : 0;
      TDataCursor& reader = NewCursor(table);
      reader.Exclusive = mode == TMode::kExclusive;
      reader.Open();
      TDataCursor& writer = own ? reader : NewCursor(table);
      if (!own) writer.Open();
      reader.SwitchToIndex(2);
      writer.SwitchToIndex(2);
      std::set<std::string> names;
      int32_t code = 0;
      const auto append = [&](const std::string& name) {
        TRecordBytes record = NewRecord(writer);
        SetInt(writer, record, "CODE", ++code);
        SetText(writer, record, "NAME", name);
        writer.AppendRecord(record);
        names.insert(name);
      };
      for (const char* name : {"AD1", "AD2", "AD3", "AD4", "AD5"}) append(name);
      const std::set<std::string> before = names;
      std::vector<std::string> wanted = {"AD1", "AD3", "AD4", "AD5"};
      ASSERT_EQ(found(reader, wanted), expected(names, wanted));
      const bool transaction = mode == TMode::kTransaction || mode == TMode::kRolledBack || mode == TMode::kSpilled;
      if (transaction) directory->StartTransaction(false, {table});
      // Keys next to the one held, enough to split its page, searches after each few.
      for (int32_t round = 0; round < 40; ++round) {
        for (int32_t k = 0; k < 8; ++k) append("AD3" + std::to_string(100 + round * 8 + k));
        wanted = {"AD3", "AD3" + std::to_string(100 + round * 8), "AD3" + std::to_string(107 + round * 8), "AD4"};
        ASSERT_EQ(found(reader, wanted), expected(names, wanted)) << "round " << round;
      }
      // Deletes of the key the reader stands on and of its neighbours.
      for (const std::string& name : {std::string("AD3"), std::string("AD3100"), std::string("AD3419")}) {
        ASSERT_NE(found(reader, {name}).front(), "-");
        TRecordBytes search = NewRecord(writer);
        SetText(writer, search, "NAME", name);
        TRecordBytes record(writer.GetRecordSize());
        ASSERT_TRUE(writer.FindExactRecord(search, record));
        writer.DeleteRecord(record);
        names.erase(name);
        wanted = {"AD2", name, "AD3101", "AD4"};
        EXPECT_EQ(found(reader, wanted), expected(names, wanted)) << name;
      }
      if (mode == TMode::kRolledBack) {
        directory->Rollback();
        wanted = {"AD1", "AD3", "AD3100", "AD4"};
        EXPECT_EQ(found(reader, wanted), expected(before, wanted));
      } else if (transaction) {
        directory->Commit(false, true);
      }
      reader.Close();
      if (!own) writer.Close();
    }
  }
}

// A cursor that held a page of an index that was then dropped, or of a table then emptied,
// searches the pages that took their numbers as they are now: the index added again in
// descending order, the table filled again with other names.
TEST_F(CursorProcesses, ASearchAfterTheHeldIndexWasReplacedSeesTheNewPages) {
  TTableStructure structure = ItemsWithThreeIndexes();
  structure.Indexes[0].SetName("ById");
  Create("Keyed", structure);
  AppendFiveItems("Keyed");
  TDataCursor& cursor = NewCursor("Keyed");
  cursor.Exclusive = true;
  cursor.Open();
  const auto step_from = [&](const std::string& name) {
    TRecordBytes search = NewRecord(cursor);
    SetText(cursor, search, "NAME", name);
    TRecordBytes record(cursor.GetRecordSize());
    if (!cursor.FindExactRecord(search, record)) return std::string("-");
    cursor.MoveBy(1);
    return cursor.GetCurRecord(record, false) == 0 ? GetText(cursor, record, "NAME") : std::string("end");
  };
  const auto select = [&](const std::string& name) {
    const int32_t number = cursor.FindIndexNumber(name);
    ASSERT_GT(number, 0) << name;
    cursor.SwitchToIndex(uint8_t(number));
  };
  select("ByName");
  EXPECT_EQ(step_from("AD3"), "AD4");
  cursor.DeleteIndex("ByName");
  TIndexDescriptor descending = SecondaryIndex("ByNameDown", {3});
  descending.SetFieldDescending(0, true);
  cursor.AddSecondaryIndex(descending, false);
  select("ByNameDown");
  EXPECT_EQ(step_from("AD3"), "AD2");
  EXPECT_EQ(step_from("AD1"), "end");

  cursor.EmptyTable();
  select("ByNameDown");
  for (const int32_t code : {1, 2, 3}) {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "CODE", code);
    SetText(cursor, record, "NAME", "BE" + std::to_string(code));
    cursor.AppendRecord(record);
  }
  EXPECT_EQ(step_from("AD3"), "-");
  EXPECT_EQ(step_from("BE2"), "BE1");

  // Every index dropped, the user's primary too: its pages freed and taken by the RecordID keys built
  // anew, the cursor before the first of them.
  cursor.SwitchToIndex(0);
  TRecordBytes search = NewRecord(cursor);
  SetInt(cursor, search, "ID", 2);
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_TRUE(cursor.FindExactRecord(search, record));
  cursor.DeleteAllIndexes();
  std::vector<std::string> in_order;
  while (cursor.GetNextRecord(record) == 0) in_order.push_back(GetText(cursor, record, "NAME"));
  EXPECT_EQ(in_order, (std::vector<std::string>{"BE1", "BE2", "BE3"}));

}

}  // namespace
}  // namespace tavrix
