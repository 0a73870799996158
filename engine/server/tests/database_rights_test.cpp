// The rights model: which request checks which right, the refusal a missing right gets, and the
// callbacks a logged-in session's engine session calls to find a database's folder and rights,
// with a server and a client in this process on 127.0.0.1.
#include "engine/server/database_rights.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/remote_connection.h"
#include "engine/lib/error_codes.h"
#include "engine/os/system_info.h"
#include "engine/server/data_server.h"
#include "engine/server/tests/firm_server_fixture.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::ErrorOf;

TEST(DatabaseRights, EachRequestChecksItsRight) {
  const std::vector<std::pair<TDatabaseRight, std::vector<uint16_t>>> table = {
      {drRead, {150}},
      {drInsert, {270, 560, 580, 1340}},
      {drUpdate, {280, 1350}},
      {drDelete, {290, 510, 1360}},
      {drCreate, {470, 550, 600, 610, 830}},
      {drAlter, {480}},
      {drDrop, {520, 620, 630}},
      {drRename, {530}},
      {drMaintain, {490, 500, 540}},
      {drBackup, {131}},
      {drRestore, {132, 133}},
  };
  for (const auto& [right, codes] : table)
    for (const uint16_t code : codes) EXPECT_EQ(RightOfRequest(code), right) << code;
  for (const uint16_t code : {0, 20, 30, 40, 60, 160, 800, 810, 900}) EXPECT_EQ(RightOfRequest(code), -1) << code;
}

TEST(DatabaseRights, AMissingRightIsRefusedWithTheUserAndTheDatabase) {
  TDataEngine engine;  // the engine's message texts
  const TRightsSet read_only = 1u << drRead;
  EXPECT_EQ(ErrorOf([&] { CheckRight(read_only, drRead, "Kasa", "FIRMA"); }), 0);
  for (int32_t right = drInsert; right < kDatabaseRightCount; ++right)
    EXPECT_EQ(ErrorOf([&] { CheckRight(read_only, right, "Kasa", "FIRMA"); }), TAVRIX_REMOTENOTAUTH) << right;
  for (const int32_t outside : {-1, kDatabaseRightCount, 31})
    EXPECT_EQ(ErrorOf([&] { CheckRight(TConfiguration::AllRights(), outside, "Kasa", "FIRMA"); }),
              TAVRIX_REMOTENOTAUTH);
  try {
    CheckRight(read_only, drInsert, "Kasa", "FIRMA");
    FAIL();
  } catch (const ETavrixEngineError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("'Kasa'"), std::string::npos) << message;
    EXPECT_NE(message.find("'FIRMA'"), std::string::npos) << message;
  }
}

class SessionRightsTest : public testing::TFirmServerTest {
 protected:
  SessionRightsTest() : TFirmServerTest(1u << drRead) {}
};

TEST_F(SessionRightsTest, EngineSessionFindsFoldersAndRightsOfItsUser) {
  TRemoteConnection client(engine_, Client());
  client.Login("Kasa", TSecretText("kasa-1"));
  TDataSession& session = OnlyEngineSession();

  // "Memory" is this client process's own in-memory database, named by its process text and
  // the address it connects from, with every right.
  const std::string process = ComputerNameStr() + std::to_string(CurrentProcessId()) + "@127.0.0.1";
  std::string folder;
  for (const char* name : {"Memory", "MEMORY", "memory"}) {
    ASSERT_TRUE(session.ResolveDatabaseDirectory(name, folder));
    EXPECT_EQ(folder, process) << name;
  }
  uint32_t rights = 0;
  ASSERT_TRUE(session.GetDatabaseRights("memory", rights));
  EXPECT_EQ(rights, TConfiguration::AllRights());

  ASSERT_TRUE(session.ResolveDatabaseDirectory("firma", folder));
  EXPECT_EQ(std::filesystem::path(folder).filename(), "firma");
  ASSERT_TRUE(session.GetDatabaseRights("FIRMA", rights));
  EXPECT_EQ(rights, 1u << drRead);
  // A database the user has no right on, and one that does not exist, are both unknown.
  for (const char* name : {"GIZLI", "YOK"})
    EXPECT_EQ(ErrorOf([&] { session.ResolveDatabaseDirectory(name, folder); }), TAVRIX_REMOTENODB) << name;

  // A directory carries its rights; the session's check refuses what they lack.
  TDataDirectory* firma = session.OpenDirectory("FIRMA", folder_.File("firma"), false);
  firma->Rights = rights;
  EXPECT_EQ(ErrorOf([&] { session.CheckDatabaseRight(firma, drRead); }), 0);
  EXPECT_EQ(ErrorOf([&] { session.CheckDatabaseRight(firma, drInsert); }), TAVRIX_REMOTENOTAUTH);

  // After a re-connect the callbacks serve the new connection.
  client.Disconnect();
  {
    auto guard = client.Lock();
    client.BeginRequest();
    EXPECT_EQ(client.SendAndReceive(4321, TResend::Safe), TAVRIX_REMOTEINVREQUEST);
  }
  EXPECT_EQ(server_->SessionCount(), 1);
  EXPECT_EQ(ErrorOf([&] { session.CheckDatabaseRight(firma, drInsert); }), TAVRIX_REMOTENOTAUTH);
  ASSERT_TRUE(session.ResolveDatabaseDirectory("Memory", folder));
  EXPECT_EQ(folder, process);
  session.CloseDirectory(firma);
}

TEST_F(SessionRightsTest, AnAdministratorHasEveryRightOnEveryDatabase) {
  TRemoteConnection client(engine_, Client());
  client.Login(std::string(kDefaultAdminName), TSecretText(kDefaultAdminPassword));
  uint32_t rights = 0;
  ASSERT_TRUE(OnlyEngineSession().GetDatabaseRights("GIZLI", rights));
  EXPECT_EQ(rights, TConfiguration::AllRights());
}

}  // namespace
}  // namespace tavrix
