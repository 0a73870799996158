// Shared tables between processes: each side is a tavrix_table_driver program stepped line by
// line, so every ordering is fixed by the test rather than by timing. File contents are
// compared through python3's hashlib.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

const std::string kDriver = std::string(TAVRIX_BIN_DIR) + "/tavrix_table_driver";

// A driver on the folder: `retries` lock retries `wait` milliseconds apart (write and
// transaction locks: ten times as many).
std::unique_ptr<testing::TTalkingProgram> StartDriver(const std::string& folder, int retries = 2, int wait = 1) {
  auto driver = std::make_unique<testing::TTalkingProgram>(
      std::vector<std::string>{kDriver, folder, std::to_string(retries), std::to_string(wait)});
  EXPECT_EQ(driver->ReadLine(), "ready");
  return driver;
}

// SHA-256 of each of the table's three files, by python3.
std::string TableDigests(const testing::TempFolder& folder, const std::string& table) {
  const std::string script =
      "import hashlib,sys\n"
      "for p in sys.argv[1:]:\n"
      "  print(p.rsplit('/',1)[1], hashlib.sha256(open(p,'rb').read()).hexdigest())\n";
  const auto result = testing::RunProgram({"python3", "-c", script, folder.File(table + ".dat"),
                                           folder.File(table + ".idx"), folder.File(table + ".blb")});
  EXPECT_EQ(result.exitCode, 0);
  return result.output;
}

class TableSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto maker = StartDriver(folder.Path());
    ASSERT_EQ(maker->Ask("create stok"), "ok");
  }

  testing::TempFolder folder;
};

TEST_F(TableSharingTest, ReaderSeesAppendsAfterItsNextReadLockAndBlobOnlyWritesMoveTheDataCounter) {
  auto writer = StartDriver(folder.Path());
  auto reader = StartDriver(folder.Path());
  ASSERT_EQ(writer->Ask("open stok"), "ok");
  ASSERT_EQ(reader->Ask("open stok"), "ok");
  EXPECT_EQ(reader->Ask("ids stok"), "ok 0 0");

  EXPECT_EQ(writer->Ask("append stok 10 1"), "ok");
  EXPECT_EQ(reader->Ask("ids stok"), "ok 10 55");
  EXPECT_EQ(reader->Ask("changed stok"), "ok unchanged");

  EXPECT_EQ(writer->Ask("blob stok"), "ok");
  EXPECT_EQ(reader->Ask("changed stok"), "ok changed");
  EXPECT_EQ(reader->Ask("changed stok"), "ok unchanged");
}

TEST_F(TableSharingTest, TransactionOfAThousandAppendsIsInvisibleUntilCommitAndRollbackLeavesTheFilesAsTheyWere) {
  auto writer = StartDriver(folder.Path());
  auto reader = StartDriver(folder.Path());
  ASSERT_EQ(writer->Ask("open stok"), "ok");
  ASSERT_EQ(reader->Ask("open stok"), "ok");
  ASSERT_EQ(writer->Ask("append stok 3 1"), "ok");
  const std::string before = TableDigests(folder, "stok");

  ASSERT_EQ(writer->Ask("start stok"), "ok");
  ASSERT_EQ(writer->Ask("append stok 1000 100"), "ok");
  EXPECT_EQ(writer->Ask("ids stok"), "ok 1003 599506");
  // The other process reads the old content; its write waits for the transaction and gives up.
  EXPECT_EQ(reader->Ask("ids stok"), "ok 3 6");
  EXPECT_EQ(reader->Ask("append stok 1 9000"), "error 10227");
  EXPECT_EQ(TableDigests(folder, "stok"), before);

  ASSERT_EQ(writer->Ask("rollback"), "ok");
  EXPECT_EQ(TableDigests(folder, "stok"), before);
  EXPECT_EQ(writer->Ask("ids stok"), "ok 3 6");

  ASSERT_EQ(writer->Ask("start stok"), "ok");
  ASSERT_EQ(writer->Ask("append stok 1000 100"), "ok");
  // A writer with patience waits for the commit instead of failing.
  auto patient = StartDriver(folder.Path(), 200, 10);
  ASSERT_EQ(patient->Ask("open stok"), "ok");
  patient->Send("append stok 1 9000");
  ASSERT_EQ(writer->Ask("commit"), "ok");
  EXPECT_EQ(patient->ReadLine(), "ok");
  EXPECT_EQ(reader->Ask("ids stok"), "ok 1004 608506");
}

TEST_F(TableSharingTest, CommitWithoutEndWritesAndKeepsOtherWritersOut) {
  auto writer = StartDriver(folder.Path());
  auto other = StartDriver(folder.Path());
  ASSERT_EQ(writer->Ask("open stok"), "ok");
  ASSERT_EQ(other->Ask("open stok"), "ok");
  ASSERT_EQ(writer->Ask("start stok"), "ok");
  ASSERT_EQ(writer->Ask("append stok 5 1"), "ok");
  ASSERT_EQ(writer->Ask("commit-keep"), "ok");
  EXPECT_EQ(other->Ask("ids stok"), "ok 5 15");
  EXPECT_EQ(other->Ask("append stok 1 100"), "error 10227");
  ASSERT_EQ(writer->Ask("commit"), "ok");
  EXPECT_EQ(other->Ask("append stok 1 100"), "ok");
}

TEST_F(TableSharingTest, KillingTheWriterInsideATransactionLeavesTheFilesByteIdentical) {
  auto writer = StartDriver(folder.Path());
  ASSERT_EQ(writer->Ask("open stok"), "ok");
  ASSERT_EQ(writer->Ask("append stok 2 1"), "ok");
  const std::string before = TableDigests(folder, "stok");
  ASSERT_EQ(writer->Ask("start stok"), "ok");
  ASSERT_EQ(writer->Ask("append stok 1000 100"), "ok");
  ASSERT_EQ(writer->Ask("blob stok"), "ok");
  writer->Kill(SIGKILL);
  EXPECT_EQ(TableDigests(folder, "stok"), before);

  // The dead process's locks went with it.
  auto next = StartDriver(folder.Path());
  ASSERT_EQ(next->Ask("open stok"), "ok");
  EXPECT_EQ(next->Ask("append stok 1 10"), "ok");
  EXPECT_EQ(next->Ask("ids stok"), "ok 3 13");
}

TEST_F(TableSharingTest, TransactionsListingTheSameTablesInOppositeOrdersDoNotDeadlock) {
  auto maker = StartDriver(folder.Path());
  ASSERT_EQ(maker->Ask("create alfa"), "ok");
  ASSERT_EQ(maker->Ask("create beta"), "ok");
  auto first = StartDriver(folder.Path(), 50, 2);
  auto second = StartDriver(folder.Path(), 50, 2);
  for (auto* driver : {first.get(), second.get()}) {
    ASSERT_EQ(driver->Ask("open alfa"), "ok");
    ASSERT_EQ(driver->Ask("open beta"), "ok");
  }
  first->Send("cycles 40 alfa beta");
  second->Send("cycles 40 beta alfa");
  EXPECT_EQ(first->ReadLine(), "ok");
  EXPECT_EQ(second->ReadLine(), "ok");
  EXPECT_EQ(maker->Ask("open alfa"), "ok");
  EXPECT_EQ(maker->Ask("open beta"), "ok");
  // Cycle c appends ID c to each table, in both processes.
  EXPECT_EQ(maker->Ask("ids alfa"), "ok 80 1560");
  EXPECT_EQ(maker->Ask("ids beta"), "ok 80 1560");
}

TEST_F(TableSharingTest, TableLockAndRecordLocksExcludeEachOtherBetweenProcesses) {
  auto first = StartDriver(folder.Path());
  auto second = StartDriver(folder.Path());
  ASSERT_EQ(first->Ask("open stok"), "ok");
  ASSERT_EQ(second->Ask("open stok"), "ok");
  ASSERT_EQ(first->Ask("lockrecord stok 3"), "ok");
  EXPECT_EQ(second->Ask("locktable stok"), "error 10241");
  EXPECT_EQ(second->Ask("lockrecord stok 3"), "error 10258");
  EXPECT_EQ(second->Ask("lockrecord stok 4"), "ok");
  ASSERT_EQ(first->Ask("unlockrecord stok 3"), "ok");
  ASSERT_EQ(second->Ask("unlockrecord stok 4"), "ok");
  EXPECT_EQ(second->Ask("locktable stok"), "ok");
  EXPECT_EQ(first->Ask("lockrecord stok 3"), "error 10258");
  EXPECT_EQ(first->Ask("locktable stok"), "error 10241");
  ASSERT_EQ(second->Ask("unlocktable stok"), "ok");
  EXPECT_EQ(first->Ask("lockrecord stok 3"), "ok");
}

// A transaction's new slots are locked for other processes until it ends, also when their
// locks are taken and released together; a slot a cursor still holds at the end keeps its lock.
TEST_F(TableSharingTest, NewSlotsOfATransactionStayLockedUntilItEnds) {
  auto writer = StartDriver(folder.Path());
  auto other = StartDriver(folder.Path());
  ASSERT_EQ(writer->Ask("open stok"), "ok");
  ASSERT_EQ(other->Ask("open stok"), "ok");
  ASSERT_EQ(writer->Ask("append-locked stok 3 1"), "ok");
  const auto refused = [&](const std::vector<int>& slots) {
    for (const int slot : slots) EXPECT_EQ(other->Ask("lockrecord stok " + std::to_string(slot)), "error 10258") << slot;
  };
  const auto granted = [&](const std::vector<int>& slots) {
    for (const int slot : slots) {
      EXPECT_EQ(other->Ask("lockrecord stok " + std::to_string(slot)), "ok") << slot;
      EXPECT_EQ(other->Ask("unlockrecord stok " + std::to_string(slot)), "ok") << slot;
    }
  };

  // Rolled back: every new slot free again.
  ASSERT_EQ(writer->Ask("start stok"), "ok");
  ASSERT_EQ(writer->Ask("append-locked stok 100 10"), "ok");
  refused({4, 50, 103});
  granted({1, 3});
  ASSERT_EQ(writer->Ask("rollback"), "ok");
  granted({4, 50, 103});

  // Committed: 400 new slots, two neighbours of them locked again by the writer and held
  // past the end, each to be released on its own.
  ASSERT_EQ(writer->Ask("start stok"), "ok");
  ASSERT_EQ(writer->Ask("append-locked stok 400 10"), "ok");
  ASSERT_EQ(writer->Ask("lockrecord stok 150"), "ok");
  ASSERT_EQ(writer->Ask("lockrecord stok 151"), "ok");
  refused({4, 67, 68, 131, 132, 150, 151, 259, 260, 403});
  EXPECT_EQ(other->Ask("locktable stok"), "error 10241");
  ASSERT_EQ(writer->Ask("commit-keep"), "ok");
  refused({4, 150, 151, 403});
  ASSERT_EQ(writer->Ask("commit"), "ok");
  granted({4, 67, 68, 131, 132, 149, 152, 259, 260, 403});
  refused({150, 151});
  EXPECT_EQ(other->Ask("locktable stok"), "error 10241");
  ASSERT_EQ(writer->Ask("unlockrecord stok 151"), "ok");
  granted({151});
  refused({150});
  EXPECT_EQ(other->Ask("locktable stok"), "error 10241");
  ASSERT_EQ(writer->Ask("unlockrecord stok 150"), "ok");
  granted({150});
  EXPECT_EQ(other->Ask("locktable stok"), "ok");
  EXPECT_EQ(other->Ask("ids stok"), "ok 403 83806");
}

// The table lock takes no read or write locks, yet its write-backs hold the table's region:
// a reader of another process, coming while the writer's journal is live, is refused instead
// of reading half-written files or rolling back a write-back that is still going on.
TEST_F(TableSharingTest, WriteBacksUnderTheTableLockKeepOtherProcessesReadersOut) {
  auto writer = StartDriver(folder.Path());
  // A refused read lock is reported at once.
  testing::TTalkingProgram reader({kDriver, folder.Path(), "2", "1", "0"});
  ASSERT_EQ(reader.ReadLine(), "ready");
  ASSERT_EQ(writer->Ask("open stok"), "ok");
  ASSERT_EQ(reader.Ask("open stok"), "ok");
  ASSERT_EQ(writer->Ask("append stok 50 1"), "ok");
  ASSERT_EQ(writer->Ask("locktable stok"), "ok");

  // Edits of every record in place and appends, each paused at its first in-place write (step
  // 1) or at its journal's removal, every write made (step 3); the count and the sum of the IDs
  // after each.
  struct TCase {
    std::string change;
    int step;
    std::string after;
  };
  const std::vector<TCase> changes = {{"shift stok 1000", 1, "ok 50 51275"},
                                      {"shift stok 1000", 3, "ok 50 101275"},
                                      {"append stok 20 2000", 1, "ok 70 141465"},
                                      {"append stok 20 3000", 3, "ok 90 201655"}};
  for (const auto& [change, step, after] : changes) {
    SCOPED_TRACE(change + " paused at step " + std::to_string(step));
    ASSERT_EQ(writer->Ask("pause-at " + std::to_string(step)), "ok");
    writer->Send(change);
    ASSERT_EQ(writer->ReadLine(), "paused");
    EXPECT_EQ(reader.Ask("ids stok"), "error 10225");
    // The writer's live journal was left alone.
    EXPECT_TRUE(std::filesystem::exists(folder.File("stok.jnl")));
    writer->Send("go");
    ASSERT_EQ(writer->ReadLine(), "ok");
    // Between write-backs the region is free again and the files are whole.
    EXPECT_EQ(reader.Ask("ids stok"), after);
    EXPECT_EQ(reader.Ask("verify stok"), "ok clean");
  }
  ASSERT_EQ(writer->Ask("unlocktable stok"), "ok");
  EXPECT_EQ(writer->Ask("ids stok"), "ok 90 201655");
  EXPECT_EQ(reader.Ask("ids stok"), "ok 90 201655");
}

TEST_F(TableSharingTest, ExclusiveOpenDeleteAndRenameAreRefusedWhileAnotherProcessHasTheTableOpen) {
  auto holder = StartDriver(folder.Path());
  auto other = StartDriver(folder.Path());
  ASSERT_EQ(holder->Ask("open stok"), "ok");
  ASSERT_EQ(holder->Ask("append stok 4 1"), "ok");
  const std::string before = TableDigests(folder, "stok");

  EXPECT_EQ(other->Ask("open stok exclusive"), "error 11013");
  EXPECT_EQ(other->Ask("drop stok"), "error 11013");
  EXPECT_EQ(other->Ask("rename stok kopya"), "error 11013");
  EXPECT_EQ(TableDigests(folder, "stok"), before);
  EXPECT_EQ(testing::ReadWholeFile(folder.File("kopya.dat")), "");
  EXPECT_EQ(holder->Ask("ids stok"), "ok 4 10");

  // Once the holder lets go, both work.
  ASSERT_EQ(holder->Ask("close stok"), "ok");
  EXPECT_EQ(other->Ask("rename stok kopya"), "ok");
  EXPECT_EQ(other->Ask("open kopya exclusive"), "ok");
  EXPECT_EQ(other->Ask("ids kopya"), "ok 4 10");
  EXPECT_EQ(other->Ask("close kopya"), "ok");
  EXPECT_EQ(other->Ask("drop kopya"), "ok");
  EXPECT_EQ(other->Ask("open kopya"), "error 11010");
}

}  // namespace
}  // namespace tavrix
