// Activation: the size limits and the lock layout in both forms, the session list, and the
// server of a server engine.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/lock_layout.h"
#include "engine/core/tests/table_records_helpers.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// The constants are written out by hand rather than computed, so any shift in a lock offset shows
// here. Programs that share tables exclude each other only while they lock the same bytes.
TEST(LockLayoutTest, BothFormsMatchTheTable) {
  struct Expected {
    bool large;
    int64_t max_size;
    int32_t max_records;
    int64_t top;
    int64_t a;
    int64_t b;
    int64_t semaphore_base;
  };
  // In both forms a is top - 65,535 and b is a - 4,096, which leaves the transaction bytes between
  // the two. The semaphore base is top - max_records: 4,294,967,295 - 200,000,000 = 4,094,967,295
  // in the small form.
  const Expected cases[] = {
      {false, 4'000'000'000, 200'000'000, 4'294'967'295, 4'294'901'760, 4'294'897'664, 4'094'967'295},
      {true, 128'000'000'000, 1'000'000'000, 9'223'372'036'854'775'807, 9'223'372'036'854'710'272,
       9'223'372'036'854'706'176, 9'223'372'035'854'775'807},
  };
  for (const auto& c : cases) {
    TDataEngine engine;
    engine.LargeFileSupport = c.large;
    engine.Activate({});
    const TLockLayout& l = engine.LockLayout;
    EXPECT_TRUE(engine.Active);
    EXPECT_EQ(engine.MaxTableFileSize, c.max_size);
    EXPECT_EQ(engine.MaxRecordCount, c.max_records);
    EXPECT_EQ(l.LockFileTop, c.top);
    EXPECT_EQ(l.DataFileTop, c.top);
    EXPECT_EQ(l.LockFileRegionBase, c.a);
    EXPECT_EQ(l.TableRegionsBase, c.b);
    EXPECT_EQ(l.SemaphoreBase, c.semaphore_base);
    EXPECT_EQ(l.LockFileRegionLength, 65535);
    EXPECT_EQ(l.TransactionBytes, 4096);
    EXPECT_EQ(l.TableRegionLength, 65535);
    // 4,096 table regions of 65,535 bytes each: 4,096 * 65,535 = 268,431,360.
    EXPECT_EQ(l.TableRegionsLength, 268'431'360);
    EXPECT_EQ(l.RecordLockSpan, c.max_records);
    EXPECT_EQ(l.SemaphoreLimit, 1024);
    // Every lock byte lies above the largest table file.
    EXPECT_GT(l.TableRegionsBase - l.TableRegionsLength, c.max_size);
    EXPECT_GT(l.SemaphoreBase - l.SemaphoreLimit, c.max_size);
    engine.Deactivate();
    EXPECT_FALSE(engine.Active);
  }
  // The regions run downwards from their base: 4,294,897,664 - 268,431,360 = 4,026,466,304, still
  // above the 4,000,000,000 byte table limit.
  EXPECT_EQ(ComputeLockLayout(false).TableRegionsBase - ComputeLockLayout(false).TableRegionsLength, 4'026'466'304);
  EXPECT_EQ(ComputeLockLayout(false).SemaphoreBase - 1024, 4'094'966'271);
  EXPECT_EQ(ComputeLockLayout(true).TableRegionsBase - 65535, 0x7FFFFFFFFFFDF001);  // slot 1's region
}

TEST(LockLayoutTest, ActivationTakesTheLockFileName) {
  TDataEngine engine;
  TEngineActivation settings;
  settings.LockFileName = "other.lck";
  engine.Activate(settings);
  EXPECT_EQ(engine.LockFileName, "other.lck");
  EXPECT_EQ(engine.Server(), nullptr);  // a client engine has no server
  // Without a server both calls must simply return; getting past them is the whole check.
  engine.StartAdminServer();
  engine.StartMainServer();
}

TEST(LockLayoutTest, AnEngineNeverActivatedLocksAtTheDefaultLayout) {
  TDataEngine engine;
  const TLockLayout expected = ComputeLockLayout(false);
  EXPECT_EQ(engine.LockLayout.LockFileRegionBase, expected.LockFileRegionBase);
  EXPECT_EQ(engine.LockLayout.TableRegionsBase, expected.TableRegionsBase);
  EXPECT_EQ(engine.LockLayout.TransactionBytes, expected.TransactionBytes);

  // A whole-database transaction takes every transaction byte at once; on an all-zero layout
  // that was a range from offset 0 to the end of the file, refused on every try.
  testing::TempFolder folder;
  // The engine owns the session, so the references taken from here on are good only while the
  // engine lives.
  TDataDirectory& database = *engine.CreateSession()->OpenDirectory("", folder.Path(), false);
  int sleeps = 0;
  // The replaced Sleep counts instead of waiting, so a lock that has to be retried shows up as a
  // number and not as a slow test.
  database.Locks().Sleep = [&sleeps](uint32_t) { ++sleeps; };
  database.CloseTable(database.CreateTable("STOK", false, SampleTableCreation()), false, false, false, false);
  // The table is opened before the transaction starts, and the whole-database transaction must
  // then take it in.
  TDataTable& table = *database.OpenTable("STOK", "STOK", false, false, false, false, false, true);
  database.StartTransaction(false);
  EXPECT_TRUE(database.TransactionActive());
  EXPECT_TRUE(table.InTransaction());
  database.Commit(true, true);
  EXPECT_FALSE(database.TransactionActive());
  // No sleep means that each lock was granted on its first try.
  EXPECT_EQ(sleeps, 0);
  EXPECT_FALSE(engine.Active);
}

TEST(SessionListTest, SessionsAreMadeAndFreedThroughTheEngine) {
  TDataEngine engine;
  TDataSession* a = engine.CreateSession();
  TDataSession* b = engine.CreateSession();
  EXPECT_EQ(&a->Engine(), &engine);
  EXPECT_EQ(engine.SessionCount(), 2u);
  engine.FreeSession(a);
  EXPECT_EQ(engine.SessionCount(), 1u);
  // A session built by hand on another engine never enters this engine's list. FreeSession must
  // look the pointer up before deleting it, since this one lives on the stack.
  TDataEngine other;
  TDataSession stranger(other);
  engine.FreeSession(&stranger);  // not in the list: nothing happens
  engine.FreeSession(nullptr);
  EXPECT_EQ(engine.SessionCount(), 1u);
  engine.CreateSession();
  // Frees b and the session made just above, so b must not be used after this.
  engine.FreeSessions();
  EXPECT_EQ(engine.SessionCount(), 0u);
  (void)b;
}

struct TServerLog {
  int created = 0;
  int admin = 0;
  int main = 0;
  int freed = 0;
};
// Global, because the fake server belongs to the engine and its destructor has to count after the
// test can no longer reach it.
TServerLog g_server_log;

class TFakeServer : public TEngineServer {
 public:
  ~TFakeServer() override { ++g_server_log.freed; }
  void StartAdminServer() override { ++g_server_log.admin; }
  void StartServer() override { ++g_server_log.main; }
};

TEST(ServerEngineTest, AServerEngineCreatesItsServerAtActivationAndFreesItAtDeactivation) {
  // The log outlives a single run of the test, so the counts start again from zero.
  g_server_log = {};
  // The factory is set for the process and not for one engine, which is why the test takes it out
  // again at the end.
  SetEngineServerFactory([](TDataEngine& engine, const TEngineActivation& settings) -> std::unique_ptr<TEngineServer> {
    ++g_server_log.created;
    EXPECT_EQ(settings.ServerName, "ANA");
    // The server's keys come from the engine's settings.
    EXPECT_EQ(engine.ServerEncryptionPassword().Reveal(), "site-key");
    // The test sets only the encryption password, so this compares the value the engine starts
    // with.
    EXPECT_EQ(engine.ServerConfigPassword().Reveal(), "quarnbeltox");
    return std::make_unique<TFakeServer>();
  });
  TEngineActivation settings;
  settings.ServerName = "ANA";
  {
    TDataEngine engine;
    // Set before Activate, because activation is the step that decides whether a server is
    // created.
    engine.IsServerEngine = true;
    engine.SetServerEncryptionPassword(TSecretText("site-key"));
    engine.Activate(settings);
    ASSERT_NE(engine.Server(), nullptr);
    engine.StartAdminServer();
    engine.StartMainServer();
    engine.Activate(settings);  // a second activation keeps the server it has
    engine.Deactivate();
    EXPECT_EQ(engine.Server(), nullptr);

    // Same settings and same factory, but without IsServerEngine: the factory must not run, which
    // the created count of 1 confirms below.
    TDataEngine client;
    client.Activate(settings);
    EXPECT_EQ(client.Server(), nullptr);
  }
  SetEngineServerFactory(nullptr);
  // Both engines are gone by now, so a freed count of 1 also shows that destroying the engine does
  // not free the server a second time.
  EXPECT_EQ(g_server_log.created, 1);
  EXPECT_EQ(g_server_log.admin, 1);
  EXPECT_EQ(g_server_log.main, 1);
  EXPECT_EQ(g_server_log.freed, 1);
}

}  // namespace
}  // namespace tavrix
