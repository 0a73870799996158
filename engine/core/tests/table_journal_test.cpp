// Writers killed at every step of a write-back: a tavrix_table_driver process kills itself at
// the N-th journal step (each in-place write, each journal or commit record removal). The
// next user of the tables must find them byte for byte as before the write-back, or, past
// the commit point, holding all of it, and verifying either way.
#include <gtest/gtest.h>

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
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const long steps = CountSteps({"open stok"}, {c.command});
    ASSERT_GE(steps, 3);
    for (long step = 1; step <= steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      RestoreBase();
      // A reader with the table open before the kill puts it back when it next reads.
      auto reader = StartDriver(folder.Path());
      ASSERT_TRUE(Send(*reader, {"open stok"}));
      RunKilled({"open stok"}, {c.command}, step);
      EXPECT_EQ(reader->Ask("ids stok"), "ok 40 820");
      reader->Wait();
      EXPECT_TRUE(AsBefore());
      EXPECT_TRUE(LeftoversGone());
    }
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
  auto counter = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*counter, {"kill-at 0", "open stok"}));
  const std::string recovery = counter->Ask("steps");
  counter->Wait();
  const long recovery_steps = std::stol(recovery.substr(3));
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
