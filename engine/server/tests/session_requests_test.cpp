// The requests of a logged-in session against a server in this process on 127.0.0.1: opening
// and closing databases with their rights, transactions, session settings, the user's own
// password, and the questions about the server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/remote_connection.h"
#include "engine/core/field_definition.h"
#include "engine/lib/dates.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"
#include "engine/os/system_info.h"
#include "engine/server/data_server.h"
#include "engine/server/database_rights.h"
#include "engine/server/tests/firm_server_fixture.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::ErrorOf;

// This process's process text, as its connections send it.
std::string OwnProcessText() { return ComputerNameStr() + std::to_string(CurrentProcessId()); }
// The name of this process's in-memory database on the server when it connects from `address`.
std::string OwnMemoryFolder(const std::string& address = "127.0.0.1") { return OwnProcessText() + "@" + address; }

// Passes connections made to its own port on 127.0.0.1 on to the server's port from another
// loopback address, so the server sees this process at a second peer address. One connection
// at a time.
class TPeerRelay {
 public:
  TPeerRelay(const std::string& source, int port) : source_(source), port_(port) {
    EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
    thread_ = std::thread([this] { Run(); });
  }
  ~TPeerRelay() {
    stop_ = true;
    thread_.join();
  }
  int Port() const { return listener_.LocalPort(); }

 private:
  int ConnectFromSource() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, server{};
    local.sin_family = server.sin_family = AF_INET;
    ::inet_pton(AF_INET, source_.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(static_cast<uint16_t>(port_));
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0)
      return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  void Run() {
    while (!stop_) {
      const int accepted = listener_.Accept(50);
      if (accepted < 0) continue;
      TTcpSocket client(accepted);
      TTcpSocket server(ConnectFromSource());
      if (!server.IsOpen()) continue;
      pollfd ends[2] = {{client.Handle(), POLLIN, 0}, {server.Handle(), POLLIN, 0}};
      uint8_t buffer[kSocketChunk];
      bool open = true;
      while (open && !stop_) {
        if (::poll(ends, 2, 50) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
          if (ends[i].revents == 0) continue;
          TTcpSocket& from = i == 0 ? client : server;
          TTcpSocket& to = i == 0 ? server : client;
          const int32_t got = from.ReceiveSome(buffer, kSocketChunk);
          open = got > 0 && to.SendAll(buffer, got, 5000);
        }
      }
    }
  }

  TTcpSocket listener_;
  std::string source_;
  int port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SessionRequestsTest : public testing::TFirmServerTest {
 protected:
  explicit SessionRequestsTest(TRightsSet rights = 1u << drRead | 1u << drInsert) : TFirmServerTest(rights) {
    client_ = std::make_unique<TRemoteConnection>(engine_, Client());
    client_->Login("Kasa", TSecretText("kasa-1"));
  }
  // Sends `code` with the items `write` puts; the reply status. The reply stays readable.
  uint16_t Send(uint16_t code, const std::function<void(TRemoteMessage&)>& write = {}) {
    auto guard = client_->Lock();
    TRemoteMessage& request = client_->BeginRequest();
    if (write) write(request);
    return client_->SendAndReceive(code, TResend::Never);
  }
  TRemoteMessage& Reply() { return client_->Reply(); }
  uint32_t Open(const std::string& name) {
    const uint16_t status = Send(60, [&](TRemoteMessage& m) {
      m.WriteText(name);
      m.WriteByte(0);
    });
    EXPECT_EQ(status, 0) << name;
    const auto handle = static_cast<uint32_t>(Reply().ReadInt32());
    EXPECT_EQ(Reply().ReadByte(), 0);
    return handle;
  }
  std::vector<std::string> Names(uint16_t code, const std::function<void(TRemoteMessage&)>& write = {}) {
    EXPECT_EQ(Send(code, write), 0);
    std::vector<std::string> names(static_cast<size_t>(Reply().ReadInt32()));
    for (std::string& name : names) name = Reply().ReadText();
    return names;
  }
  std::unique_ptr<TRemoteConnection> client_;
};

TEST_F(SessionRequestsTest, OpenDatabasesCarryTheUsersRightsAndCloseByHandle) {
  const uint32_t firma = Open("firma");
  const uint32_t memory = Open("Memory");
  EXPECT_NE(firma, memory);
  TDataSession& session = OnlyEngineSession();
  ASSERT_EQ(session.DirectoryCount(), 2u);
  EXPECT_EQ(session.Directory(0)->Rights, 1u << drRead | 1u << drInsert);
  EXPECT_EQ(session.Directory(1)->Rights, TConfiguration::AllRights());
  EXPECT_EQ(ErrorOf([&] { session.CheckDatabaseRight(session.Directory(0), drDelete); }), TAVRIX_REMOTENOTAUTH);

  // No entry for the user, and no such database: both unknown; nothing stays open.
  for (const char* name : {"GIZLI", "YOK"}) {
    EXPECT_EQ(Send(60, [&](TRemoteMessage& m) {
                m.WriteText(name);
                m.WriteByte(0);
              }),
              TAVRIX_REMOTENODB)
        << name;
  }
  EXPECT_EQ(session.DirectoryCount(), 2u);
  EXPECT_EQ(Names(50, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(firma)); }).size(), 0u);

  // A second open of the same database is one more use; each handle closes one.
  const uint32_t again = Open("FIRMA");
  EXPECT_EQ(session.DirectoryCount(), 2u);
  EXPECT_EQ(Send(70, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(firma)); }), 0);
  EXPECT_EQ(session.DirectoryCount(), 2u);
  EXPECT_EQ(Send(70, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(again)); }), 0);
  EXPECT_EQ(session.DirectoryCount(), 1u);
  // A closed handle, and a handle of another kind, are invalid.
  for (const uint32_t stale : {firma, client_->SessionId()})
    EXPECT_EQ(Send(50, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(stale)); }),
              TAVRIX_REMOTEINVREQUEST);
}

// Transactions by handle; a handle that is not an open database of this session is refused
// before anything starts.
TEST_F(SessionRequestsTest, TransactionRequestsNeedAnOpenDatabase) {
  const uint32_t firma = Open("FIRMA");
  ASSERT_EQ(Send(70, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(firma)); }), 0);
  for (const uint16_t code : {110, 120, 130})
    EXPECT_EQ(Send(code,
                   [&](TRemoteMessage& m) {
                     m.WriteInt32(static_cast<int32_t>(firma));
                     m.WriteInt32(0);
                   }),
              TAVRIX_REMOTEINVREQUEST)
        << code;
}

TEST_F(SessionRequestsTest, SessionSettingsAndTablePasswords) {
  ASSERT_EQ(Send(40,
                 [](TRemoteMessage& m) {
                   m.WriteByte(1);
                   m.WriteByte(1);
                   m.WriteByte(3);
                   m.WriteInt16(250);
                   m.WriteByte(lpOptimistic);
                   m.WriteInt16(20);
                 }),
            0);
  TDataSession& session = OnlyEngineSession();
  EXPECT_TRUE(session.ForceBufferFlush());
  EXPECT_TRUE(session.StrictChangeDetection());
  EXPECT_EQ(session.LockRetryCount(), 3);
  EXPECT_EQ(session.LockWaitTime(), 250);
  EXPECT_EQ(session.LockProtocol(), lpOptimistic);
  EXPECT_EQ(session.ProgressSteps(), 20);

  for (const char* password : {"kasa", "banka"})
    EXPECT_EQ(Send(80, [&](TRemoteMessage& m) { m.WriteText(password); }), 0);
  EXPECT_EQ(session.PasswordCount(), 2u);
  EXPECT_EQ(Send(90, [](TRemoteMessage& m) { m.WriteText("kasa"); }), 0);
  EXPECT_FALSE(session.HasPassword("kasa"));
  EXPECT_TRUE(session.HasPassword("banka"));
  EXPECT_EQ(Send(100), 0);
  EXPECT_EQ(session.PasswordCount(), 0u);
}

TEST_F(SessionRequestsTest, OwnPasswordOnlyAndQuestionsAboutTheServer) {
  EXPECT_EQ(Send(840,
                 [](TRemoteMessage& m) {
                   m.WriteText("Muhasebe");
                   m.WriteText("ele-geçirildi");
                 }),
            TAVRIX_REMOTENOUSER);
  EXPECT_TRUE(server_->Configuration().CheckUserPassword("Muhasebe", TSecretText("muh-1")));
  EXPECT_EQ(Send(840,
                 [](TRemoteMessage& m) {
                   m.WriteText("KASA");
                   m.WriteText("yeni-2");
                 }),
            0);
  EXPECT_TRUE(server_->Configuration().CheckUserPassword("Kasa", TSecretText("yeni-2")));

  EXPECT_EQ(Names(900), std::vector<std::string>{"FIRMA"});
  EXPECT_EQ(Send(990,
                 [](TRemoteMessage& m) {
                   m.WriteText("FIRMA");
                   m.WriteText("kasa");
                 }),
            0);
  EXPECT_EQ(Reply().ReadInt32(), static_cast<int32_t>(1u << drRead | 1u << drInsert));
  struct TCase {
    const char* database;
    const char* user;
    uint16_t error;
  };
  for (const TCase& c : {TCase{"FIRMA", "Muhasebe", TAVRIX_REMOTENODBUSER}, TCase{"YOK", "Kasa", TAVRIX_REMOTENODB},
                         TCase{"GIZLI", "Kasa", TAVRIX_REMOTENODBUSER}})
    EXPECT_EQ(Send(990,
                   [&](TRemoteMessage& m) {
                     m.WriteText(c.database);
                     m.WriteText(c.user);
                   }),
              c.error)
        << c.database << " " << c.user;

  ASSERT_EQ(Send(1250), 0);
  double utc = 0;
  uint8_t bytes[8];
  ASSERT_EQ(Reply().ReadItem(bytes, 8), 8);
  std::memcpy(&utc, bytes, 8);
  EXPECT_LT(std::fabs(utc - NowUtc()), 1.0 / 24 / 60);
  ASSERT_EQ(Send(1090), 0);
  EXPECT_EQ(Reply().ReadText(), server_->Name());
  // Administration requests without a handler on this port are refused.
  EXPECT_EQ(Send(910), TAVRIX_REMOTEINVREQUEST);
}

// Open databases outlive a dropped connection: the client's re-connect finds its handles.
TEST_F(SessionRequestsTest, OpenDatabasesSurviveAReconnect) {
  const uint32_t firma = Open("FIRMA");
  client_->Disconnect();
  EXPECT_EQ(Names(50, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(firma)); }).size(), 0u);
  EXPECT_TRUE(log_.Mentions("Re-connection accepted"));
  EXPECT_EQ(server_->SessionCount(), 1);
}

// "Memory" is the client process's own in-memory database: two sessions of this process open
// the same folder, named by the process text and the peer address, whatever user each logs in
// as; a client of another process gets its own.
TEST_F(SessionRequestsTest, InMemoryDatabaseIsSharedOnlyWithinOneClientProcess) {
  Open("Memory");
  TRemoteConnection second(engine_, Client());
  second.Login("Muhasebe", TSecretText("muh-1"));
  {
    auto guard = second.Lock();
    second.BeginRequest().WriteText("MEMORY");
    second.Request().WriteByte(0);
    ASSERT_EQ(second.SendAndReceive(60, TResend::Never), 0);
  }
  TTcpSocket raw;
  ASSERT_TRUE(raw.Connect("127.0.0.1", server_->MainPort(), 5000));
  TRemoteMessage message;
  message.Begin();
  message.WriteInt64(kEngineVersion);
  message.WriteByte(0);
  message.WriteText("BASKA-PC99");
  message.WriteInt32(5);
  message.Encode(engine_, REQUEST_CONNECTPARAMS, 0, 0, nullptr);
  ASSERT_TRUE(raw.SendAll(message.Bytes().data(), static_cast<int32_t>(message.Bytes().size()), 5000));
  ASSERT_EQ(message.Receive(engine_, raw, 5000, 5000, kDefaultMaxMessageSize, nullptr), TReceiveResult::Received);
  ASSERT_EQ(server_->SessionCount(), 3);

  const std::string own = OwnMemoryFolder() + "/";
  std::vector<std::string> folders;
  for (int32_t number = 1; number <= 2; ++number) {
    TDataServer::TSessionInfo info;
    ASSERT_TRUE(server_->GetSessionInfo(number, info));
    ASSERT_EQ(info.Session->EngineSession->DirectoryCount(), 1u);
    folders.push_back(info.Session->EngineSession->Directory(0)->GetPath());
  }
  EXPECT_EQ(folders, (std::vector<std::string>{own, own}));
  TDataServer::TSessionInfo other;
  ASSERT_TRUE(server_->GetSessionInfo(3, other));
  std::string folder;
  ASSERT_TRUE(other.Session->EngineSession->ResolveDatabaseDirectory("Memory", folder));
  EXPECT_EQ(folder, "BASKA-PC99@127.0.0.1");
}

// A process text is the client's word and names a folder of the in-memory file system: one
// with wildcards or folder separators would reach into other processes' folders, so such a
// client has no in-memory database.
TEST_F(SessionRequestsTest, AProcessTextWithWildcardsOrSeparatorsHasNoInMemoryDatabase) {
  TConfiguration& configuration = server_->Configuration();
  for (const char* process : {"*", "PC?1", "PC1/x", "PC1\\x", "..", ""})
    EXPECT_EQ(ErrorOf([&] { ResolveDatabaseFolder(configuration, "Memory", "Kasa", process, "127.0.0.1"); }),
              TAVRIX_REMOTENODB)
        << process;
  // Without the peer's address there is no telling whose it is.
  EXPECT_EQ(ErrorOf([&] { ResolveDatabaseFolder(configuration, "Memory", "Kasa", "BASKA-PC99", ""); }),
            TAVRIX_REMOTENODB);
  EXPECT_EQ(ResolveDatabaseFolder(configuration, "memory", "Kasa", "BASKA-PC99", "10.0.0.7"), "BASKA-PC99@10.0.0.7");
}

// The process text travels in clear and anyone may send another's; the peer address, which
// the server sees for itself, is part of the folder's name. Addresses become plain text with
// no separator, wildcard, colon or '@', and no two addresses or process texts share a folder.
TEST_F(SessionRequestsTest, TheInMemoryFolderDependsOnThePeerAddress) {
  TConfiguration& configuration = server_->Configuration();
  struct TCase {
    const char* process;
    const char* address;
    const char* folder;
  };
  const TCase cases[] = {
      {"PC1", "127.0.0.1", "PC1@127.0.0.1"},
      {"PC1", "127.0.0.2", "PC1@127.0.0.2"},
      {"PC1", "::1", "PC1@_3A_3A1"},
      {"PC1", "fe80::1%eth0", "PC1@fe80_3A_3A1_25eth0"},
      {"PC1@127.0.0.1", "10.0.0.7", "PC1@127.0.0.1@10.0.0.7"},
      {"PC1", "a/b\\c*?@_", "PC1@a_2Fb_5Cc_2A_3F_40_5F"},
  };
  std::set<std::string> folders;
  for (const TCase& c : cases) {
    const std::string folder = ResolveDatabaseFolder(configuration, "Memory", "Kasa", c.process, c.address);
    EXPECT_EQ(folder, c.folder) << c.address;
    EXPECT_EQ(folder.find_first_of("/\\*?:%"), std::string::npos) << folder;
    folders.insert(folder);
  }
  EXPECT_EQ(folders.size(), std::size(cases));
}

// A second connection of this very process, with its process text, from another address (a
// relay binds 127.0.0.2) logs in as the same user and finds an empty in-memory database of
// its own: it neither lists nor removes the tables of the first, which its sessions from
// 127.0.0.1 still share.
TEST_F(SessionRequestsTest, AnotherPeerAddressNeverReachesTheInMemoryTables) {
  const std::string own = OwnMemoryFolder();
  engine_.LockMemoryFiles();
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    TBaseFile* file = nullptr;
    const int32_t handle = engine_.CreateFile(own + "/cari" + extension, true, false, false, file);
    ASSERT_GE(handle, 0);
    engine_.CloseFile(file, true, static_cast<uint32_t>(handle));
  }
  engine_.UnlockMemoryFiles();
  const uint32_t memory = Open("Memory");
  auto list = [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(memory)); };
  const std::vector<std::string> shared = Names(50, list);
  ASSERT_EQ(shared.size(), 1u);

  TPeerRelay relay("127.0.0.2", server_->MainPort());
  TRemoteSettings settings = Client();
  settings.Port = relay.Port();
  TRemoteConnection other(engine_, settings);
  other.Login("Kasa", TSecretText("kasa-1"));
  auto send = [&](uint16_t code, const std::function<void(TRemoteMessage&)>& write) {
    auto guard = other.Lock();
    write(other.BeginRequest());
    return other.SendAndReceive(code, TResend::Never);
  };
  ASSERT_EQ(send(60,
                 [](TRemoteMessage& m) {
                   m.WriteText("Memory");
                   m.WriteByte(0);
                 }),
            0);
  const auto handle = static_cast<uint32_t>(other.Reply().ReadInt32());
  ASSERT_EQ(send(50, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(handle)); }), 0);
  EXPECT_EQ(other.Reply().ReadInt32(), 0);
  EXPECT_EQ(send(41, [](TRemoteMessage& m) { m.WriteText(OwnProcessText()); }), 0);

  TDataServer::TSessionInfo info;
  ASSERT_TRUE(server_->GetSessionInfo(2, info));
  ASSERT_EQ(info.Session->EngineSession->DirectoryCount(), 1u);
  EXPECT_EQ(info.Session->EngineSession->Directory(0)->GetPath(), OwnMemoryFolder("127.0.0.2") + "/");
  engine_.LockMemoryFiles();
  for (const char* extension : {".dat", ".idx", ".blb"})
    EXPECT_TRUE(engine_.FileExists(own + "/cari" + extension, true)) << extension;
  engine_.UnlockMemoryFiles();
  EXPECT_EQ(Names(50, list), shared);
}

// Backup needs the backup right, backup info and restore the restore right, on the database
// the handle names; a user without them is refused before anything is read or written.
TEST_F(SessionRequestsTest, BackupAndRestoreCheckTheirRights) {
  const std::string file = folder_.File("firma/yedek.tbk");
  auto backup = [&](uint32_t handle) {
    return Send(131, [&](TRemoteMessage& m) {
      m.WriteInt32(static_cast<int32_t>(handle));
      m.WriteText(file);
      m.WriteText("Gün sonu");
      m.WriteByte(6);
      m.WriteInt32(0);
      m.WriteByte(1);
      m.WriteByte(1);
    });
  };
  const uint32_t firma = Open("FIRMA");
  EXPECT_EQ(backup(firma), TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(Send(132,
                 [&](TRemoteMessage& m) {
                   m.WriteInt32(static_cast<int32_t>(firma));
                   m.WriteText(file);
                 }),
            TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(Send(133,
                 [&](TRemoteMessage& m) {
                   m.WriteInt32(static_cast<int32_t>(firma));
                   m.WriteText(file);
                   m.WriteInt32(0);
                   m.WriteByte(0);
                   m.WriteByte(0);
                 }),
            TAVRIX_REMOTENOTAUTH);
}

// Request 41 deletes the table files of every kind of the caller's own in-memory database and
// nothing else; another client's process text is refused and reaches nothing.
TEST_F(SessionRequestsTest, DeletesOnlyTheCallersOwnInMemoryTables) {
  const std::string own = OwnMemoryFolder();
  const std::vector<std::string> gone = {own + "/cari.dat", own + "/cari.idx", own + "/cari.blb",
                                         own + "/cari.dbk", own + "/cari.iup", own + "/cari.bbk"};
  const std::vector<std::string> kept = {own + "/notlar.txt", own + "1/cari.dat", "BASKA-PC99/cari.dat",
                                         OwnMemoryFolder("127.0.0.2") + "/cari.dat"};
  engine_.LockMemoryFiles();
  for (const auto* list : {&gone, &kept})
    for (const std::string& name : *list) {
      TBaseFile* file = nullptr;
      const int32_t handle = engine_.CreateFile(name, true, false, false, file);
      ASSERT_GE(handle, 0) << name;
      engine_.CloseFile(file, true, static_cast<uint32_t>(handle));
    }
  engine_.UnlockMemoryFiles();

  EXPECT_EQ(Send(41, [](TRemoteMessage& m) { m.WriteText("BASKA-PC99"); }), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(Send(41, [&](TRemoteMessage& m) { m.WriteText(OwnProcessText()); }), 0);
  engine_.LockMemoryFiles();
  for (const std::string& name : gone) EXPECT_FALSE(engine_.FileExists(name, true)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(engine_.FileExists(name, true)) << name;
  engine_.UnlockMemoryFiles();
}

// A user with every right on FIRMA, which holds one table "cari" made beside the server.
class FullRightsRequestsTest : public SessionRequestsTest {
 protected:
  FullRightsRequestsTest() : SessionRequestsTest(TConfiguration::AllRights()) {
    std::filesystem::create_directories(folder_.File("firma"));
    TDataSession* local = engine_.CreateSession();
    TDataDirectory* firma = local->OpenDirectory("", folder_.File("firma"), false);
    TTableCreation creation;
    creation.Fields = {TFieldDefinition::Make(1, "ID", FLD_INTEGER), TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 20)};
    AssignFieldOffsets(creation.Fields);
    creation.IndexPageSize = 1024;
    TDataTable* table = firma->CreateTable("cari", false, creation);
    firma->CloseTable(table, false, false, false, false);
    local->CloseDirectory(firma);
  }
  TDataDirectory& ServerDirectory() { return *OnlyEngineSession().Directory(0); }
  uint16_t Handle(uint16_t code, uint32_t handle, const std::function<void(TRemoteMessage&)>& more = {}) {
    return Send(code, [&](TRemoteMessage& m) {
      m.WriteInt32(static_cast<int32_t>(handle));
      if (more) more(m);
    });
  }
};

// A transaction over the whole database (count 0) and over named tables; rollback and commit
// both end it, a commit whose end-of-transaction item is 0 too, so the next start is accepted.
TEST_F(FullRightsRequestsTest, TransactionsStartAndEndOnTheServer) {
  const uint32_t firma = Open("FIRMA");
  TDataDirectory& directory = ServerDirectory();
  ASSERT_EQ(Handle(110, firma, [](TRemoteMessage& m) { m.WriteInt32(0); }), 0);
  EXPECT_TRUE(directory.TransactionActive());
  EXPECT_FALSE(directory.TransactionNamesTables());
  ASSERT_EQ(Handle(130, firma), 0);
  EXPECT_FALSE(directory.TransactionActive());

  ASSERT_EQ(Handle(110, firma,
                   [](TRemoteMessage& m) {
                     m.WriteInt32(1);
                     m.WriteText("cari");
                   }),
            0);
  EXPECT_TRUE(directory.TransactionActive());
  EXPECT_TRUE(directory.TransactionNamesTables());
  EXPECT_EQ(directory.TransactionTables().size(), 1u);
  ASSERT_EQ(Handle(120, firma,
                   [](TRemoteMessage& m) {
                     m.WriteByte(0);
                     m.WriteByte(1);
                   }),
            0);
  EXPECT_FALSE(directory.TransactionActive());
  ASSERT_EQ(Handle(110, firma, [](TRemoteMessage& m) { m.WriteInt32(0); }), 0);
  ASSERT_EQ(Handle(120, firma,
                   [](TRemoteMessage& m) {
                     m.WriteByte(1);
                     m.WriteByte(0);
                   }),
            0);
  EXPECT_FALSE(directory.TransactionActive());
}

// Backup, backup info and restore through the server with the rights to them; a backup
// of a table that is not there answers the false flag with status 0.
TEST_F(FullRightsRequestsTest, BackupInfoAndRestoreRunOnTheServer) {
  const std::string file = folder_.File("firma/yedek.tbk");
  const uint32_t firma = Open("FIRMA");
  auto backup = [&](const std::string& table) {
    return Handle(131, firma, [&](TRemoteMessage& m) {
      m.WriteText(file);
      m.WriteText("Gün sonu");
      m.WriteByte(6);
      m.WriteInt32(1);
      m.WriteText(table);
      m.WriteByte(0);
      m.WriteByte(0);
    });
  };
  ASSERT_EQ(backup("cari"), 0);
  EXPECT_EQ(Reply().ReadByte(), 1);
  EXPECT_TRUE(std::filesystem::exists(file));

  ASSERT_EQ(Handle(132, firma, [&](TRemoteMessage& m) { m.WriteText(file); }), 0);
  EXPECT_EQ(Reply().ReadByte(), 1);
  EXPECT_EQ(Reply().ReadText(), "Gün sonu");
  double when = 0;
  ASSERT_EQ(Reply().ReadItem(&when, 8), 8);
  EXPECT_GT(when, 0);
  ASSERT_EQ(Reply().ReadInt32(), 1);
  EXPECT_TRUE(SameTextAscii(Reply().ReadText(), "cari"));

  ASSERT_EQ(Handle(133, firma,
                   [&](TRemoteMessage& m) {
                     m.WriteText(file);
                     m.WriteInt32(0);
                     m.WriteByte(0);
                     m.WriteByte(0);
                   }),
            0);
  EXPECT_EQ(Reply().ReadByte(), 1);

  ASSERT_EQ(backup("yok"), 0);
  EXPECT_EQ(Reply().ReadByte(), 0);
}

}  // namespace
}  // namespace tavrix
