// What a writer killed in the middle of a write-back leaves behind meets the operations that
// come after it in other processes: a restore, a rename, a drop, and a reader who may not
// write the table and so cannot put it back. None may bring half a write-back back to life,
// carry it along, or show it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/tests/journal_driver_helpers.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

using StaleJournalTest = JournalFixture;

// Overwrites every record of "stok" in place: journal steps before, during and after the
// in-place writes.
const std::vector<std::string> kShift = {"shift stok 1000"};

TEST_F(StaleJournalTest, ARestoreAfterAWriterWasKilledPutsTheBackupInPlaceForGood) {
  const std::string backup = base.File("yedek.bak");
  // The writer's journal holds the 80-record state, which must not come back over the 40.
  const std::vector<std::string> setup = {"open stok", "append stok 40 100"};
  const long steps = CountSteps(setup, kShift);
  ASSERT_GE(steps, 3);
  for (long step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    RestoreBase();
    auto saver = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*saver, {"backup " + backup + " stok cari"}));
    saver->Wait();
    RunKilled(setup, kShift, step);
    auto restorer = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*restorer, {"restore " + backup + " stok cari"}));
    restorer->Wait();
    EXPECT_TRUE(LeftoversGone());
    EXPECT_EQ(TableStates(), kUnchanged);
    EXPECT_TRUE(AsBefore());
  }
}

TEST_F(StaleJournalTest, ARenameAfterAWriterWasKilledCarriesTheTableAsItWasAndNoJournal) {
  const long steps = CountSteps({"open stok"}, kShift);
  for (long step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    RestoreBase();
    for (const char* extension : {".dat", ".idx", ".blb"}) fs::remove(folder.File(std::string("yeni") + extension));
    RunKilled({"open stok"}, kShift, step);
    auto renamer = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*renamer, {"rename stok yeni"}));
    renamer->Wait();
    EXPECT_TRUE(LeftoversGone());
    EXPECT_FALSE(fs::exists(folder.File("stok.dat")));
    auto checker = StartDriver(folder.Path());
    EXPECT_EQ(checker->Ask("open yeni"), "ok");
    EXPECT_EQ(checker->Ask("ids yeni"), "ok 40 820");
    EXPECT_EQ(checker->Ask("verify yeni"), "ok clean");
    checker->Wait();
    EXPECT_TRUE(testing::ReadWholeFile(folder.File("yeni.dat")) == testing::ReadWholeFile(base.File("stok.dat")));
  }
}

TEST_F(StaleJournalTest, ADropAfterAWriterWasKilledLeavesNoJournalForTheNextTableOfTheName) {
  const long steps = CountSteps({"open stok"}, kShift);
  for (long step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    RestoreBase();
    RunKilled({"open stok"}, kShift, step);
    auto dropper = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*dropper, {"drop stok"}));
    EXPECT_TRUE(LeftoversGone());
    ASSERT_TRUE(Send(*dropper, {"create stok", "open stok", "append stok 5 1", "close stok"}));
    dropper->Wait();
    auto checker = StartDriver(folder.Path());
    EXPECT_EQ(checker->Ask("open stok"), "ok");
    EXPECT_EQ(checker->Ask("ids stok"), "ok 5 15");
    EXPECT_EQ(checker->Ask("verify stok"), "ok clean");
    checker->Wait();
  }
}

// Each table's IDs as a user without write access reads them, or the error of its open.
std::string ReaderStates(const std::string& folder) {
  auto reader = StartDriver(folder, true);
  std::string states;
  for (const std::string table : {"stok", "cari"}) {
    const std::string opened = reader->Ask("open " + table);
    states += table + " " + (opened == "ok" ? reader->Ask("ids " + table) : opened) + "\n";
  }
  reader->Wait();
  return states;
}

TEST_F(StaleJournalTest, AReaderWithoutWriteAccessIsRefusedHalfACommitUntilAWriterPutsItBack) {
  OpenToReaders(folder.Path());
  if (!CanRunAsUser(folder.Path())) GTEST_SKIP() << "setpriv cannot run the driver as an unprivileged user here";
  const std::vector<std::string> setup = {"open stok", "open cari", "start stok cari", "shift stok 1000",
                                          "shift cari 1000", "append cari 20 100"};
  const long steps = CountSteps(setup, {"commit"});
  const std::string before = "stok ok 40 820\ncari ok 40 820\n";
  const std::string after = "stok ok 40 40820\ncari ok 60 43010\n";
  long refused = 0;
  for (long step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    RestoreBase();
    RunKilled(setup, {"commit"}, step);
    OpenToReaders(folder.Path());
    const std::string seen = ReaderStates(folder.Path());
    if (seen.find("error") != std::string::npos) {
      ++refused;
      EXPECT_NE(seen.find("error 11013"), std::string::npos) << seen;
    } else {
      EXPECT_TRUE(seen == before || seen == after) << seen;
    }
    // A writer puts it back; then the reader sees what the writer sees.
    const std::string states = TableStates();
    EXPECT_TRUE(states == kUnchanged || states == "stok ok 40 40820 ok clean\ncari ok 60 43010 ok clean\n") << states;
    OpenToReaders(folder.Path());
    const std::string settled = ReaderStates(folder.Path());
    EXPECT_EQ(settled, states == kUnchanged ? before : after);
  }
  EXPECT_GT(refused, 0);
}

TEST_F(StaleJournalTest, AJournalTheReaderMayNotReadRefusesTheTableWithTheSameClearError) {
  OpenToReaders(folder.Path());
  if (!CanRunAsUser(folder.Path())) GTEST_SKIP() << "setpriv cannot run the driver as an unprivileged user here";
  const long steps = CountSteps({"open stok"}, kShift);
  long unreadable = 0;
  for (long step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    RestoreBase();
    RunKilled({"open stok"}, kShift, step);
    OpenToReaders(folder.Path());
    // Its writer's file mode keeps the journal from other users.
    if (!fs::exists(folder.File("stok.jnl"))) continue;
    ++unreadable;
    chmod(folder.File("stok.jnl").c_str(), 0600);
    EXPECT_EQ(ReaderStates(folder.Path()), "stok error 11013\ncari ok 40 820\n");
  }
  EXPECT_GT(unreadable, 0);
}

TEST_F(StaleJournalTest, AUserWhoMayNotWriteTheLockFileOpensTheDatabaseAtOnceWithoutLocks) {
  OpenToReaders(folder.Path());
  if (!CanRunAsUser(folder.Path())) GTEST_SKIP() << "setpriv cannot run the driver as an unprivileged user here";
  auto reader = StartDriver(folder.Path(), true);
  EXPECT_EQ(reader->Ask("lock-file"), "ok off 1");
  EXPECT_EQ(reader->Ask("open stok"), "ok");
  EXPECT_EQ(reader->Ask("ids stok"), "ok 40 820");
  reader->Wait();
  // Whoever may write it still uses it.
  auto writer = StartDriver(folder.Path());
  EXPECT_EQ(writer->Ask("lock-file"), "ok on 1");
  writer->Wait();
}

}  // namespace
}  // namespace tavrix
