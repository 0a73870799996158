// Record changes outside a transaction whose changed index pages do not fit the index cache.
// In a shared table the change is written back whole when it ends: the cache keeps its dirty
// pages (up to the spill size) instead of writing some of them ahead, and goes back to its
// size afterwards. An exclusive table, whose changes stay cached until room is needed, writes
// them early as ever and its cache keeps to its size. A process killed at any write of a
// change, or a write-back that fails, leaves the table without the change.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/table_journal.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"

namespace tavrix {
namespace {

constexpr int32_t kBaseRows = 600;
constexpr int32_t kNewRows = 120;
// About two unpacked pages: each append changes a leaf of each of three indexes, and finds
// them through the upper pages.
constexpr int32_t kIndexCache = 12 << 10;

struct ChangeCache : FilledItemsFixture {
  ChangeCache() : FilledItemsFixture(kBaseRows, Row) { engine.MaxTableIndexBufferSize = kIndexCache; }

  // Codes and names spread over their indexes.
  static std::pair<int32_t, std::string> Row(int32_t code) {
    return {(code * 7919) % 100003, "N" + std::to_string((code * 4801) % 9973)};
  }
  static void Append(TDataCursor& cursor, int32_t code) { AppendItem(cursor, Row(code)); }

  // Appends the new rows through `cursor`, outside a transaction: the in-place writes made and
  // the index cache's largest size.
  struct TRun {
    int32_t Writes = 0;
    uint64_t MostHeld = 0;
  };
  TRun AppendNewRows(TDataCursor& cursor) {
    TRun run;
    TDataTable& table = *cursor.Table();
    SetJournalStepHook([&] {
      ++run.Writes;
      run.MostHeld = std::max(run.MostHeld, table.IndexFile().HeldBytes());
    });
    for (int32_t i = 1; i <= kNewRows; ++i) {
      Append(cursor, kBaseRows + i);
      run.MostHeld = std::max(run.MostHeld, table.IndexFile().HeldBytes());
    }
    SetJournalStepHook({});
    return run;
  }

  // Every row, in every index, seen by a cursor opened afresh after `cursor` closed; the last
  // one appended has RecordID `last_id`.
  void ExpectEveryRow(TDataCursor& cursor, uint32_t last_id = kBaseRows + kNewRows) {
    cursor.Close();
    TDataCursor& reader = Open("Items");
    EXPECT_EQ(reader.GetTableRecordCount(), uint32_t(kBaseRows + kNewRows));
    EXPECT_TRUE(AllIndexesVerify(reader));
    ASSERT_TRUE(GoToRecordID(reader, last_id));
    EXPECT_EQ(GetInt(reader, reader.GetRecordBuffer(), "CODE"), ((kBaseRows + kNewRows) * 7919) % 100003);
    reader.Close();
  }
};

// Without a spill size the cache writes early, as before; with one, each change is written
// whole by its write-back: fewer writes, none of a page twice in one change.
TEST_F(ChangeCache, ASharedTableWritesEachChangeWholeAtItsEnd) {
  uint32_t last_id = kBaseRows;
  std::vector<TRun> runs;
  for (const int64_t spill : {int64_t(0), int64_t(4) << 20}) {
    SCOPED_TRACE(spill);
    engine.TransactionSpillSize = spill;
    TDataCursor& cursor = Open("Items");
    TDataTable& table = *cursor.Table();
    ASSERT_NE(table.LockEntry(), nullptr);
    runs.push_back(AppendNewRows(cursor));
    // Back within its size, nothing left unwritten.
    EXPECT_LE(table.IndexFile().BufferRoom(), table.IndexFile().BufferLimit());
    EXPECT_EQ(table.IndexFile().DirtyRanges().size(), 0u);
    last_id += kNewRows;
    ExpectEveryRow(cursor, last_id);
    // The next case starts from the base rows again (the RecordIDs go on).
    TDataCursor& remover = Open("Items");
    for (uint32_t id = last_id; id > last_id - kNewRows; --id) {
      ASSERT_TRUE(GoToRecordID(remover, id));
      const std::span<const uint8_t> found = remover.GetRecordBuffer();
      remover.DeleteRecord(TRecordBytes(found.begin(), found.end()));
    }
    remover.Close();
  }
  EXPECT_LT(runs[0].MostHeld, uint64_t(kIndexCache + (16 << 10)));
  EXPECT_GT(runs[1].MostHeld, uint64_t(kIndexCache + (16 << 10)));
  EXPECT_LT(runs[1].Writes, runs[0].Writes);
}

// One append in a child process, killed before each of its writes in place in turn: with a
// spill size below what the change holds, part of it is written ahead of its end; with the
// default one, all of it at its end. Either way a reader finds the table without the row,
// until an append runs to its end.
TEST_F(ChangeCache, AProcessKilledInAChangeLeavesNoneOfIt) {
  uint32_t rows = kBaseRows;
  std::vector<int> writes;
  for (const int64_t spill : {int64_t(8) << 10, int64_t(4) << 20}) {
    SCOPED_TRACE(spill);
    engine.TransactionSpillSize = spill;
    for (int kill_at = 1;; ++kill_at) {
      ASSERT_LT(kill_at, 200);
      SCOPED_TRACE(kill_at);
      const pid_t pid = fork();
      if (pid == 0) {
        try {
          TDataCursor& cursor = Open("Items");
          SetJournalStepHook([&, done = 0]() mutable {
            if (++done == kill_at) kill(getpid(), SIGKILL);
          });
          Append(cursor, int32_t(rows) + 1);
          _exit(0);
        } catch (...) {
        }
        _exit(3);
      }
      int status = -1;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
      TDataCursor& reader = Open("Items");
      EXPECT_EQ(reader.GetTableRecordCount(), completed ? rows + 1 : rows);
      EXPECT_TRUE(AllIndexesVerify(reader));
      reader.Close();
      if (completed) {
        writes.push_back(kill_at - 1);
        ++rows;
        break;
      }
    }
  }
  // The small spill size had the change written in part ahead of its end.
  EXPECT_GT(writes[0], writes[1]) << writes[0] << " " << writes[1];
}

// A writer keeps the images of the pages it read and wrote under its write lock, for its next
// journal's old bytes. A second process then appends next to the writer's row (the same leaves,
// the same right edge) and the writer, appending again, is killed before each of its writes in
// place in turn: the rollback must put back the second process's pages, not the writer's older
// images of them, so that every row committed is found in every index.
TEST_F(ChangeCache, AWriterKilledAfterAnotherProcessWroteItsPagesLeavesThatProcessRows) {
  engine.TransactionSpillSize = int64_t(4) << 20;
  uint32_t rows = kBaseRows;
  for (int kill_at = 1;; ++kill_at) {
    ASSERT_LT(kill_at, 200);
    SCOPED_TRACE(kill_at);
    const auto [code, name] = Row(int32_t(rows) + 1);
    int to_parent[2], to_writer[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_writer), 0);
    const pid_t writer = fork();
    if (writer == 0) {
      try {
        TDataCursor& cursor = Open("Items");
        AppendItem(cursor, {code, name});
        char byte = 1;
        if (write(to_parent[1], &byte, 1) != 1 || read(to_writer[0], &byte, 1) != 1) _exit(4);
        SetJournalStepHook([&, done = 0]() mutable {
          if (++done == kill_at) kill(getpid(), SIGKILL);
        });
        AppendItem(cursor, {code + 2, name + "2"});
        _exit(0);
      } catch (...) {
      }
      _exit(3);
    }
    // The writer's ends closed here: a writer that fails ends the reads below.
    close(to_parent[1]);
    close(to_writer[0]);
    char byte = 0;
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
    const pid_t other = fork();
    if (other == 0) {
      try {
        TDataCursor& cursor = Open("Items");
        AppendItem(cursor, {code + 1, name + "1"});
        cursor.Close();
        _exit(0);
      } catch (...) {
      }
      _exit(3);
    }
    int status = -1;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(write(to_writer[1], &byte, 1), 1);
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    close(to_parent[0]);
    close(to_writer[1]);
    const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
    rows += completed ? 3 : 2;
    TDataCursor& reader = Open("Items");
    EXPECT_EQ(reader.GetTableRecordCount(), rows);
    EXPECT_TRUE(AllIndexesVerify(reader));
    reader.Close();
    if (HasFailure() || completed) break;
  }
}

// A write-back that fails at each of its writes in place in turn (a full disk): the append
// reports the failure, the table is left without the row, and the cache that grew for the
// change is back within its size.
TEST_F(ChangeCache, AFailedWriteBackLeavesNoneOfTheChange) {
  TDataCursor& cursor = Open("Items");
  TDataTable& table = *cursor.Table();
  for (int fail_at = 1;; ++fail_at) {
    ASSERT_LT(fail_at, 200);
    SCOPED_TRACE(fail_at);
    int done = 0;
    SetJournalStepHook([&] {
      if (++done == fail_at) throw std::runtime_error("disk full");
    });
    bool failed = false;
    try {
      Append(cursor, kBaseRows + 1);
    } catch (const std::exception&) {
      failed = true;
    }
    SetJournalStepHook({});
    EXPECT_LE(table.DataFile().BufferRoom(), table.DataFile().BufferLimit());
    EXPECT_LE(table.IndexFile().BufferRoom(), table.IndexFile().BufferLimit());
    TDataCursor& reader = Open("Items");
    EXPECT_EQ(reader.GetTableRecordCount(), uint32_t(failed ? kBaseRows : kBaseRows + 1));
    EXPECT_TRUE(AllIndexesVerify(reader));
    reader.Close();
    if (!failed) break;
  }
}

// The disk refuses every write in place from the nth of an append on (n in turn), with a spill
// size that has part of the change written ahead of its end: the append fails, and so does its
// undo, which needs room in the full cache. The writes made ahead are put back from the journal
// (or, when even that is refused, by the next lock or open): the same process reads the table
// without the row once the disk takes writes again, and appends it; a process that ends while
// the disk still refuses them leaves a table that the next open finds without the row.
// The failed rollback leaves its journal, the only record of the old bytes: the next
// write-back must not take its file over before it was put back.
TEST_F(ChangeCache, AChangeWhoseUndoFailsAfterAnEarlyWriteLeavesNoneOfIt) {
  engine.TransactionSpillSize = int64_t(8) << 10;
  uint32_t rows = kBaseRows;
  for (const bool process_ends : {false, true}) {
    for (int fail_from = 1;; ++fail_from) {
      ASSERT_LT(fail_from, 200);
      SCOPED_TRACE(std::string(process_ends ? "the process ends, " : "the process goes on, ") + "failing from " +
                   std::to_string(fail_from));
      bool failed = false;
      bool ever_failed = false;
      const auto append_on_a_full_disk = [&](TDataCursor& cursor) {
        int done = 0;
        SetJournalStepHook([&] {
          if (++done >= fail_from) throw std::runtime_error("disk full");
        });
        try {
          Append(cursor, int32_t(rows) + 1);
        } catch (const std::exception&) {
          failed = ever_failed = true;
        }
      };
      if (process_ends) {
        const pid_t pid = fork();
        if (pid == 0) {
          try {
            TDataCursor& cursor = Open("Items");
            append_on_a_full_disk(cursor);
            _exit(failed ? 1 : 0);
          } catch (...) {
          }
          _exit(3);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
        failed = ever_failed = WEXITSTATUS(status) == 1;
      } else {
        TDataCursor& cursor = Open("Items");
        append_on_a_full_disk(cursor);
        SetJournalStepHook({});
        // Read in the same session, through the table the failed append used.
        TDataCursor& reader = Open("Items");
        EXPECT_EQ(reader.GetTableRecordCount(), failed ? rows : rows + 1);
        EXPECT_TRUE(AllIndexesVerify(reader));
        reader.Close();
        if (failed) {
          Append(cursor, int32_t(rows) + 1);
          failed = false;
        }
        cursor.Close();
      }
      SetJournalStepHook({});
      if (!failed) ++rows;
      TDataCursor& reader = Open("Items");
      EXPECT_EQ(reader.GetTableRecordCount(), rows);
      EXPECT_TRUE(AllIndexesVerify(reader));
      reader.Close();
      if (!ever_failed) break;
    }
  }
}

TEST_F(ChangeCache, AnExclusiveTableWritesEarlyWithinItsCache) {
  TDataCursor& cursor = NewCursor("Items");
  cursor.Exclusive = true;
  cursor.Open();
  TDataTable& table = *cursor.Table();
  ASSERT_EQ(table.LockEntry(), nullptr);
  const TRun run = AppendNewRows(cursor);
  // Its changes stay cached from one append to the next: only a full cache writes them.
  EXPECT_GT(run.Writes, 0);
  EXPECT_LT(run.MostHeld, uint64_t(kIndexCache + (16 << 10)));
  ExpectEveryRow(cursor);
}

}  // namespace
}  // namespace tavrix
