// A transaction held through a tavrix-server process keeps every other writer of its table
// out: another client of the server and a local tvx process get the lock error once their
// lock tries are spent (few and short here), while the holder keeps its connection, past the
// server's receive wait too, and commits what it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "engine/core/data_engine.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_directory.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "test_support/talking_program.h"
#include "tools/tavrix-server/tests/tvx_remote_fixture.h"

namespace tavrix {
namespace {

using testing::kPassword;
using testing::TvxRemoteTest;

// 40 tries 25 ms apart: a waiting writer gives up after about a second, on the server and in
// a local tvx process alike.
const std::vector<std::string> kLockOptions = {"--lock-retries", "40", "--lock-wait", "25"};
const std::vector<std::string> kLocalLockSettings = {"TVX_LOCK_RETRIES=40", "TVX_LOCK_WAIT=25"};

class TvxRemoteLockTest : public TvxRemoteTest {
 protected:
  TvxRemoteLockTest() : TvxRemoteTest(nullptr, kLockOptions) {}

  void SetUp() override {
    TvxRemoteTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(Tvx({"create", folder_.File("firma"), "Cari", "AD VARCHAR(10)"}).exitCode, 0);
    std::ofstream(folder_.File("ilk.csv")) << "AD\nilk\n";
    std::ofstream(folder_.File("yeni.csv")) << "AD\nyeni\n";
    ASSERT_EQ(Tvx({"insert", folder_.File("firma"), "Cari", folder_.File("ilk.csv")}).exitCode, 0);
  }

  // The writers that the held transaction must keep out; each ends with the lock error.
  void ExpectWritersKeptOut() {
    const auto remote_transaction = Remote({"insert", "Cari", folder_.File("yeni.csv"), "--transaction"});
    EXPECT_EQ(remote_transaction.exitCode, 1);
    EXPECT_EQ(remote_transaction.errors.rfind("error 10229", 0), 0u) << remote_transaction.errors;
    const auto remote_row = Remote({"insert", "Cari", folder_.File("yeni.csv")});
    EXPECT_EQ(remote_row.exitCode, 1);
    EXPECT_EQ(remote_row.errors.rfind("error 10227", 0), 0u) << remote_row.errors;
    const auto local = Tvx({"insert", folder_.File("firma"), "Cari", folder_.File("yeni.csv"), "--transaction"},
                           kLocalLockSettings);
    EXPECT_EQ(local.exitCode, 1);
    EXPECT_EQ(local.errors.rfind("error 10229", 0), 0u) << local.errors;
  }

  std::string Dump() { return Tvx({"dump", folder_.File("firma"), "Cari"}).output; }
};

// The holder is a tvx process that holds the transaction longer than the server's receive
// wait: it keeps its connection and ends its transaction itself.
TEST_F(TvxRemoteLockTest, ATvxLockHeldOnTheServerKeepsWritersOutAndItsConnection) {
  testing::TTalkingProgram holder({std::string(TAVRIX_BIN_DIR) + "/tvx", "lock", remote_, "Cari", "--transaction",
                                   std::to_string(2 * testing::kReceiveWait + 1), "--user", "Kasa",
                                   "--password-file", folder_.File("pw")});
  ASSERT_EQ(holder.ReadLine(), "locked");
  const auto waiting = Remote({"insert", "Cari", folder_.File("yeni.csv"), "--transaction"});
  EXPECT_EQ(waiting.exitCode, 1);
  EXPECT_EQ(waiting.errors.rfind("error 10229", 0), 0u) << waiting.errors;
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(Dump(), "AD\nilk\n");
  const auto after = Remote({"insert", "Cari", folder_.File("yeni.csv"), "--transaction"});
  EXPECT_EQ(after.exitCode, 0) << after.errors;
  EXPECT_EQ(Dump(), "AD\nilk\nyeni\n");
}

// The holder changes a record inside its transaction; while it holds the table the other
// writers are refused, and its commit afterwards keeps its change and nothing else.
TEST_F(TvxRemoteLockTest, TheHolderCommitsAfterTheOtherWritersWereRefused) {
  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  TRemoteSettings settings;
  settings.Address = "127.0.0.1";
  settings.Port = server_->Port();
  settings.Ping = true;
  settings.PingInterval = 1;
  TRemoteConnection connection(engine, settings);
  connection.Login("Kasa", TSecretText(kPassword));
  connection.StartPing();
  TRemoteDatabase database(connection, "FIRMA");
  TRemoteCursor cursor(database);
  cursor.Open("Cari");
  RemoteStartTransaction(connection, database.Handle(), {"Cari"});
  const TFieldDefinition& name = cursor.FieldDefinitions()[0];
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  ASSERT_EQ(cursor.GetCurRecord(record, true), 0);
  std::fill_n(record.begin() + name.Offset() + 1, name.StorageSize(), uint8_t(0));
  const std::string changed = "uzak";
  std::copy(changed.begin(), changed.end(), record.begin() + name.Offset() + 1);
  cursor.ModifyRecord(record);

  ExpectWritersKeptOut();

  RemoteCommit(connection, database.Handle(), true, true);
  EXPECT_EQ(Dump(), "AD\nuzak\n");
  const auto after = Tvx({"insert", folder_.File("firma"), "Cari", folder_.File("yeni.csv"), "--transaction"},
                         kLocalLockSettings);
  EXPECT_EQ(after.exitCode, 0) << after.errors;
  EXPECT_EQ(Dump(), "AD\nuzak\nyeni\n");
}

}  // namespace
}  // namespace tavrix
