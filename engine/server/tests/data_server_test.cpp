// The server object and its connection threads, in one process: listeners and their log,
// connect and its refusals, the error and reject replies, the call-back exchange with a nested
// request, and the client's refusal to re-send a request that may have run.
#include "engine/server/data_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <stdexcept>

#include "engine/core/remote_connection.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/os/system_info.h"
#include "engine/server/tests/echo_thread_helpers.h"
#include "engine/server/tests/loopback_server_helpers.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::kCallbackRequest;
using testing::kEchoRequest;
using testing::kRaiseRequest;

using testing::ErrorOf;
using testing::TLogBook;

// The fixture prepares the engine, log and settings but starts nothing, so a test can still change
// passwords or settings before it calls Start.
class DataServerTest : public ::testing::Test {
 protected:
  DataServerTest() {
    testing::PrepareLoopbackServer(engine_, log_, settings_, folder_.File("server"));
  }
  // Creates the server from the settings as they are now, so changes to settings_ have to come
  // before this call. The echo thread factory is set before the listeners start, so that even the
  // first connection is served by a thread that knows the test requests.
  TDataServer& Start(bool encrypted_only = false) {
    settings_.EncryptedOnly = encrypted_only;
    server_ = std::make_unique<TDataServer>(engine_, settings_);
    server_->SetMainThreadFactory(testing::EchoThreadFactory());
    server_->StartAdminServer();
    server_->StartServer();
    return *server_;
  }
  // Needs a started server. The configured port is 0, which lets the system choose one, and
  // MainPort gives the port really in use.
  TRemoteSettings Client(bool encrypted = false, uint8_t compression = 0) {
    TRemoteSettings client;
    client.Address = "127.0.0.1";
    client.Port = server_->MainPort();
    client.Timeout = 10;
    client.Encryption = encrypted;
    client.Compression = compression;
    return client;
  }

  testing::TempFolder folder_;
  TDataEngine engine_;
  TLogBook log_;
  TEngineActivation settings_;
  // Declared last and so destroyed first: the server's threads use the log and the engine, which
  // must outlive them.
  std::unique_ptr<TDataServer> server_;
};

TEST(ServerConfigFileName, DefaultAndExtension) {
  EXPECT_EQ(ServerConfigFileName(""), "tvxsrvr.scf");
  // An extension other than .scf is part of the name and is kept, with .scf added after it. An
  // existing .scf in any case is replaced by the lower-case form, so SERVER.SCF becomes
  // SERVER.scf.
  EXPECT_EQ(ServerConfigFileName("server.cfg"), "server.cfg.scf");
  EXPECT_EQ(ServerConfigFileName("SERVER.SCF"), "SERVER.scf");
  EXPECT_EQ(ServerConfigFileName("a.scf"), "a.scf");
  EXPECT_EQ(ServerConfigFileName("a/b"), "a/b.scf");
}

TEST_F(DataServerTest, ListenersLogTheirStartAndStopOnceAndWarnAboutDefaultPasswords) {
  TDataServer& server = Start();
  EXPECT_TRUE(log_.Has("The server's encryption password is the built-in default; set another one for this server"));
  // Starting a running server again changes nothing and logs nothing, which is why the count below
  // is still 1.
  server.StartServer();
  EXPECT_EQ(log_.Count("Starting server on address 127.0.0.1 and port 0"), 1);
  EXPECT_EQ(log_.Count("Starting admin server on address 127.0.0.1 and port 0"), 1);
  EXPECT_GE(server.UpTimeSeconds(), 0);
  server.StopServer();
  server.StopServer();
  EXPECT_EQ(log_.Count("Stopping server on address 127.0.0.1 and port 0"), 1);
  // -1 stands for a server that is not running, so that 0 can mean one that has just started.
  EXPECT_EQ(server.UpTimeSeconds(), -1);
  EXPECT_EQ(server.ConnectedSessionCount(), 0);
  for (const std::string& text : log_.Texts()) EXPECT_EQ(text.find("quarnbeltox"), std::string::npos);
}

TEST_F(DataServerTest, NoWarningWithOwnPasswords) {
  engine_.SetServerEncryptionPassword(TSecretText("Ayrı bir parola"));
  engine_.SetServerConfigPassword(TSecretText("başka bir parola"));
  Start();
  // Part of the text is enough for a match, so a count of 0 rules out the warning for either
  // password.
  EXPECT_EQ(log_.Count("The server's"), 0);
  // Both passwords contain "parola", so one search through the log covers them both.
  for (const std::string& text : log_.Texts()) EXPECT_EQ(text.find("parola"), std::string::npos);
}

TEST_F(DataServerTest, BusyAddressIsLoggedAndRaised) {
  TDataServer& first = Start();
  // Takes the port the first server was really given, not the configured 0, so the two are certain
  // to collide. The separate configuration file keeps the port the only thing they share.
  settings_.MainPort = first.MainPort();
  settings_.ConfigFileName = folder_.File("second");
  TDataServer second(engine_, settings_);
  // The failure is logged and also raised to the caller. The second server counts as not started,
  // so its up time stays -1.
  EXPECT_THROW(second.StartServer(), std::exception);
  EXPECT_EQ(log_.Count("Internal error starting server ["), 1);
  EXPECT_EQ(second.UpTimeSeconds(), -1);
}

TEST_F(DataServerTest, LogRecordCarriesTheConnectionsContext) {
  Start();
  TRemoteConnection client(engine_, Client());
  client.Connect();
  // The server's threads may still be adding records, so the lock is held for as long as the
  // iterator and the reference into the records are used.
  std::lock_guard guard(log_.lock);
  const auto accepted = std::find_if(log_.records.begin(), log_.records.end(),
                                     [](const auto& r) { return LogRecordText(r) == "Connection accepted"; });
  ASSERT_NE(accepted, log_.records.end());
  const TServerLogRecord& record = *accepted;
  EXPECT_EQ(record[log_record::kKind], kLogInformation);
  EXPECT_EQ(record[log_record::kCategory], kLogCategoryConnect);
  EXPECT_EQ(LoadLE64(record.data() + log_record::kServerVersion), 42400u);
  EXPECT_EQ(LoadLE64(record.data() + log_record::kClientVersion), 42400u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + log_record::kAddress + 1),
                        record[log_record::kAddress]),
            "127.0.0.1");
  EXPECT_EQ(LoadLE32(record.data() + log_record::kSessionId), client.SessionId());
  // The client cannot know which server thread took its connection, so only a value other than
  // zero can be expected.
  EXPECT_NE(LoadLE32(record.data() + log_record::kThreadId), 0u);
}

TEST_F(DataServerTest, SessionHandlesAreRandomAndNeverRepeated) {
  TDataServer& server = Start();
  std::set<uint32_t> seen;
  for (int i = 0; i < 20; ++i) {
    // The client is destroyed at the end of each pass, which closes its connection. The set still
    // keeps the handle, so one used again after its session has gone would be noticed.
    TRemoteConnection client(engine_, Client());
    client.Connect();
    EXPECT_NE(client.SessionId(), 0u);
    EXPECT_TRUE(seen.insert(client.SessionId()).second);
    EXPECT_EQ(client.ServerVersion(), 42400);
  }
  // A session without a user goes with its connection.
  for (int i = 0; i < 100 && server.SessionCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The server notices a closed connection on its own thread, some time after the client has gone.
  // The loop above gives it up to 100 x 20 ms, or 2 seconds.
  EXPECT_EQ(server.SessionCount(), 0);
}

TEST_F(DataServerTest, ConnectRefusalsCloseTheConnectionAfterTheReply) {
  TDataServer& server = Start(/*encrypted_only=*/true);
  TRemoteConnection plain(engine_, Client(false));
  EXPECT_EQ(ErrorOf([&] { plain.Connect(); }), TAVRIX_REMOTEENCRYPTREQ);
  EXPECT_FALSE(plain.Connected());
  EXPECT_TRUE(log_.Has("Connection rejected, encrypted connection required"));

  TServerSettings config;
  server.Configuration().GetConfig(config);
  config.MaxConnections = 1;
  // The running server applies the changed settings to the next connection, without a restart. The
  // first client takes the only place, so the second is refused.
  server.Configuration().ModifyConfig(config);
  TRemoteConnection first(engine_, Client(true));
  first.Connect();
  TRemoteConnection second(engine_, Client(true));
  EXPECT_EQ(ErrorOf([&] { second.Connect(); }), TAVRIX_REMOTEMAXCONNECT);
  EXPECT_TRUE(log_.Has("Connection rejected, max connections reached"));
  first.Disconnect();

  config.MaxConnections = 10;
  config.BlockedAddresses = {"127.0.0.*"};
  server.Configuration().ModifyConfig(config);
  // Disconnect returns before the server has necessarily counted the connection out, so the test
  // waits for that before it tries the blocked address.
  for (int i = 0; i < 100 && server.ConnectedSessionCount() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TRemoteConnection blocked(engine_, Client(true));
  EXPECT_EQ(ErrorOf([&] { blocked.Connect(); }), TAVRIX_REMOTEADDRESSBLOCK);
  EXPECT_TRUE(log_.Has("Connection rejected, address is blocked"));
}

TEST_F(DataServerTest, RequestsBeforeConnectAndUnknownRequestsAreRejected) {
  Start();
  // A plain socket is used because TRemoteConnection would send its connect request first, and
  // here the login must be the very first request on the connection.
  TTcpSocket raw;
  ASSERT_TRUE(raw.Connect("127.0.0.1", server_->MainPort(), 5000));
  TRemoteMessage message;
  message.Begin();
  message.Encode(engine_, REQUEST_LOGIN, 0, 0, nullptr);
  ASSERT_TRUE(raw.SendAll(message.Bytes().data(), static_cast<int32_t>(message.Bytes().size()), 5000));
  ASSERT_EQ(message.Receive(engine_, raw, 5000, 5000, kDefaultMaxMessageSize, nullptr), TReceiveResult::Received);
  message.Decode(engine_, nullptr, kDefaultMaxMessageSize);
  EXPECT_EQ(message.Code(), TAVRIX_REMOTEINVREQUEST);
  // Eight empty texts; no line and column for a client that has not told its version.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(message.ReadText(), "");
  // Being at the end after the eight texts proves that line and column were left out, not sent as
  // zeros.
  EXPECT_TRUE(message.AtEnd());

  TRemoteConnection client(engine_, Client());
  client.Connect();
  // Held from BeginRequest until the reply has been read, so that another thread using this
  // connection cannot put its own request in between.
  auto guard = client.Lock();
  client.BeginRequest();
  const uint16_t status = client.SendAndReceive(4321, TResend::Safe);
  EXPECT_EQ(status, TAVRIX_REMOTEINVREQUEST);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(client.Reply().ReadText(), "");
  // This client told its version when it connected, so the same rejection now carries the line and
  // the column, both 0.
  EXPECT_EQ(client.Reply().ReadInt32(), 0);
  EXPECT_EQ(client.Reply().ReadInt32(), 0);
  EXPECT_EQ(ErrorOf([&] { client.CheckReplyError(status); }), TAVRIX_REMOTEINVREQUEST);
}

TEST_F(DataServerTest, EngineErrorsAreAnsweredAndOnlyUnusualOnesLogged) {
  Start();
  TRemoteConnection client(engine_, Client(true, 6));
  client.Connect();
  // Has the server raise the given code and returns the code the client ends up with, or 0 if the
  // reply held no error.
  const auto raise = [&](int16_t code) {
    auto guard = client.Lock();
    client.BeginRequest().WriteInt16(code);
    const uint16_t status = client.SendAndReceive(kRaiseRequest, TResend::Never);
    try {
      client.CheckReplyError(status);
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.Context().ErrorTableName, "cari");
      EXPECT_EQ(e.Context().ErrorMessage, "raised on request");
      EXPECT_EQ(e.Context().ErrorRemoteName, "127.0.0.1");
      return e.ErrorCode();
    }
    // The lambda's return type is deduced, so both returns must have the same type; a plain 0
    // would be an int and would not compile.
    return uint16_t{0};
  };
  EXPECT_EQ(raise(9729), 9729);
  // 9729 reaches the client but leaves no record, while 10258 is both answered and logged. The
  // count of 1 further down therefore belongs to the second error alone.
  EXPECT_EQ(log_.Count("Engine error ["), 0);
  EXPECT_EQ(raise(10258), 10258);
  EXPECT_EQ(log_.Count("Engine error ["), 1);
  EXPECT_TRUE(client.Connected());
}

TEST_F(DataServerTest, CallbackExchangeServesNestedRequestsBeforeTheAnswer) {
  Start();
  TRemoteConnection client(engine_, Client(true, 6));
  client.Connect();
  // -1 tells a call-back that never ran, or whose nested request failed, from one that received an
  // empty text.
  int nested_size = -1;
  // The function is called from within the outer SendAndReceive, when the server asks its
  // question. The lock is already held at that point, so the function uses the client without
  // taking it again.
  client.SetPasswordRequest([&] {
    // A request of its own while the server waits for the answer.
    client.BeginRequest();
    // The ping is sent without reading a reply, so the server has to deal with two nested requests
    // before it gets its answer.
    client.SendOnly(REQUEST_PING);
    client.BeginRequest().WriteInt32(3000);
    if (client.SendAndReceive(kEchoRequest, TResend::Safe) == 0) nested_size = client.Reply().ReadText(4000).size();
    return true;
  });
  auto guard = client.Lock();
  client.BeginRequest();
  ASSERT_EQ(client.SendAndReceive(kCallbackRequest, TResend::Never), 0);
  // The 1 is the true returned by the function, which has travelled to the server as the answer
  // and come back in the outer reply.
  EXPECT_EQ(client.Reply().ReadByte(), 1);
  EXPECT_EQ(nested_size, 3000);
}

TEST_F(DataServerTest, AfterACallbackExchangeTheRequestIsStillTheOneBeingServed) {
  Start();
  TRemoteConnection client(engine_, Client(true, 6));
  client.Connect();
  client.SetPasswordRequest([&] {
    client.BeginRequest();
    client.SendOnly(REQUEST_PING);
    client.BeginRequest().WriteInt32(10);
    client.SendAndReceive(kEchoRequest, TResend::Safe);
    return true;
  });
  auto guard = client.Lock();
  // With a code in the request, the server raises that error once it has its answer; the test
  // above sends none and gets status 0. The nested requests have been served by then, so a request
  // code they had overwritten would show up in the log record.
  client.BeginRequest().WriteInt16(10258);
  ASSERT_EQ(client.SendAndReceive(kCallbackRequest, TResend::Never), 10258);
  // The error's log record names the request that raised it, not the answer or a nested one.
  std::lock_guard log_guard(log_.lock);
  // rfind with position 0 can match only at the start, so this finds the first record whose text
  // begins with "Engine error [".
  const auto logged = std::find_if(log_.records.begin(), log_.records.end(),
                                   [](const auto& r) { return LogRecordText(r).rfind("Engine error [", 0) == 0; });
  ASSERT_NE(logged, log_.records.end());
  EXPECT_EQ(LoadLE16(logged->data() + log_record::kRequestCode), kCallbackRequest);
}

TEST_F(DataServerTest, StoppingWhileAConnectionWaitsForACallbackAnswerEndsItAndTheServerStartsAgain) {
  TDataServer& server = Start();
  TRemoteConnection client(engine_, Client(true, 6));
  client.Connect();
  // StopServer is called while the connection thread waits for the answer this very function
  // should give. It has to end that wait itself, or both sides would wait for each other for good.
  client.SetPasswordRequest([&] {
    // The connection thread is inside the request, waiting for this answer.
    server.StopServer();
    return true;
  });
  {
    auto guard = client.Lock();
    client.BeginRequest();
    // The answer finds no connection any more, so the outer request ends with a lost connection
    // and is not sent again.
    EXPECT_EQ(ErrorOf([&] { client.SendAndReceive(kCallbackRequest, TResend::Never); }), TAVRIX_REMOTECOMMLOST);
  }
  EXPECT_EQ(server.SessionCount(), 0);
  EXPECT_EQ(server.ConnectedSessionCount(), 0);
  server.StartServer();
  // The client settings are made after the restart, because the system may have chosen another
  // port this time.
  TRemoteSettings again = Client();
  TRemoteConnection next(engine_, again);
  next.Connect();
  auto guard = next.Lock();
  next.BeginRequest().WriteInt32(10);
  EXPECT_EQ(next.SendAndReceive(kEchoRequest, TResend::Never), 0);
}

TEST_F(DataServerTest, PingsStopWhileTheStoppingThreadHoldsTheRequestLock) {
  // Server and client in a child (forked before any thread runs), so that a deadlock ends
  // the child instead of the test.
  const int result = testing::RunInChild([&] {
    // If StopPing hangs, the alarm signal ends the child after 20 seconds, and the result is then
    // not 0.
    alarm(20);
    Start();
    TRemoteSettings settings = Client();
    settings.Ping = true;
    settings.PingInterval = 1;
    TRemoteConnection client(engine_, settings);
    client.Connect();
    client.StartPing();
    auto guard = client.Lock();
    // The ping thread's first ping now waits for the lock this thread holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The ping thread wants the lock that this thread keeps until the end of the block. If
    // StopPing simply waited for that thread to finish, neither could go on.
    client.StopPing();
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(DataServerTest, ALostReplyIsReportedNotResentUnlessTheRequestChangesNothing) {
  TDataServer& server = Start();
  TRemoteConnection client(engine_, Client());
  client.Connect();
  // The server goes away under the client: the next exchange loses its connection.
  server.StopServer();
  auto guard = client.Lock();
  client.BeginRequest().WriteInt32(10);
  // The client cannot tell whether the server ran the request before the connection broke. With
  // Never it reports the loss instead of risking that the request runs twice.
  EXPECT_EQ(ErrorOf([&] { client.SendAndReceive(kEchoRequest, TResend::Never); }), TAVRIX_REMOTECOMMLOST);
  EXPECT_FALSE(client.Connected());
  // A request that changes nothing is tried once more, over a new connection; here the server
  // is gone, so that one cannot be made.
  client.BeginRequest().WriteInt32(10);
  // The different code shows that a second attempt was made: the error now comes from the failed
  // new connection, not from the lost one.
  EXPECT_EQ(ErrorOf([&] { client.SendAndReceive(kEchoRequest, TResend::Safe); }), TAVRIX_REMOTECONNECT);
}

// Waits (bounded) until the server counts `connected` connected sessions.
bool WaitForConnected(TDataServer& server, int32_t connected) {
  // Gives up after 250 x 20 ms, or 5 seconds. The number must match exactly; having fewer
  // connections than asked for does not count.
  for (int i = 0; i < 250; ++i) {
    if (server.ConnectedSessionCount() == connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(DataServerTest, ALoggedInSessionOutlivesItsConnectionAndTheSameClientThreadReconnects) {
  TDataServer& server = Start();
  TRemoteConnection client(engine_, Client(true, 6));
  client.Connect();
  // The login is what keeps the session: one without a user ends together with its connection.
  client.Login("Admin", TSecretText(kDefaultAdminPassword));
  const uint32_t session_id = client.SessionId();

  client.Disconnect();
  // The server must have let go of the old connection first; otherwise the attempts below would
  // meet a session that is still connected.
  ASSERT_TRUE(WaitForConnected(server, 0));
  EXPECT_EQ(server.SessionCount(), 1);

  // Another client thread of the same process cannot take the session over.
  {
    TTcpSocket raw;
    ASSERT_TRUE(raw.Connect("127.0.0.1", server.MainPort(), 5000));
    TRemoteMessage message;
    message.Begin();
    message.WriteInt64(kEngineVersion);
    message.WriteInt32(static_cast<int32_t>(session_id));
    message.WriteByte(1);
    message.WriteText(ComputerNameStr() + std::to_string(CurrentProcessId()));
    // The session handle, computer name and process number are all correct and only the thread
    // number is off by one, so the refusal can only come from that.
    message.WriteInt32(static_cast<int32_t>(CurrentThreadId()) + 1);
    message.Encode(engine_, REQUEST_RECONNECT, 0, 0, nullptr);
    ASSERT_TRUE(raw.SendAll(message.Bytes().data(), static_cast<int32_t>(message.Bytes().size()), 5000));
    ASSERT_EQ(message.Receive(engine_, raw, 5000, 5000, kDefaultMaxMessageSize, nullptr), TReceiveResult::Received);
    message.Decode(engine_, nullptr, kDefaultMaxMessageSize);
    EXPECT_EQ(message.Code(), TAVRIX_REMOTECONNECT);
    EXPECT_TRUE(log_.Has("Re-connection rejected, session not found"));
  }

  // The next request of the client re-connects to its session first.
  auto guard = client.Lock();
  client.BeginRequest().WriteInt32(100);
  // Never does not prevent this. The client re-connects before it sends the request, so the
  // request still goes out only once.
  ASSERT_EQ(client.SendAndReceive(kEchoRequest, TResend::Never), 0);
  EXPECT_EQ(client.Reply().ReadText().size(), 100u);
  // The same handle and a count of one session show that the old session was taken up again, not
  // replaced by a new one.
  EXPECT_EQ(client.SessionId(), session_id);
  EXPECT_TRUE(log_.Has("Re-connection accepted"));
  EXPECT_EQ(server.ConnectedSessionCount(), 1);
  EXPECT_EQ(server.SessionCount(), 1);
}

// A log handler that raises on "Connection closed".
struct TFailingLog {
  TLogBook* book;
  // Static, because the engine takes a plain function and passes the object back as owner. The
  // record goes into the book before the exception is raised, so it is not lost.
  static void Add(void* owner, const TServerLogRecord& record) {
    auto* log = static_cast<TFailingLog*>(owner);
    TLogBook::Add(log->book, record);
    if (LogRecordText(record) == "Connection closed") throw std::runtime_error("log full");
  }
};

TEST_F(DataServerTest, ASessionLetsGoOfItsConnectionEvenWhenTheLogRaises) {
  // Lives as long as the server, which logs until it is gone.
  static TFailingLog failing;
  failing.book = &log_;
  // Set before Start, so that the handler is in place for the whole life of the server.
  engine_.SetServerLogEventCallback(&failing, &TFailingLog::Add);
  TDataServer& server = Start();
  TRemoteConnection client(engine_, Client());
  // There is no Connect before this call: Login makes the connection itself when there is none.
  client.Login("Admin", TSecretText(kDefaultAdminPassword));
  client.Disconnect();
  // The ended connection no longer counts, and the client re-connects to its kept session
  // (the old connection thread is gone: the session must not point at it).
  ASSERT_TRUE(WaitForConnected(server, 0));
  auto guard = client.Lock();
  client.BeginRequest().WriteInt32(10);
  ASSERT_EQ(client.SendAndReceive(kEchoRequest, TResend::Never), 0);
  EXPECT_EQ(client.Reply().ReadText().size(), 10u);
  EXPECT_EQ(server.SessionCount(), 1);
  // One session with one connection: the exception in the log handler left neither a second
  // session nor a connection still counted.
  EXPECT_EQ(server.ConnectedSessionCount(), 1);
}

TEST_F(DataServerTest, SweepKeepsTheOldestDisconnectedSessionsUpToTheMaximum) {
  TDataServer& server = Start();
  TServerSettings config;
  server.Configuration().GetConfig(config);
  config.MaxDeadSessions = 2;
  server.Configuration().ModifyConfig(config);
  std::vector<TServerSession*> sessions;
  for (int i = 0; i < 4; ++i) {
    TRemoteConnection client(engine_, Client());
    client.Connect();
    TDataServer::TSessionInfo info;
    // Positions start at 1 and a new session goes to the end, so the one just made is at i + 1.
    // That works only because the earlier sessions stay in the list.
    ASSERT_TRUE(server.GetSessionInfo(i + 1, info));
    // Gives the session a user without a login, which is enough to keep it when the client is
    // destroyed at the end of this pass.
    server.SetSessionUser(info.Session, "Admin");
    sessions.push_back(info.Session);
  }
  ASSERT_TRUE(WaitForConnected(server, 0));
  EXPECT_EQ(server.SessionCount(), 4);
  // Four disconnected sessions meet a maximum of 2, so the sweep removes two. The checks below
  // show that the third and fourth go while the two oldest stay.
  server.SweepDeadSessions();
  EXPECT_EQ(server.SessionCount(), 2);
  TDataServer::TSessionInfo first, second;
  ASSERT_TRUE(server.GetSessionInfo(1, first));
  ASSERT_TRUE(server.GetSessionInfo(2, second));
  // Only the addresses are compared. The last two pointers in the vector belong to removed
  // sessions and must not be followed.
  EXPECT_EQ(first.Session, sessions[0]);
  EXPECT_EQ(second.Session, sessions[1]);
  EXPECT_FALSE(server.GetSessionInfo(3, first));
  EXPECT_EQ(log_.Count("Dead session removed"), 2);
}

}  // namespace
}  // namespace tavrix
