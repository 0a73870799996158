// An engine session made remote against a server in this process: it logs in, its settings
// and passwords live in its server session, its databases are opened there by name with the
// user's rights, and its transactions, table names, backups and restores run on the server.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/server/configuration.h"
#include "engine/server/database_rights.h"
#include "engine/server/tests/firm_server_fixture.h"

namespace tavrix {
namespace {

using testing::ErrorOf;

class RemoteSessionTest : public testing::TFirmServerTest {
 protected:
  RemoteSessionTest() : TFirmServerTest(1u << drRead | 1u << drInsert | 1u << drBackup) {
    engine_.LoadLocales();
    std::filesystem::create_directories(folder_.File("firma"));
    TDataSession* maker = engine_.CreateSession();
    TDataDirectory* firma = maker->OpenDirectory("", folder_.File("firma") + "/", false);
    for (const char* name : {"Cari", "Stok", "Gizli"}) {
      TDataCursor creator(*firma);
      creator.SetTableName(name);
      creator.Exclusive = true;
      TTableStructure s;
      s.Encrypted = std::string(name) == "Gizli";
      if (s.Encrypted) s.Password = "sifre-1";
      s.Fields.push_back(TFieldDefinition::Make(1, "NO", FLD_INTEGER));
      s.Indexes[0].SetFieldNumber(0, 1);
      creator.CreateTable(s);
    }
    engine_.FreeSession(maker);
    session_ = engine_.CreateSession();
  }
  ~RemoteSessionTest() override { engine_.FreeSession(session_); }
  TDataDirectory& ServerDirectory(size_t index) { return *OnlyEngineSession().Directory(index); }

  TDataSession* session_ = nullptr;
};

TEST_F(RemoteSessionTest, SettingsPasswordsAndDatabasesLiveOnTheServer) {
  session_->SetLockWaitTime(250);
  session_->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  ASSERT_TRUE(session_->IsRemote());
  TDataSession& served = OnlyEngineSession();
  EXPECT_EQ(served.LockWaitTime(), 250);
  // A change is sent at once; passwords are kept by the server, not here.
  session_->SetLockRetryCount(3);
  EXPECT_EQ(served.LockRetryCount(), 3);
  session_->AddPassword("gizli-1");
  session_->AddPassword("gizli-2");
  EXPECT_EQ(served.PasswordCount(), 2u);
  EXPECT_EQ(session_->PasswordCount(), 0u);
  session_->RemovePassword("gizli-1");
  EXPECT_EQ(served.PasswordCount(), 1u);
  session_->RemoveAllPasswords();
  EXPECT_EQ(served.PasswordCount(), 0u);

  // Opened by name, with the user's rights; a second open is one more use on both sides.
  TDataDirectory* firma = session_->OpenDirectory("FIRMA", "", false);
  TDataDirectory* again = session_->OpenDirectory("firma", "", false);
  EXPECT_EQ(firma, again);
  EXPECT_EQ(firma->UseCount, 2);
  EXPECT_NE(firma->RemoteHandle, 0u);
  EXPECT_TRUE(firma->GetPath().empty());
  ASSERT_EQ(served.DirectoryCount(), 1u);
  EXPECT_EQ(ServerDirectory(0).UseCount, 2);
  EXPECT_EQ(ServerDirectory(0).Rights, 1u << drRead | 1u << drInsert | 1u << drBackup);
  std::vector<std::string> names;
  firma->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"cari", "gizli", "stok"}));
  // Its tables are not files of this process's folder.
  EXPECT_EQ(ErrorOf([&] { firma->OpenTable("Cari", "Cari", false, false, false, false, false, true); }),
            TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(ErrorOf([&] { session_->OpenDirectory("GIZLI", "", false); }), TAVRIX_REMOTENODB);
  EXPECT_EQ(served.DirectoryCount(), 1u);

  session_->CloseDirectory(again);
  EXPECT_EQ(ServerDirectory(0).UseCount, 1);
  session_->CloseDirectory(firma);
  EXPECT_EQ(session_->DirectoryCount(), 0u);
  EXPECT_EQ(served.DirectoryCount(), 0u);

  session_->StopRemote();
  EXPECT_FALSE(session_->IsRemote());
  EXPECT_TRUE(WaitForSessions(0));
}

TEST_F(RemoteSessionTest, TransactionsRunOnTheServer) {
  session_->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  TDataDirectory* firma = session_->OpenDirectory("FIRMA", "", false);
  firma->StartTransaction(false, {});
  EXPECT_TRUE(firma->TransactionActive());
  EXPECT_TRUE(ServerDirectory(0).TransactionActive());
  firma->Commit(true, true);
  EXPECT_FALSE(firma->TransactionActive());
  EXPECT_FALSE(ServerDirectory(0).TransactionActive());

  // Over named tables; a rollback ends it on both sides.
  firma->StartTransaction(false, {"Cari"});
  EXPECT_TRUE(ServerDirectory(0).TransactionActive());
  EXPECT_EQ(ServerDirectory(0).OpenTableCount(), 1u);
  firma->Rollback();
  EXPECT_FALSE(firma->TransactionActive());
  EXPECT_FALSE(ServerDirectory(0).TransactionActive());
}

TEST_F(RemoteSessionTest, BackupReportsTheServersProgressAndLogToTheDatabase) {
  session_->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  TDataDirectory* firma = session_->OpenDirectory("FIRMA", "", false);
  struct TSeen {
    std::vector<std::string> steps;
    std::vector<std::string> lines;
  } seen;
  firma->SetProgressCallback(&seen, [](void* owner, const std::string& step, int32_t) {
    static_cast<TSeen*>(owner)->steps.push_back(step);
  });
  firma->SetLogCallback(&seen, [](void* owner, const std::string& line) {
    static_cast<TSeen*>(owner)->lines.push_back(line);
  });
  const std::string file = folder_.File("firma/yedek.tbk");
  ASSERT_TRUE(firma->Backup(file, "Akşam", 1, {"Stok"}, true, false));
  EXPECT_FALSE(seen.steps.empty());
  EXPECT_EQ(seen.steps.front(), "Stok (data)");
  EXPECT_TRUE(seen.lines.empty());
  // Backup information needs the restore right, which this user lacks.
  std::string description;
  std::vector<std::string> tables;
  TDateTime when = 0;
  EXPECT_EQ(ErrorOf([&] { firma->GetBackupInfo(file, description, tables, when); }), TAVRIX_REMOTENOTAUTH);
}

// A table that needs a password the server session lacks asks this session's password
// callback, which may send the password before it answers.
TEST_F(RemoteSessionTest, TheServerAsksTheClientForATablePassword) {
  struct TAsked {
    TDataSession* session;
    int count = 0;
    bool give = false;
  } asked{session_};
  session_->SetPasswordCallback(&asked, [](void* owner) {
    auto& state = *static_cast<TAsked*>(owner);
    ++state.count;
    if (state.give) state.session->AddPassword("sifre-1");
    return state.give;
  });
  session_->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  TRemoteDatabase firma(*session_->Connection(), "FIRMA");
  {
    TRemoteCursor refused(firma);
    EXPECT_EQ(ErrorOf([&] { refused.Open("Gizli"); }), TAVRIX_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(asked.count, 1);
  }
  asked.give = true;
  TRemoteCursor cursor(firma);
  cursor.Open("Gizli");
  EXPECT_EQ(asked.count, 2);
  EXPECT_EQ(OnlyEngineSession().PasswordCount(), 1u);
  // The server session holds it now: no more questions.
  TRemoteCursor second(firma);
  second.Open("Gizli");
  EXPECT_EQ(asked.count, 2);
}

// The answer decides, not the password sent before it: a client that sends the right password
// (request 80) and answers retry = 0 gets the refusal; the session keeps the password, so the
// next open needs no question.
TEST_F(RemoteSessionTest, APasswordAnswerWithoutRetryDoesNotOpenTheTable) {
  struct TAsked {
    TDataSession* session;
    int count = 0;
  } asked{session_};
  session_->SetPasswordCallback(&asked, [](void* owner) {
    auto& state = *static_cast<TAsked*>(owner);
    ++state.count;
    state.session->AddPassword("sifre-1");
    return false;
  });
  session_->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  TRemoteDatabase firma(*session_->Connection(), "FIRMA");
  {
    TRemoteCursor refused(firma);
    EXPECT_EQ(ErrorOf([&] { refused.Open("Gizli"); }), TAVRIX_NOTSUFFTABLERIGHTS);
  }
  EXPECT_EQ(asked.count, 1);
  EXPECT_EQ(OnlyEngineSession().PasswordCount(), 1u);
  TRemoteCursor cursor(firma);
  cursor.Open("Gizli");
  EXPECT_EQ(asked.count, 1);
}

// While the server waits for the password, the client may send passwords, but not free or
// close the cursor whose open asks, nor anything else that the open works through.
TEST_F(RemoteSessionTest, WhileAPasswordIsAskedOnlyPasswordsAreServed) {
  struct TAsked {
    TDataSession* session;
    uint32_t cursor = 0;
    std::vector<uint16_t> statuses{};
  } asked{session_};
  session_->SetPasswordCallback(&asked, [](void* owner) {
    auto& state = *static_cast<TAsked*>(owner);
    TRemoteConnection& connection = *state.session->Connection();
    for (const uint16_t code : {uint16_t{160}, uint16_t{170}}) {
      connection.BeginRequest().WriteInt32(static_cast<int32_t>(state.cursor));
      state.statuses.push_back(connection.SendAndReceive(code, TResend::Never));
    }
    return false;
  });
  session_->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  TRemoteDatabase firma(*session_->Connection(), "FIRMA");
  TRemoteCursor cursor(firma);
  asked.cursor = cursor.Handle();
  EXPECT_EQ(ErrorOf([&] { cursor.Open("Gizli"); }), TAVRIX_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asked.statuses, (std::vector<uint16_t>{TAVRIX_REMOTEINVREQUEST, TAVRIX_REMOTEINVREQUEST}));
  // The cursor is still the server's: it opens another table.
  cursor.Open("Cari");
  EXPECT_EQ(cursor.State().TableRecordCount, 0);
}

// A backup that meets a table needing a password asks for it; the database it works through
// cannot be closed meanwhile.
TEST_F(RemoteSessionTest, WhileABackupAsksAPasswordItsDatabaseStays) {
  struct TAsked {
    TDataSession* session;
    uint32_t database = 0;
    std::vector<uint16_t> statuses{};
  } asked{session_};
  session_->SetPasswordCallback(&asked, [](void* owner) {
    auto& state = *static_cast<TAsked*>(owner);
    TRemoteConnection& connection = *state.session->Connection();
    connection.BeginRequest().WriteInt32(static_cast<int32_t>(state.database));
    state.statuses.push_back(connection.SendAndReceive(70, TResend::Never));
    return false;
  });
  session_->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  const TRemoteDirectoryOpen firma = RemoteOpenDirectory(*session_->Connection(), "FIRMA", false);
  asked.database = firma.Handle;
  EXPECT_FALSE(RemoteBackup(*session_->Connection(), firma.Handle, folder_.File("firma/yedek.tbk"), "", 0, {"Gizli"}));
  EXPECT_EQ(asked.statuses, (std::vector<uint16_t>{TAVRIX_REMOTEINVREQUEST}));
  EXPECT_EQ(RemoteTableNames(*session_->Connection(), firma.Handle).size(), 3u);
}

// Missing or refused credentials are asked of the login event, up to the third refusal; a
// refused login leaves the session local.
TEST_F(RemoteSessionTest, MissingOrRefusedCredentialsAreAskedOfTheLoginEvent) {
  struct TCase {
    const char* user;
    const char* password;
    const char* answer;  // what the event gives; nullptr: it gives up
    int asks;
    uint16_t error;
  };
  const TCase cases[] = {
      {"Kasa", "yanlis", "kasa-1", 1, 0},
      {"", "", "kasa-1", 1, 0},
      {"", "", "yanlis", 3, TAVRIX_REMOTEINVLOGIN},
      {"Kasa", "yanlis", nullptr, 1, TAVRIX_REMOTEINVLOGIN},
      {"Kasa", "yanlis", "yanlis", 2, TAVRIX_REMOTEINVLOGIN},
  };
  for (const TCase& c : cases) {
    int asks = 0;
    TRemoteSessionEvents events;
    events.Login = [&](std::string& user, TSecretText& password) {
      ++asks;
      if (c.answer == nullptr) return false;
      user = "Kasa";
      password = TSecretText(c.answer);
      return true;
    };
    EXPECT_EQ(ErrorOf([&] { session_->StartRemote(Client(), c.user, TSecretText(c.password), events); }), c.error)
        << c.user << "/" << c.password;
    EXPECT_EQ(asks, c.asks) << c.user << "/" << c.password;
    EXPECT_EQ(session_->IsRemote(), c.error == 0);
    session_->StopRemote();
    EXPECT_EQ(session_->Connection(), nullptr);
  }
  // Without an event, no credentials are refused before anything is sent.
  EXPECT_EQ(ErrorOf([&] { session_->StartRemote(Client(), "", TSecretText()); }), TAVRIX_REMOTEINVLOGIN);
  EXPECT_TRUE(WaitForSessions(0));
}

}  // namespace
}  // namespace tavrix
