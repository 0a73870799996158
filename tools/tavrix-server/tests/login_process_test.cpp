// Connect and login against tavrix-server as a process of its own, clients on 127.0.0.1: the
// client versions accepted and refused, the login refusals and the per-user limit, re-connect
// with the login's secret only, logout closing without a reply, and logins refused by the
// configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/data_engine.h"
#include "engine/core/md5.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_login_block.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/system_info.h"
#include "engine/os/tcp_socket.h"
#include "engine/server/configuration.h"
#include "engine/server/tests/loopback_server_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/server_process_helpers.h"

namespace tavrix {
namespace {

using testing::ErrorOf;
using testing::TServerProcess;

constexpr const char* kUser = "Kasa";
constexpr const char* kPassword = "Çekmece-42";

class LoginProcessTest : public ::testing::Test {
 protected:
  LoginProcessTest() : cipher_(engine_.CryptoInit(MD5Of(std::string(kDefaultEnginePassword)))) {
    WriteConfiguration(false);
  }
  // The server's configuration file: one user with at most one connection.
  void WriteConfiguration(bool logins_refused) {
    TConfiguration configuration(engine_, nullptr);
    configuration.SetFileName(folder_.File("srv.scf"));
    configuration.Load();
    TSecretText password;
    std::string description;
    bool administrator = false;
    uint16_t max_connections = 0;
    if (!configuration.GetUser(kUser, password, description, administrator, max_connections))
      configuration.AddUser(kUser, TSecretText(kPassword), "", false, 1);
    TServerSettings settings;
    configuration.GetConfig(settings);
    settings.LoginsRefused = logins_refused;
    configuration.ModifyConfig(settings);
    ASSERT_TRUE(configuration.Save());
  }
  TRemoteSettings Client(int port, bool encrypted = false) {
    TRemoteSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = port;
    settings.Timeout = 10;
    settings.Encryption = encrypted;
    return settings;
  }
  // One plain request on `socket`; false when the server closed the connection instead of
  // replying.
  bool Exchange(TTcpSocket& socket, TRemoteMessage& message, uint16_t code) {
    message.Encode(engine_, code, 0, 0, nullptr);
    if (!socket.SendAll(message.Bytes().data(), static_cast<int32_t>(message.Bytes().size()), 5000)) return false;
    if (message.Receive(engine_, socket, 10000, 10000, kDefaultMaxMessageSize, nullptr) != TReceiveResult::Received)
      return false;
    message.Decode(engine_, nullptr, kDefaultMaxMessageSize);
    return true;
  }
  void WriteConnect(TRemoteMessage& message, int64_t version) {
    message.Begin();
    message.WriteInt64(version);
    message.WriteByte(0);
    message.WriteText("KASA-PC4711");
    message.WriteInt32(9);
  }

  testing::TempFolder folder_;
  TDataEngine engine_;
  std::unique_ptr<TCryptoContext> cipher_;
};

TEST_F(LoginProcessTest, ClientVersionsAcceptedAndRefused) {
  TServerProcess server("tavrix-server", folder_);
  ASSERT_GT(server.Port(), 0);
  struct TCase {
    int64_t version;
    uint16_t status;
    bool third_item;
  };
  for (const TCase& c : {TCase{42400, 0, true}, TCase{42300, 0, true}, TCase{42200, 0, false},
                         TCase{31000, TAVRIX_REMOTEVERSION, false}, TCase{52400, TAVRIX_REMOTEVERSION, false}}) {
    TTcpSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port(), 5000));
    TRemoteMessage message;
    WriteConnect(message, c.version);
    ASSERT_TRUE(Exchange(socket, message, REQUEST_CONNECTPARAMS)) << c.version;
    EXPECT_EQ(message.Code(), c.status) << c.version;
    if (c.status == 0) {
      EXPECT_NE(message.ReadInt32(), 0);
      EXPECT_EQ(message.ReadInt64(), 42400);
      if (c.third_item) EXPECT_EQ(message.ReadInt32(), 1);
      EXPECT_TRUE(message.AtEnd()) << c.version;
    } else {
      // Closed after the reply.
      message.Begin();
      EXPECT_FALSE(Exchange(socket, message, REQUEST_PING + 3)) << c.version;
    }
  }
  EXPECT_EQ(server.Terminate(), 0);
}

TEST_F(LoginProcessTest, LoginRefusalsPerUserLimitReconnectAndLogout) {
  TServerProcess server("tavrix-server", folder_);
  ASSERT_GT(server.Port(), 0);

  TRemoteConnection first(engine_, Client(server.Port(), true));
  for (const char* wrong : {"çekmece-42", "Çekmece-4", "", "Çekmece-42 "})
    EXPECT_EQ(ErrorOf([&] { first.Login(kUser, TSecretText(wrong)); }), TAVRIX_REMOTEINVLOGIN) << wrong;
  EXPECT_EQ(ErrorOf([&] { first.Login("Yok", TSecretText(kPassword)); }), TAVRIX_REMOTEINVLOGIN);
  EXPECT_EQ(ErrorOf([&] { first.Login(kUser, TSecretText(kPassword)); }), 0);

  // The user may hold one connection: a second login is refused, the first stays logged in.
  TRemoteConnection second(engine_, Client(server.Port()));
  EXPECT_EQ(ErrorOf([&] { second.Login(kUser, TSecretText(kPassword)); }), TAVRIX_REMOTEMAXCONNECT);
  EXPECT_TRUE(second.Connected());
  auto probe = [&](TRemoteConnection& client) {
    auto guard = client.Lock();
    client.BeginRequest();
    return client.SendAndReceive(4321, TResend::Safe);
  };
  EXPECT_EQ(probe(first), TAVRIX_REMOTEINVREQUEST);

  // A dropped connection: the handle, process text and thread number alone do not get the
  // session; the client's own re-connect (with its secret) does, on the same handle.
  const uint32_t handle = first.SessionId();
  first.Disconnect();
  {
    TTcpSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port(), 5000));
    TRemoteMessage message;
    testing::WriteReconnectItems(message, handle);
    ASSERT_TRUE(Exchange(socket, message, REQUEST_RECONNECT));
    EXPECT_EQ(message.Code(), TAVRIX_REMOTECONNECT);
  }
  EXPECT_EQ(probe(first), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(first.SessionId(), handle);

  // Logout frees the user's connection (no reply tells when: ask a bounded number of times);
  // the second client logs in then.
  first.Logout();
  uint16_t status = TAVRIX_REMOTEMAXCONNECT;
  for (int attempt = 0; attempt < 250 && status == TAVRIX_REMOTEMAXCONNECT; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = ErrorOf([&] { second.Login(kUser, TSecretText(kPassword)); });
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(server.Terminate(), 0);
}

TEST_F(LoginProcessTest, LogoutClosesWithoutAReplyAndRefusedLoginsKeepTheConnection) {
  {
    TServerProcess server("tavrix-server", folder_);
    ASSERT_GT(server.Port(), 0);
    TTcpSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port(), 5000));
    TRemoteMessage message;
    WriteConnect(message, kEngineVersion);
    ASSERT_TRUE(Exchange(socket, message, REQUEST_CONNECTPARAMS));
    ASSERT_EQ(message.Code(), 0);
    message.Begin();
    WriteCipheredBlock(engine_, *cipher_, message, MakeLoginBlock(kUser, TSecretText(kPassword)));
    ASSERT_TRUE(Exchange(socket, message, REQUEST_LOGIN));
    ASSERT_EQ(message.Code(), 0);
    EXPECT_EQ(ReadCipheredBlock(engine_, *cipher_, message, kReconnectSecretSize).Reveal().size(), 16u);
    message.Begin();
    EXPECT_FALSE(Exchange(socket, message, REQUEST_LOGOUT)) << "logout got a reply";
    EXPECT_EQ(server.Terminate(), 0);
  }
  WriteConfiguration(true);
  TServerProcess server("tavrix-server", folder_);
  ASSERT_GT(server.Port(), 0);
  TRemoteConnection client(engine_, Client(server.Port()));
  EXPECT_EQ(ErrorOf([&] { client.Login(kUser, TSecretText(kPassword)); }), TAVRIX_REMOTENOLOGIN);
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(ErrorOf([&] { client.Login(kUser, TSecretText(kPassword)); }), TAVRIX_REMOTENOLOGIN);
  EXPECT_EQ(server.Terminate(), 0);
}

// A peer written in python3 from the protocol alone: the frame, the enciphered login block and
// the re-connect secret are what the server speaks, not only what our own client expects.
TEST_F(LoginProcessTest, APythonPeerLogsInReconnectsAndLogsOut) {
  TServerProcess server("tavrix-server", folder_);
  ASSERT_GT(server.Port(), 0);
  const testing::ProgramResult peer = testing::RunProgram(
      {"python3", std::string(TAVRIX_SOURCE_DIR) + "/tools/tavrix-server/tests/login_peer.py",
       std::to_string(server.Port()), kUser, kPassword, std::string(kDefaultEnginePassword)});
  EXPECT_EQ(peer.exitCode, 0) << peer.output;
  EXPECT_NE(peer.output.find("done"), std::string::npos) << peer.output;
  EXPECT_EQ(server.Terminate(), 0);
}

}  // namespace
}  // namespace tavrix
