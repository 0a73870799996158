// One record appended or changed outside a transaction, committed at once: a real process
// killed before each write of that commit in turn leaves the table exactly as it was (byte
// for byte, every index verifying), and the commit run to its end leaves the whole change.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/table_journal.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"

namespace tavrix {
namespace {

constexpr int32_t kBaseRows = 400;

struct SingleCommitKill : FilledItemsFixture {
  // Names all over the name index, so that a new one lands inside a leaf.
  SingleCommitKill()
      : FilledItemsFixture(kBaseRows,
                           [](int32_t i) { return std::pair{i * 10, "N" + std::to_string((i * 7919) % 10007)}; }) {}

  std::vector<std::string> TableBytes() { return {Bytes("items.dat"), Bytes("items.idx")}; }

  // Renames record `id` as a single commit.
  static void ModifyName(TDataCursor& cursor, uint32_t id, const std::string& name) {
    if (!GoToRecordID(cursor, id)) throw std::runtime_error("no record " + std::to_string(id));
    TRecordBytes record(cursor.GetRecordSize());
    if (BeginEdit(cursor, record) != 0) throw std::runtime_error("no edit");
    SetText(cursor, record, "NAME", name);
    cursor.ModifyRecord(record);
  }

  // The table's files as they are now, kept as theirs.dat and theirs.idx.
  void KeepTheirs() {
    for (const char* extension : {".dat", ".idx"})
      std::filesystem::copy_file(folder.File(std::string("items") + extension),
                                 folder.File(std::string("theirs") + extension),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  std::vector<std::string> TheirBytes() { return {Bytes("theirs.dat"), Bytes("theirs.idx")}; }

  // From now on this process is killed before its `kill_at`-th journal step (each write in
  // place, the journal's emptying).
  static void KillAtStep(int kill_at) {
    SetJournalStepHook([kill_at, steps = 0]() mutable {
      if (++steps == kill_at) kill(getpid(), SIGKILL);
    });
  }

  // What the next user finds: every index verifying, and record `id`'s name ("?": none).
  std::string NameFound(uint32_t id) {
    TDataCursor& reader = Open("Items");
    EXPECT_TRUE(AllIndexesVerify(reader));
    const std::string name = GoToRecordID(reader, id) ? GetText(reader, reader.GetRecordBuffer(), "NAME") : "?";
    reader.Close();
    return name;
  }

  // `attempt` for each mode, durable last, at kill step 1, 2, ... until it finds the change ran
  // to its end; `tag` names the mode and step.
  static void EveryModeAndStep(const std::function<bool(bool durable, int kill_at, const std::string& tag)>& attempt) {
    for (const bool durable : {false, true}) {
      SCOPED_TRACE(durable ? "durable" : "relaxed");
      for (int kill_at = 1;; ++kill_at) {
        ASSERT_LT(kill_at, 100);
        SCOPED_TRACE("killed at step " + std::to_string(kill_at));
        if (attempt(durable, kill_at, std::to_string(kill_at) + (durable ? "D" : "R"))) break;
      }
    }
  }

  // The changing process ran to its end (past its first steps) rather than being killed.
  static bool RanToItsEnd(int status, int kill_at) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      EXPECT_GT(kill_at, 3);
      return true;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    return false;
  }

  // In a child process: `change` commits one record, the process killed before its
  // `kill_at`-th journal step. The wait status.
  int ChangeKilledAt(int kill_at, bool durable, const std::function<void(TDataCursor&)>& change) {
    const pid_t pid = fork();
    if (pid == 0) {
      try {
        session->SetForceBufferFlush(durable);
        TDataCursor& cursor = Open("Items");
        KillAtStep(kill_at);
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
  const auto modify = ModifyName;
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
        KeepTheirs();
        KillAtStep(kill_at);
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
      EXPECT_TRUE(TableBytes() == TheirBytes());
    }
  }
}

// A commit measures the files' lengths once; later commits take them from memory. Another
// session's appends between two commits grow the files: killed at any step of the next commit,
// the table is as that session left it, none of its pages cut away.
TEST_F(SingleCommitKill, AKilledCommitAfterAnotherSessionsAppendsKeepsTheirPages) {
  for (const bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "durable" : "relaxed");
    for (int kill_at = 1;; ++kill_at) {
      ASSERT_LT(kill_at, 100);
      SCOPED_TRACE("killed at step " + std::to_string(kill_at));
      const std::string my_name = "MINE" + std::to_string(kill_at) + (durable ? "D" : "R");
      const int status = ChangeKilledAt(kill_at, durable, [&](TDataCursor& mine) {
        SetJournalStepHook({});
        // A commit of this session's own first: the lengths it journals are known afterwards.
        ModifyName(mine, 300, my_name + ".0");
        TDataSession* other = engine.CreateSession();
        other->SetLockRetryCount(0);
        TDataCursor& cursor = NewCursor("Items", other->OpenDirectory("", folder.Path() + "/", false));
        cursor.Open();
        for (int32_t i = 0; i < 60; ++i) {
          TRecordBytes record = NewRecord(cursor);
          SetInt(cursor, record, "CODE", 100000 + kill_at * 100 + i + (durable ? 50000 : 0));
          SetText(cursor, record, "NAME", "A" + std::to_string((i * 7919 + kill_at) % 10007));
          cursor.AppendRecord(record);
        }
        cursor.Close();
        KeepTheirs();
        KillAtStep(kill_at);
        ModifyName(mine, 300, my_name);
      });
      const std::string name = NameFound(300);
      if (RanToItsEnd(status, kill_at)) {
        EXPECT_EQ(name, my_name);
        break;
      }
      EXPECT_EQ(name, my_name + ".0");
      EXPECT_TRUE(TableBytes() == TheirBytes());
    }
  }
}

// A writer that committed last skips its look for a journal while the data file starts as it
// left it. Another process killed in its own commit between two of this writer's commits, at
// each step in turn, leaves a journal this writer deals with itself: its next commit is whole,
// none of the killed one stays, and no journal holding anything is left behind.
// One byte each way between this process and a child.
struct TPipe {
  int fds[2] = {-1, -1};
  TPipe() { EXPECT_EQ(pipe(fds), 0); }
  ~TPipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  void Send() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  bool Wait() const {
    char byte = 0;
    return read(fds[0], &byte, 1) == 1;
  }
};

// A writer process keeping the table open: `first` commits, `between` runs here, then `second`
// commits. The writer's wait status.
int WriterCommitsTwice(SingleCommitKill& test, bool durable, const std::function<void(TDataCursor&)>& first,
                       const std::function<void()>& between, const std::function<void(TDataCursor&)>& second) {
  TPipe ready, go;
  const pid_t writer = fork();
  if (writer == 0) {
    try {
      test.session->SetForceBufferFlush(durable);
      TDataCursor& cursor = test.Open("Items");
      first(cursor);
      ready.Send();
      if (!go.Wait()) _exit(4);
      second(cursor);
      _exit(0);
    } catch (const std::exception& error) {
      fprintf(stderr, "writer: %s\n", error.what());
    } catch (...) {
    }
    _exit(3);
  }
  int status = -1;
  EXPECT_GT(writer, 0);
  if (writer <= 0 || !ready.Wait()) return status;
  between();
  go.Send();
  EXPECT_EQ(waitpid(writer, &status, 0), writer);
  return status;
}

// A writer process commits record 100, `between` runs, and the writer (the table kept open,
// its last look not made again) commits record 200: both are there and it leaves no journal
// holding anything.
void WriterAround(SingleCommitKill& test, const std::string& tag, bool durable, const std::function<void()>& between) {
  const int writer_status = WriterCommitsTwice(
      test, durable, [&](TDataCursor& cursor) { SingleCommitKill::ModifyName(cursor, 100, "W1." + tag); }, between,
      [&](TDataCursor& cursor) { SingleCommitKill::ModifyName(cursor, 200, "W2." + tag); });
  ASSERT_TRUE(WIFEXITED(writer_status) && WEXITSTATUS(writer_status) == 0) << writer_status;
  // Before anyone else opens the table: the writer left no journal to put back.
  std::error_code error;
  const auto journal_size = std::filesystem::file_size(test.folder.File("items.jnl"), error);
  EXPECT_TRUE(error || journal_size == 0) << journal_size;
  EXPECT_EQ(test.NameFound(100), "W1." + tag);
  EXPECT_EQ(test.NameFound(200), "W2." + tag);
}

// A writer compares its next commit's pages with the images it last wrote of them, not with
// what it reads back. Another process changing the same index page between two of its commits
// makes those images stale: killed at any step of its next commit, the table is as the other
// process left it.
TEST_F(SingleCommitKill, AKilledCommitAfterAnotherProcessChangedTheSamePageKeepsThatProcesssTable) {
  EveryModeAndStep([&](bool durable, int kill_at, const std::string& tag) {
    const int status = WriterCommitsTwice(
        *this, durable, [&](TDataCursor& cursor) { ModifyName(cursor, 300, "W." + tag); },
        [&] {
          // Beside the writer's name in the name index: the leaf it last wrote changes.
          const int other =
              ChangeKilledAt(0, durable, [&](TDataCursor& cursor) { ModifyName(cursor, 301, "W." + tag + "O"); });
          EXPECT_TRUE(WIFEXITED(other) && WEXITSTATUS(other) == 0) << other;
          KeepTheirs();
        },
        [&](TDataCursor& cursor) {
          KillAtStep(kill_at);
          ModifyName(cursor, 300, "W.2." + tag);
        });
    EXPECT_EQ(NameFound(301), "W." + tag + "O");
    const std::string name = NameFound(300);
    if (RanToItsEnd(status, kill_at)) {
      EXPECT_EQ(name, "W.2." + tag);
      return true;
    }
    EXPECT_EQ(name, "W." + tag);
    EXPECT_TRUE(TableBytes() == TheirBytes());
    return false;
  });
}

TEST_F(SingleCommitKill, AWriterCommittingAfterAnotherProcessWasKilledPutsThatOneBackFirst) {
  EveryModeAndStep([&](bool durable, int kill_at, const std::string& tag) {
    int status = -1;
    WriterAround(*this, tag, durable, [&] {
      status = ChangeKilledAt(kill_at, durable, [&](TDataCursor& cursor) { ModifyName(cursor, 300, "K." + tag); });
    });
    const std::string killed = NameFound(300);
    if (RanToItsEnd(status, kill_at)) {
      EXPECT_EQ(killed, "K." + tag);
      return true;
    }
    EXPECT_NE(killed, "K." + tag);
    return false;
  });
}

// The same with a third process that puts the killed one's journal back and is itself killed
// at each step of that: cut short after the data file's first bytes went back, the journal is
// still there while the writer finds those bytes as it last looked at them.
TEST_F(SingleCommitKill, AWriterCommittingAfterARecoveryWasKilledPutsTheJournalBackAgain) {
  for (int recover_kill_at = 1;; ++recover_kill_at) {
    ASSERT_LT(recover_kill_at, 100);
    SCOPED_TRACE("recovery killed at step " + std::to_string(recover_kill_at));
    const std::string tag = "R" + std::to_string(recover_kill_at);
    int recovery = -1;
    WriterAround(*this, tag, false, [&] {
      // Killed after its first write in place (the data header): a journal to put back.
      const int status = ChangeKilledAt(3, false, [&](TDataCursor& cursor) { ModifyName(cursor, 300, "K." + tag); });
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      const pid_t pid = fork();
      if (pid == 0) {
        KillAtStep(recover_kill_at);
        try {
          Open("Items").Close();
          _exit(0);
        } catch (...) {
        }
        _exit(3);
      }
      ASSERT_GT(pid, 0);
      ASSERT_EQ(waitpid(pid, &recovery, 0), pid);
    });
    EXPECT_NE(NameFound(300), "K." + tag);
    if (WIFEXITED(recovery) && WEXITSTATUS(recovery) == 0) break;
    ASSERT_TRUE(WIFSIGNALED(recovery) && WTERMSIG(recovery) == SIGKILL) << recovery;
  }
}

}  // namespace
}  // namespace tavrix
