// One record appended or changed outside a transaction, committed at once: a real process
// killed before each write of that commit in turn leaves the table exactly as it was (byte
// for byte, every index verifying), and the commit run to its end leaves the whole change.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/table_journal.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"

namespace tavrix {
namespace {

constexpr int32_t kBaseRows = 400;

struct SingleCommitKill : CursorDatabaseFixture {
  SingleCommitKill() {
    Create("Items", ItemsWithThreeIndexes());
    TDataCursor& cursor = Open("Items");
    // Names all over the name index, so that a new one lands inside a leaf.
    for (int32_t i = 1; i <= kBaseRows; ++i) {
      TRecordBytes record = NewRecord(cursor);
      SetInt(cursor, record, "CODE", i * 10);
      SetText(cursor, record, "NAME", "N" + std::to_string((i * 7919) % 10007));
      cursor.AppendRecord(record);
    }
    cursor.Close();
  }
  ~SingleCommitKill() override { SetJournalStepHook({}); }

  std::vector<std::string> TableBytes() { return {Bytes("items.dat"), Bytes("items.idx")}; }

  // In a child process: `change` commits one record, the process killed before its
  // `kill_at`-th journal step (each write in place, the journal's emptying). The wait status.
  int ChangeKilledAt(int kill_at, bool durable, const std::function<void(TDataCursor&)>& change) {
    const pid_t pid = fork();
    if (pid == 0) {
      try {
        session->SetForceBufferFlush(durable);
        TDataCursor& cursor = Open("Items");
        int steps = 0;
        SetJournalStepHook([&] {
          if (++steps == kill_at) kill(getpid(), SIGKILL);
        });
        change(cursor);
        _exit(0);
      } catch (const std::exception& error) {
        fprintf(stderr, "child: %s\n", error.what());
      } catch (...) {
      }
      _exit(3);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "no child process";
    return status;
  }
};

TEST_F(SingleCommitKill, AKilledSingleCommitLeavesTheOldTableOrTheWholeNewRecord) {
  struct TCase {
    const char* what;
    std::function<void(TDataCursor&, int32_t)> change;  // the code it gives (unique)
    // The table afresh after the whole change, given its record count before.
    std::function<void(TDataCursor&, uint32_t)> expect_changed;
  };
  const std::vector<TCase> cases = {
      {"append",
       [](TDataCursor& cursor, int32_t code) {
         TRecordBytes record = NewRecord(cursor);
         SetInt(cursor, record, "CODE", code);
         SetText(cursor, record, "NAME", "N5000X");
         cursor.AppendRecord(record);
       },
       [](TDataCursor& reader, uint32_t rows) {
         EXPECT_EQ(reader.GetTableRecordCount(), rows + 1);
         ASSERT_TRUE(GoToRecordID(reader, rows + 1));
         EXPECT_EQ(GetText(reader, reader.GetRecordBuffer(), "NAME"), "N5000X");
       }},
      {"modify",
       [](TDataCursor& cursor, int32_t code) {
         ASSERT_TRUE(GoToRecordID(cursor, 200));
         TRecordBytes record(cursor.GetRecordSize());
         ASSERT_EQ(BeginEdit(cursor, record), 0);
         SetInt(cursor, record, "CODE", code);
         SetText(cursor, record, "NAME", "N1");
         cursor.ModifyRecord(record);
       },
       [](TDataCursor& reader, uint32_t rows) {
         EXPECT_EQ(reader.GetTableRecordCount(), rows);
         ASSERT_TRUE(GoToRecordID(reader, 200));
         EXPECT_LT(GetInt(reader, reader.GetRecordBuffer(), "CODE"), 10);
         EXPECT_EQ(GetText(reader, reader.GetRecordBuffer(), "NAME"), "N1");
       }},
  };
  for (const bool durable : {false, true})
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (durable ? ", durable" : ", relaxed"));
    const std::vector<std::string> before = TableBytes();
    uint32_t rows = 0;
    {
      TDataCursor& reader = Open("Items");
      rows = reader.GetTableRecordCount();
      reader.Close();
    }
    for (int kill_at = 1;; ++kill_at) {
      ASSERT_LT(kill_at, 100);
      SCOPED_TRACE("killed at step " + std::to_string(kill_at));
      // Codes below 10 are free in the base rows; each case and mode takes its own.
      const int32_t code = int32_t(&c - cases.data()) * 2 + (durable ? 2 : 1);
      const int status = ChangeKilledAt(kill_at, durable, [&](TDataCursor& cursor) { c.change(cursor, code); });
      TDataCursor& reader = Open("Items");
      EXPECT_TRUE(AllIndexesVerify(reader));
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ASSERT_GT(kill_at, 3);
        c.expect_changed(reader, rows);
        reader.Close();
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      EXPECT_EQ(reader.GetTableRecordCount(), rows);
      reader.Close();
      // Put back by the reader: exactly the files as they were.
      EXPECT_TRUE(TableBytes() == before);
    }
    // The next case starts from the table as it is now.
  }
}

// The headers this table read before another session committed are not what goes into its
// journal: killed at any step of its own commit after that one, the table is as the other
// session left it.
TEST_F(SingleCommitKill, AKilledCommitAfterAnotherSessionsCommitLeavesThatSessionsTable) {
  const auto modify = [](TDataCursor& cursor, uint32_t id, const std::string& name) {
    if (!GoToRecordID(cursor, id)) throw std::runtime_error("no record " + std::to_string(id));
    TRecordBytes record(cursor.GetRecordSize());
    if (BeginEdit(cursor, record) != 0) throw std::runtime_error("no edit");
    SetText(cursor, record, "NAME", name);
    cursor.ModifyRecord(record);
  };
  for (const bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "durable" : "relaxed");
    const std::string my_name = durable ? "MINE2" : "MINE1";
    for (int kill_at = 1;; ++kill_at) {
      ASSERT_LT(kill_at, 100);
      SCOPED_TRACE("killed at step " + std::to_string(kill_at));
      const std::string other_name = "O" + my_name + "." + std::to_string(kill_at);
      const int status = ChangeKilledAt(kill_at, durable, [&](TDataCursor& mine) {
        SetJournalStepHook({});
        // Read here first: its headers are in memory when the other session writes.
        if (!GoToRecordID(mine, 300)) throw std::runtime_error("no record 300");
        TDataSession* other = engine.CreateSession();
        other->SetLockRetryCount(0);
        TDataCursor& cursor = NewCursor("Items", other->OpenDirectory("", folder.Path() + "/", false));
        cursor.Open();
        modify(cursor, 100, other_name);
        cursor.Close();
        std::filesystem::copy_file(folder.File("items.dat"), folder.File("theirs.dat"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(folder.File("items.idx"), folder.File("theirs.idx"),
                                   std::filesystem::copy_options::overwrite_existing);
        int steps = 0;
        SetJournalStepHook([&] {
          if (++steps == kill_at) kill(getpid(), SIGKILL);
        });
        modify(mine, 300, my_name);
      });
      TDataCursor& reader = Open("Items");
      EXPECT_TRUE(AllIndexesVerify(reader));
      ASSERT_TRUE(GoToRecordID(reader, 100));
      EXPECT_EQ(GetText(reader, reader.GetRecordBuffer(), "NAME"), other_name);
      ASSERT_TRUE(GoToRecordID(reader, 300));
      const std::string name = GetText(reader, reader.GetRecordBuffer(), "NAME");
      reader.Close();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ASSERT_GT(kill_at, 3);
        EXPECT_EQ(name, my_name);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      EXPECT_NE(name, my_name);
      EXPECT_TRUE(TableBytes() == std::vector<std::string>({Bytes("theirs.dat"), Bytes("theirs.idx")}));
    }
  }
}

}  // namespace
}  // namespace tavrix
