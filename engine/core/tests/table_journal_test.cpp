// Writers killed at every step of a write-back: a tavrix_table_driver process kills itself at
// the N-th journal step (each in-place write, each journal or commit record removal). The
// next user of the tables must find them byte for byte as before the write-back, or, past
// the commit point, holding all of it, and verifying either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/tests/journal_driver_helpers.h"

namespace tavrix {
namespace {

using TableJournalTest = JournalFixture;

TEST_F(TableJournalTest, WriterKilledAtAnyStepOfAWriteBackLeavesTheFilesAsTheyWere) {
  struct TCase {
    const char* what;
    std::string command;
  };
  // Overwriting every record, growing the data file, a BLOB write that moves only the data
  // header's counter besides the BLOB file, and rewritten field definitions.
  const std::vector<TCase> cases = {{"in place", "shift stok 1000"}, {"appends", "append stok 30 100"},
                                    {"blob", "blob stok"}, {"definitions", "rename-field stok 2 UNVAN"}};
  // Relaxed, and with every write-back forced to the disk (journal synced, each changed file
  // flushed once at the end, the journal emptied); the first write-back of the writer, or one
  // after another (a BLOB write), for which the writer kept its journal file open and empty.
  for (const char* durable : {"off", "on"})
  for (const bool after_another : {false, true}) {
    SCOPED_TRACE(std::string("durable ") + durable + (after_another ? ", after another write-back" : ""));
    std::vector<std::string> setup = {std::string("durable ") + durable, "open stok"};
    if (after_another) setup.push_back("blob stok");
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.what);
      const long steps = CountSteps(setup, {c.command});
      ASSERT_GE(steps, 3);
      for (long step = 1; step <= steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        RestoreBase();
        // A reader with the table open before the kill puts it back when it next reads.
        auto reader = StartDriver(folder.Path());
        ASSERT_TRUE(Send(*reader, {"open stok"}));
        RunKilled(setup, {c.command}, step);
        EXPECT_EQ(reader->Ask("ids stok"), "ok 40 820");
        EXPECT_EQ(reader->Ask("verify stok"), "ok clean");
        reader->Wait();
        // The BLOB write before the killed one stands (it moved the data header's counter);
        // everything else is as made.
        if (after_another)
          EXPECT_TRUE(AsBefore({"stok.blb", "stok.dat"}));
        else
          EXPECT_TRUE(AsBefore());
        EXPECT_TRUE(LeftoversGone());
      }
    }
  }
}

// A reader that has read the table since the last write-back looks for a journal again only
// once the data file's first bytes moved: the writer moves them before anything else it writes
// in place, and a rollback puts them back after everything else. Killed at any step of the
// write-back, or of the rollback that follows it, the reader still finds the table as it was.
TEST_F(TableJournalTest, AReaderThatReadBeforeAWriterOrItsRollbackWasKilledFindsTheTableAsItWas) {
  // A reader looks under its read lock without reading a record (what it reads after `kill`
  // comes from the files), then `kill` runs; the reader must read the table as it was.
  const auto reader_after = [&](const std::function<void()>& kill) {
    RestoreBase();
    auto reader = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*reader, {"open stok"}));
    ASSERT_EQ(reader->Ask("changed stok"), "ok unchanged");
    kill();
    EXPECT_EQ(reader->Ask("ids stok"), "ok 40 820");
    EXPECT_EQ(reader->Ask("verify stok"), "ok clean");
    reader->Wait();
    EXPECT_TRUE(AsBefore());
    // A journal of a writer killed before its first in-place write may stay for the next
    // writer or opener: it puts back what is there already.
    EXPECT_EQ(TableStates(), kUnchanged);
    EXPECT_TRUE(LeftoversGone());
  };
  for (const char* command : {"shift stok 1000", "append stok 30 100"}) {
    SCOPED_TRACE(command);
    const long steps = CountSteps({"open stok"}, {command});
    ASSERT_GE(steps, 3);
    for (long step = 1; step <= steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      reader_after([&] { RunKilled({"open stok"}, {command}, step); });
    }
    // The rollback of the write-back killed once the data header and the records were written
    // (its first two steps), itself killed at each step.
    constexpr long kKilledAt = 3;
    RestoreBase();
    RunKilled({"open stok"}, {command}, kKilledAt);
    const long recovery_steps = CountRecoverySteps();
    ASSERT_GE(recovery_steps, 2);
    for (long step = 1; step <= recovery_steps; ++step) {
      SCOPED_TRACE("recovery step " + std::to_string(step));
      reader_after([&] {
        RunKilled({"open stok"}, {command}, kKilledAt);
        RunKilled({}, {"open stok"}, step);
      });
    }
  }
}

TEST_F(TableJournalTest, TheJournalKeptBetweenWriteBacksIsEmptyAndReadsAsNoJournal) {
  auto writer = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*writer, {"durable on", "open stok", "shift stok 1"}));
  EXPECT_EQ(writer->Ask("journal stok"), "ok 0");
  // Another process reads the committed state and finds nothing to put back.
  auto reader = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*reader, {"open stok"}));
  EXPECT_EQ(reader->Ask("ids stok"), "ok 40 860");
  EXPECT_EQ(reader->Ask("changed stok"), "ok unchanged");
  ASSERT_TRUE(Send(*writer, {"shift stok 1"}));
  EXPECT_EQ(reader->Ask("ids stok"), "ok 40 900");
  // The last user to close removes the empty file.
  ASSERT_TRUE(Send(*writer, {"close stok"}));
  ASSERT_TRUE(Send(*reader, {"close stok"}));
  writer->Wait();
  reader->Wait();
  EXPECT_TRUE(LeftoversGone(true));
}

TEST_F(TableJournalTest, AWriterWhoseKeptJournalWasRemovedMeanwhileJournalsItsNextWriteBackAnew) {
  // The writer keeps its journal open after a write-back; another writer is killed half-way
  // through its own, in the same journal file, and a third process puts it back and removes
  // that file. The first writer's next write-back must be journaled where others look.
  const long steps = CountSteps({"open stok"}, {"shift stok 1000"});
  ASSERT_GE(steps, 3);
  RestoreBase();
  auto writer = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*writer, {"open stok", "append stok 1 500"}));
  RunKilled({"open stok"}, {"shift stok 1000"}, steps / 2 + 1);
  auto reader = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*reader, {"open stok"}));
  EXPECT_EQ(reader->Ask("ids stok"), "ok 41 1320");
  EXPECT_EQ(reader->Ask("journal stok"), "ok none");
  ASSERT_TRUE(Send(*writer, {"kill-at 3"}));
  EXPECT_FALSE(Send(*writer, {"shift stok 1000"}));
  writer->Wait();
  EXPECT_EQ(reader->Ask("ids stok"), "ok 41 1320");
  EXPECT_EQ(reader->Ask("verify stok"), "ok clean");
  reader->Wait();
}

// The table's files byte for byte.
std::string TableBytes(const std::string& folder) {
  std::string bytes;
  for (const char* name : {"/stok.dat", "/stok.idx", "/stok.blb"}) {
    std::ifstream in(folder + name, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bytes += '|';
  }
  return bytes;
}

TEST_F(TableJournalTest, AWriterWhoseKeptJournalAnotherUserRemovedJournalsItsNextWriteBackWhereOthersLook) {
  // A writer whose kept journal file another process removed, killed at any step of its next
  // write-back: that write-back must have been journalled where the others look.
  const long steps = CountSteps({"open stok", "shift stok 1"}, {"shift stok 1000"});
  ASSERT_GE(steps, 3);
  for (const char* durable : {"off", "on"})
    for (long step = 1; step <= steps; ++step) {
      SCOPED_TRACE(std::string("durable ") + durable + ", step " + std::to_string(step));
      RestoreBase();
      auto writer = StartDriver(folder.Path());
      ASSERT_TRUE(Send(*writer, {std::string("durable ") + durable, "open stok", "shift stok 1"}));
      auto closer = StartDriver(folder.Path());
      ASSERT_TRUE(Send(*closer, {"open stok", "close stok"}));
      closer->Wait();
      ASSERT_EQ(writer->Ask("journal stok"), "ok none");
      const std::string before = TableBytes(folder.Path());
      ASSERT_TRUE(Send(*writer, {"kill-at " + std::to_string(step)}));
      EXPECT_FALSE(Send(*writer, {"shift stok 1000"}));
      writer->Wait();
      auto reader = StartDriver(folder.Path());
      ASSERT_TRUE(Send(*reader, {"open stok"}));
      EXPECT_EQ(reader->Ask("ids stok"), "ok 40 860");
      EXPECT_EQ(reader->Ask("verify stok"), "ok clean");
      reader->Wait();
      EXPECT_TRUE(TableBytes(folder.Path()) == before) << "the files are not as before the write-back";
      EXPECT_TRUE(LeftoversGone());
    }
}

TEST_F(TableJournalTest, AReaderWalkingBesideACommittingWriterSeesWholeWriteBacksOnly) {
  // Each write-back adds 1 to all 40 IDs in place: a walk that met half of one would find a sum
  // that is not 820 plus a multiple of 40.
  const char* longer = std::getenv("TAVRIX_LONG_CRASH_TESTS");
  // At least this many walks, and on until the writer was seen to commit a few times.
  const int walks = longer != nullptr && *longer != '\0' ? 5000 : 200;
  const size_t commits_seen = longer != nullptr && *longer != '\0' ? 50 : 4;
  // With another process opening and closing the table over and over too: each close
  // removes the empty journal file when it can take the write lock at once, while the writer
  // keeps writing back through the handle it kept.
  for (const bool closing : {false, true})
  for (const char* durable : {"off", "on"}) {
    SCOPED_TRACE(std::string("durable ") + durable + (closing ? ", beside a closer" : ""));
    RestoreBase();
    auto writer = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*writer, {std::string("durable ") + durable, "open stok"}));
    EXPECT_EQ(writer->Ask("keep-shifting stok 1"), "ok running");
    std::unique_ptr<testing::TTalkingProgram> closer;
    if (closing) {
      closer = StartDriver(folder.Path());
      EXPECT_EQ(closer->Ask("keep-reopening stok"), "ok running");
    }
    auto reader = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*reader, {"open stok"}));
    std::set<long long> sums;
    for (int walk = 0; walk < walks || (sums.size() < commits_seen && walk < 100 * walks); ++walk) {
      const std::string answer = reader->Ask("ids stok");
      ASSERT_EQ(answer.substr(0, 6), "ok 40 ") << answer;
      const long long sum = std::stoll(answer.substr(6));
      ASSERT_EQ((sum - 820) % 40, 0) << "walk " << walk << " saw " << answer;
      sums.insert(sum);
    }
    if (closing) {
      EXPECT_EQ(closer->Ask("stop").substr(0, 3), "ok ");
      closer->Wait();
    }
    const std::string shifts = writer->Ask("stop");
    ASSERT_EQ(shifts.substr(0, 3), "ok ");
    EXPECT_EQ(reader->Ask("verify stok"), "ok clean");
    EXPECT_EQ(reader->Ask("ids stok"), "ok 40 " + std::to_string(820 + 40 * std::stoll(shifts.substr(3))));
    reader->Wait();
    writer->Wait();
    // The walks met the writer at work.
    EXPECT_GT(sums.size(), 1u);
  }
}

TEST_F(TableJournalTest, CommitOverTwoTablesKilledAtAnyStepIsAllOrNone) {
  const std::vector<std::string> setup = {"open stok", "open cari", "start stok cari", "shift stok 1000",
                                          "shift cari 1000", "append cari 20 100"};
  const long steps = CountSteps(setup, {"commit"});
  const std::string after = TableStates();
  EXPECT_EQ(after, "stok ok 40 40820 ok clean\ncari ok 60 43010 ok clean\n");
  long rolled_back = 0, committed = 0;
  for (long step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    RestoreBase();
    RunKilled(setup, {"commit"}, step);
    const std::string states = TableStates();
    if (states == kUnchanged) {
      ++rolled_back;
      EXPECT_TRUE(AsBefore());
    } else {
      ++committed;
      EXPECT_EQ(states, after);
    }
    EXPECT_TRUE(LeftoversGone());
  }
  // Killed before the commit record went, the commit is undone; after, it stands.
  EXPECT_GT(rolled_back, 2);
  EXPECT_GT(committed, 0);
}

TEST_F(TableJournalTest, RollbackKilledAtAnyStepIsRunAgainByTheNextUser) {
  const long steps = CountSteps({"open stok"}, {"shift stok 1000"});
  const long killed_at = steps - 1;  // every record already written in place
  RestoreBase();
  RunKilled({"open stok"}, {"shift stok 1000"}, killed_at);
  const long recovery_steps = CountRecoverySteps();
  ASSERT_GE(recovery_steps, 2);
  for (long step = 1; step <= recovery_steps; ++step) {
    SCOPED_TRACE("recovery step " + std::to_string(step));
    RestoreBase();
    RunKilled({"open stok"}, {"shift stok 1000"}, killed_at);
    RunKilled({}, {"open stok"}, step);
    EXPECT_EQ(TableStates(), kUnchanged);
    EXPECT_TRUE(AsBefore());
    EXPECT_TRUE(LeftoversGone());
  }
}

}  // namespace
}  // namespace tavrix
