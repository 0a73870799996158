// Writers killed at every step of a write-back: a tavrix_table_driver process kills itself at
// the N-th journal step (each in-place write, each journal or commit record removal). The
// next user of the tables must find them byte for byte as before the write-back, or, past
// the commit point, holding all of it, and verifying either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

const std::string kDriver = std::string(TAVRIX_BIN_DIR) + "/tavrix_table_driver";
const std::vector<std::string> kTables = {"stok", "cari"};

std::unique_ptr<testing::TTalkingProgram> StartDriver(const std::string& folder) {
  auto driver = std::make_unique<testing::TTalkingProgram>(std::vector<std::string>{kDriver, folder, "2", "1"});
  EXPECT_EQ(driver->ReadLine(), "ready");
  return driver;
}

// Sends the commands one by one; false when the driver died on the way.
bool Send(testing::TTalkingProgram& driver, const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    const std::string answer = driver.Ask(command);
    if (answer == "<eof>") return false;
    EXPECT_EQ(answer.substr(0, 2), "ok") << command << ": " << answer;
  }
  return true;
}

class TableJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto maker = StartDriver(folder.Path());
    for (const std::string& table : kTables) {
      ASSERT_TRUE(Send(*maker, {"create " + table, "open " + table, "append " + table + " 40 1", "blob " + table}));
    }
    maker->Wait();
    for (const std::string& table : kTables)
      for (const char* extension : {".dat", ".idx", ".blb"}) fs::copy_file(folder.File(table + extension), base.File(table + extension));
  }

  void RestoreBase() {
    for (const std::string& table : kTables)
      for (const char* extension : {".dat", ".idx", ".blb"})
        fs::copy_file(base.File(table + extension), folder.File(table + extension), fs::copy_options::overwrite_existing);
  }

  // The tables' files byte for byte as the copies taken before any write-back.
  bool AsBefore() {
    for (const std::string& table : kTables)
      for (const char* extension : {".dat", ".idx", ".blb"})
        if (ReadFile(folder.File(table + extension)) != ReadFile(base.File(table + extension))) return false;
    return true;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The steps of `commands` run to the end after `setup`.
  long CountSteps(const std::vector<std::string>& setup, const std::vector<std::string>& commands) {
    RestoreBase();
    auto driver = StartDriver(folder.Path());
    EXPECT_TRUE(Send(*driver, setup));
    EXPECT_TRUE(Send(*driver, {"kill-at 0"}));
    EXPECT_TRUE(Send(*driver, commands));
    const std::string steps = driver->Ask("steps");
    driver->Wait();
    return std::stol(steps.substr(3));
  }

  // `setup`, then `commands` in a driver that kills itself at step `step`.
  void RunKilled(const std::vector<std::string>& setup, const std::vector<std::string>& commands, long step) {
    auto driver = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*driver, setup));
    ASSERT_TRUE(Send(*driver, {"kill-at " + std::to_string(step)}));
    EXPECT_FALSE(Send(*driver, commands)) << "step " << step << " was never reached";
    driver->Wait();
  }

  // IDs (count and sum) and a verification of each table, by a fresh process.
  std::string TableStates() {
    auto checker = StartDriver(folder.Path());
    std::string states;
    for (const std::string& table : kTables) {
      checker->Ask("open " + table);
      states += table + " " + checker->Ask("ids " + table) + " " + checker->Ask("verify " + table) + "\n";
    }
    checker->Wait();
    return states;
  }

  bool LeftoversGone() {
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".jnl" || extension == ".jcm") return false;
    }
    return true;
  }

  testing::TempFolder folder;
  testing::TempFolder base;
};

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
  const std::string unchanged = "stok ok 40 820 ok clean\ncari ok 40 820 ok clean\n";
  long rolled_back = 0, committed = 0;
  for (long step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    RestoreBase();
    RunKilled(setup, {"commit"}, step);
    const std::string states = TableStates();
    if (states == unchanged) {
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
    EXPECT_EQ(TableStates(), "stok ok 40 820 ok clean\ncari ok 40 820 ok clean\n");
    EXPECT_TRUE(AsBefore());
    EXPECT_TRUE(LeftoversGone());
  }
}

}  // namespace
}  // namespace tavrix
