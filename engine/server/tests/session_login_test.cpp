// Login, logout and re-connect of the main port, with a server and clients in one process on
// 127.0.0.1: the login table (refusals, the per-user limit), the gate before login, logout
// closing without a reply, and the re-connect secret that a login hands out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/md5.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_login_block.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/system_info.h"
#include "engine/server/data_server.h"
#include "engine/server/tests/loopback_server_helpers.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

constexpr const char* kUser = "Kasa";
constexpr const char* kPassword = "Gizli-Şifre1";

using testing::ErrorOf;
using testing::TLogBook;

class SessionLoginTest : public ::testing::Test {
 protected:
  SessionLoginTest() {
    testing::PrepareLoopbackServer(engine_, log_, settings_, folder_.File("server"));
    server_ = std::make_unique<TDataServer>(engine_, settings_);
    server_->Configuration().AddUser(kUser, TSecretText(kPassword), "", false, 1);
    server_->StartServer();
  }
  TRemoteSettings Client(bool encrypted = false) {
    TRemoteSettings client;
    client.Address = "127.0.0.1";
    client.Port = server_->MainPort();
    client.Timeout = 10;
    client.Encryption = encrypted;
    return client;
  }
  // A request of a logged-in user that has no handler here: 11308 once past the gate.
  uint16_t Probe(TRemoteConnection& client) {
    auto guard = client.Lock();
    client.BeginRequest();
    return client.SendAndReceive(4321, TResend::Safe);
  }
  bool WaitForConnected(int32_t count) {
    for (int i = 0; i < 250; ++i) {
      if (server_->ConnectedSessionCount() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitForSessions(int32_t count) {
    for (int i = 0; i < 250; ++i) {
      if (server_->SessionCount() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // A re-connect request for `handle` from this thread, with the given secret block (none when
  // `secret` is null); the reply's status.
  uint16_t RawReconnect(uint32_t handle, const TSecretText* secret) {
    TTcpSocket raw;
    EXPECT_TRUE(raw.Connect("127.0.0.1", server_->MainPort(), 5000));
    TRemoteMessage message;
    testing::WriteReconnectItems(message, handle);
    auto cipher = engine_.CryptoInit(MD5Of(engine_.RemoteEncryptionPassword().Reveal()));
    if (secret) WriteCipheredBlock(engine_, *cipher, message, MakeReconnectProof(*secret, 1));
    message.Encode(engine_, REQUEST_RECONNECT, 0, 0, nullptr);
    EXPECT_TRUE(raw.SendAll(message.Bytes().data(), static_cast<int32_t>(message.Bytes().size()), 5000));
    if (message.Receive(engine_, raw, 5000, 5000, kDefaultMaxMessageSize, nullptr) != TReceiveResult::Received)
      return 0xFFFF;
    message.Decode(engine_, nullptr, kDefaultMaxMessageSize);
    return message.Code();
  }

  testing::TempFolder folder_;
  TDataEngine engine_;
  TLogBook log_;
  TEngineActivation settings_;
  std::unique_ptr<TDataServer> server_;
};

TEST_F(SessionLoginTest, LoginTableRefusesAndTheConnectionStaysForAnotherTry) {
  TRemoteConnection client(engine_, Client());
  client.Connect();
  // Before login every request but login is turned away.
  EXPECT_EQ(Probe(client), TAVRIX_REMOTEINVREQUEST);
  EXPECT_FALSE(log_.Mentions("Login"));

  struct TCase {
    const char* user;
    const char* password;
    uint16_t error;
  };
  for (const TCase& c : {TCase{kUser, "gizli-şifre1", TAVRIX_REMOTEINVLOGIN},
                         TCase{kUser, "Gizli-Şifre", TAVRIX_REMOTEINVLOGIN},
                         TCase{kUser, "Gizli-Şifre12", TAVRIX_REMOTEINVLOGIN},
                         TCase{kUser, "", TAVRIX_REMOTEINVLOGIN},
                         TCase{"Yok", kPassword, TAVRIX_REMOTEINVLOGIN}})
    EXPECT_EQ(ErrorOf([&] { client.Login(c.user, TSecretText(c.password)); }), c.error) << c.password;
  EXPECT_TRUE(log_.Mentions("Invalid login"));
  EXPECT_FALSE(log_.Mentions("Gizli")) << "a password reached the log";

  TServerSettings settings;
  server_->Configuration().GetConfig(settings);
  settings.LoginsRefused = true;
  server_->Configuration().ModifyConfig(settings);
  EXPECT_EQ(ErrorOf([&] { client.Login(kUser, TSecretText(kPassword)); }), TAVRIX_REMOTENOLOGIN);
  EXPECT_TRUE(log_.Mentions("Login denied"));
  settings.LoginsRefused = false;
  server_->Configuration().ModifyConfig(settings);

  // The same connection logs in at last; a second login on it is refused.
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(ErrorOf([&] { client.Login(kUser, TSecretText(kPassword)); }), 0);
  EXPECT_EQ(Probe(client), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(ErrorOf([&] { client.Login(kUser, TSecretText(kPassword)); }), TAVRIX_REMOTEINVREQUEST);
  TDataServer::TSessionInfo info;
  ASSERT_TRUE(server_->GetSessionInfo(1, info));
  EXPECT_EQ(info.UserName, kUser);
}

TEST_F(SessionLoginTest, PerUserLimitRefusesTheSecondLoginAndLogoutFreesIt) {
  TRemoteConnection first(engine_, Client());
  first.Login(kUser, TSecretText(kPassword));
  TRemoteConnection second(engine_, Client(true));
  EXPECT_EQ(ErrorOf([&] { second.Login(kUser, TSecretText(kPassword)); }), TAVRIX_REMOTEMAXCONNECT);
  EXPECT_TRUE(log_.Mentions("Connection rejected, max user connections reached"));
  // The first stays logged in; the second keeps its session without a user.
  EXPECT_EQ(server_->SessionCount(), 2);
  EXPECT_EQ(Probe(first), TAVRIX_REMOTEINVREQUEST);
  TDataServer::TSessionInfo info;
  ASSERT_TRUE(server_->GetSessionInfo(2, info));
  EXPECT_EQ(info.UserName, "");

  // Logout: no reply, the connection is closed and the session gone; the user may log in again.
  const uint32_t handle = first.SessionId();
  first.Logout();
  EXPECT_FALSE(first.Connected());
  ASSERT_TRUE(WaitForSessions(1));
  EXPECT_TRUE(log_.Mentions("Logout"));
  EXPECT_EQ(ErrorOf([&] { second.Login(kUser, TSecretText(kPassword)); }), 0);
  EXPECT_EQ(RawReconnect(handle, nullptr), TAVRIX_REMOTECONNECT);
}

TEST_F(SessionLoginTest, ReconnectNeedsTheSecretTheLoginHandedOut) {
  TRemoteConnection client(engine_, Client(true));
  client.Login(kUser, TSecretText(kPassword));
  const uint32_t handle = client.SessionId();
  client.Disconnect();
  // The handle, process text and thread number travel in clear; without the secret they are
  // not enough, and the refused attempts do not disturb the session.
  const TSecretText wrong("0123456789abcdef");
  EXPECT_EQ(RawReconnect(handle, nullptr), TAVRIX_REMOTECONNECT);
  EXPECT_EQ(RawReconnect(handle, &wrong), TAVRIX_REMOTECONNECT);
  EXPECT_TRUE(log_.Mentions("Re-connection rejected, session not found"));
  EXPECT_EQ(server_->SessionCount(), 1);

  // The client's next request re-connects with its secret; the user's count is taken again.
  EXPECT_EQ(Probe(client), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(client.SessionId(), handle);
  EXPECT_TRUE(log_.Mentions("Re-connection accepted"));
  TRemoteConnection other(engine_, Client());
  EXPECT_EQ(ErrorOf([&] { other.Login(kUser, TSecretText(kPassword)); }), TAVRIX_REMOTEMAXCONNECT);
}

// A re-connect refused for the user's limit takes no count of its own away: the user's other
// connection still counts, so a third login is refused too.
TEST_F(SessionLoginTest, AReconnectOverTheUserLimitLeavesTheCountsAlone) {
  TRemoteConnection first(engine_, Client());
  first.Login(kUser, TSecretText(kPassword));
  first.Disconnect();
  ASSERT_TRUE(WaitForConnected(0));
  TRemoteConnection second(engine_, Client());
  second.Login(kUser, TSecretText(kPassword));
  EXPECT_EQ(ErrorOf([&] { Probe(first); }), TAVRIX_REMOTEMAXCONNECT);
  ASSERT_TRUE(WaitForConnected(1));
  EXPECT_EQ(server_->SessionCount(), 2);
  TRemoteConnection third(engine_, Client());
  EXPECT_EQ(ErrorOf([&] { third.Login(kUser, TSecretText(kPassword)); }), TAVRIX_REMOTEMAXCONNECT);
  EXPECT_EQ(Probe(second), TAVRIX_REMOTEINVREQUEST);
}

// A re-connect with a wrong secret does not close the connection that still serves the session.
TEST_F(SessionLoginTest, AWrongSecretDoesNotTakeALiveSessionsConnection) {
  TRemoteConnection client(engine_, Client());
  client.Login(kUser, TSecretText(kPassword));
  const TSecretText wrong("fedcba9876543210");
  EXPECT_EQ(RawReconnect(client.SessionId(), &wrong), TAVRIX_REMOTECONNECT);
  EXPECT_EQ(Probe(client), TAVRIX_REMOTEINVREQUEST);
  EXPECT_FALSE(log_.Mentions("Re-connection accepted"));
  EXPECT_EQ(server_->ConnectedSessionCount(), 1);
}

TEST(LoginBlock, ParsesWhatItMakesAndRefusesShortBlocks) {
  std::string user;
  TSecretText password;
  ASSERT_TRUE(ParseLoginBlock(MakeLoginBlock("Admin", TSecretText("pw")), user, password));
  EXPECT_EQ(user, "Admin");
  EXPECT_EQ(password.Reveal(), "pw");
  for (const std::string& bad : {std::string(), std::string("\x05" "Adm"), std::string("\x01" "A\x03" "pw")})
    EXPECT_FALSE(ParseLoginBlock(TSecretText(bad), user, password)) << bad.size();
  EXPECT_NE(NewReconnectSecret().Reveal(), NewReconnectSecret().Reveal());
  EXPECT_EQ(NewReconnectSecret().Reveal().size(), static_cast<size_t>(kReconnectSecretSize));
}

TEST(SecretText, ComparesWholeTexts) {
  EXPECT_TRUE(TSecretText("abc") == TSecretText("abc"));
  EXPECT_FALSE(TSecretText("abc") == TSecretText("abd"));
  EXPECT_FALSE(TSecretText("abc") == TSecretText("abcd"));
  EXPECT_FALSE(TSecretText("abc") == TSecretText(std::string_view("abc\0", 4)));
  EXPECT_TRUE(TSecretText() == TSecretText(""));
}

}  // namespace
}  // namespace tavrix
