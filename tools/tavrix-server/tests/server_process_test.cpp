// tavrix-server as a process of its own, with clients on 127.0.0.1: connect, ping, the
// request before connect, compression and encipherment by reply size, and a table of faults
// that each leave the server serving others. It stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/core/data_engine.h"
#include "engine/core/md5.h"
#include "engine/core/remote_connection.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/os/system_info.h"
#include "engine/os/tcp_socket.h"
#include "engine/server/tests/echo_thread_helpers.h"
#include "engine/server/configuration.h"
#include "tools/tavrix-server/tests/server_process_helpers.h"
#include "test_support/child_process.h"
#include "test_support/process_status.h"
#include "test_support/run_program.h"
#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;

#ifdef TAVRIX_SLOW_BUILD
// Each idle connection costs the test and the server one descriptor, so a larger count must stay
// below the limit of 4096 that the fault test sets.
constexpr int kIdleConnections = 200;
#else
constexpr int kIdleConnections = 1000;
#endif
using testing::kReceiveWait;
using testing::TServerProcess;

// Each test gets a new fixture, so a new folder and configuration. The helpers either build
// messages by hand over a raw socket, which lets a test damage single bytes, or go through the
// client class to see whether the server still answers.
class ServerProcessTest : public ::testing::Test {
 protected:
  // The cipher is made by the engine, so engine_ must stay declared before cipher_: members are
  // built in the order of their declaration, whatever this list says.
  ServerProcessTest() : cipher_(engine_.CryptoInit(MD5Of("quarnbeltox"))) {}

  TRemoteSettings Client(int port) {
    TRemoteSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = port;
    settings.Timeout = 10;
    return settings;
  }
  // A fresh client connects, and the server answers its request.
  void ExpectServing(int port, const std::string& after) {
    // An error reply is the proof here: the server must accept the connection, give a session id
    // other than 0 and answer request code 4321 with TAVRIX_REMOTEINVREQUEST. That needs no
    // database and leaves nothing behind for the next check.
    TRemoteConnection client(engine_, Client(port));
    EXPECT_NO_THROW(client.Connect()) << "after " << after;
    EXPECT_NE(client.SessionId(), 0u) << "after " << after;
    auto guard = client.Lock();
    client.BeginRequest();
    EXPECT_EQ(client.SendAndReceive(4321, TResend::Safe), TAVRIX_REMOTEINVREQUEST) << "after " << after;
  }
  // The connect request a client sends, plain.
  std::vector<uint8_t> ConnectMessage(bool encrypted, uint8_t level) {
    // The order of the writes is the message's layout. The `encrypted` byte only asks for
    // encipherment of what follows; the request itself is encoded without a key.
    TRemoteMessage message;
    message.Begin();
    message.WriteInt64(kEngineVersion);
    message.WriteByte(encrypted ? 1 : 0);
    message.WriteText("TESTHOST1234");
    message.WriteInt32(77);
    message.Encode(engine_, REQUEST_CONNECTPARAMS, level, 0, nullptr);
    return message.Bytes();
  }
  static bool Send(TTcpSocket& socket, const std::vector<uint8_t>& bytes) {
    return socket.SendAll(bytes.data(), static_cast<int32_t>(bytes.size()), 5000);
  }
  // Reads one message but does not decode it, so the caller can look at the bytes as they
  // travelled before calling Decode.
  TReceiveResult Receive(TTcpSocket& socket, TRemoteMessage& reply) {
    return reply.Receive(engine_, socket, 10000, 10000, kDefaultMaxMessageSize, nullptr);
  }
  // True when the server closes the connection within `limit`.
  static bool ClosedWithin(TTcpSocket& socket, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    uint8_t sink[4096];
    // Data that still arrives is read and dropped, so a late reply does not count as a close. A
    // result of 0 or less from ReceiveSome ends the wait, which takes in a reset as well as an
    // orderly close. The wait runs in steps of 100 ms, so it can pass `limit` by about one step.
    while (std::chrono::steady_clock::now() < end) {
      if (!socket.WaitForData(100)) continue;
      if (socket.ReceiveSome(sink, sizeof sink) <= 0) return true;
    }
    return false;
  }
  TTcpSocket Open(int port) {
    TTcpSocket socket;
    // EXPECT and not ASSERT, because ASSERT can only leave a function that returns void. After a
    // failed connect the caller still gets the socket.
    EXPECT_TRUE(socket.Connect("127.0.0.1", port, 5000));
    return socket;
  }

  // The folder comes first and so is destroyed last, after the engine and the cipher.
  testing::TempFolder folder_;
  TDataEngine engine_;
  std::unique_ptr<TCryptoContext> cipher_;
};

TEST_F(ServerProcessTest, ClientConnectsPingsAndGetsRepliesCompressedAndEncipheredBySize) {
  TServerProcess server("tavrix_echo_server", folder_);
  ASSERT_GT(server.Port(), 0);

  // A request before connect: the reject reply, eight empty texts, plain.
  {
    TTcpSocket raw = Open(server.Port());
    TRemoteMessage request;
    request.Begin();
    request.Encode(engine_, testing::kEchoRequest, 0, 0, nullptr);
    ASSERT_TRUE(Send(raw, request.Bytes()));
    TRemoteMessage reply;
    ASSERT_EQ(Receive(raw, reply), TReceiveResult::Received);
    reply.Decode(engine_, nullptr, kDefaultMaxMessageSize);
    EXPECT_EQ(reply.Code(), TAVRIX_REMOTEINVREQUEST);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(reply.ReadText(), "");
    EXPECT_TRUE(reply.AtEnd());
  }

  // By hand: an enciphering client at level 6.
  TTcpSocket raw = Open(server.Port());
  // A ping first: no reply, and the connect after it still travels plain.
  {
    TRemoteMessage ping;
    ping.Begin();
    ping.Encode(engine_, REQUEST_PING, 0, 0, nullptr);
    ASSERT_TRUE(Send(raw, ping.Bytes()));
    EXPECT_FALSE(raw.WaitForData(200));
  }
  ASSERT_TRUE(Send(raw, ConnectMessage(true, 6)));
  TRemoteMessage reply;
  ASSERT_EQ(Receive(raw, reply), TReceiveResult::Received);
  // The first reply travels plain: its status and items read without the key.
  EXPECT_EQ(LoadLE16(reply.Bytes().data() + 21), 0);
  // From here decoding needs no key, but only for this reply: the later ones on this connection
  // are decoded with a copy of cipher_.
  reply.Decode(engine_, nullptr, kDefaultMaxMessageSize);
  EXPECT_NE(static_cast<uint32_t>(reply.ReadInt32()), 0u);
  EXPECT_EQ(reply.ReadInt64(), 42400);
  EXPECT_EQ(reply.ReadInt32(), 1);

  // Sends one enciphered request for `size` characters and leaves the reply undecoded in `answer`.
  // Each message is enciphered or deciphered with a new copy of cipher_, so no cipher state
  // carries over from one message to the next. ASSERT leaves only this lambda, not the test.
  const auto exchange = [&](uint16_t code, int32_t size, TRemoteMessage& answer) {
    TRemoteMessage request;
    request.Begin();
    request.WriteInt32(size);
    auto sender = std::make_unique<TCryptoContext>(*cipher_);
    request.Encode(engine_, code, 6, 42400, sender.get());
    ASSERT_TRUE(Send(raw, request.Bytes()));
    ASSERT_EQ(Receive(raw, answer), TReceiveResult::Received);
  };
  struct Case {
    int32_t size;
    uint8_t compression_byte;
  } cases[] = {{8, 60}, {500, 61}, {5000, 6}};
  // The client asked for level 6, yet the compression byte depends on the reply's size: 8
  // characters give 60, 500 give 61, and only 5000 give the level itself.
  for (const Case& c : cases) {
    TRemoteMessage answer;
    exchange(testing::kEchoRequest, c.size, answer);
    // Copied before Decode, which changes the message's own bytes; without the copy the comparison
    // below would set the plain bytes against themselves.
    const std::vector<uint8_t> wire = answer.Bytes();
    EXPECT_EQ(wire.size() % 8, 0u);
    auto receiver = std::make_unique<TCryptoContext>(*cipher_);
    answer.Decode(engine_, receiver.get(), kDefaultMaxMessageSize);
    // Enciphered from byte 20: the wire's compression byte and status are not the plain ones
    // (the payload length is left out: decoding rewrites it for an inflated payload).
    EXPECT_NE(std::memcmp(wire.data() + 20, answer.Bytes().data() + 20, 3), 0) << c.size;
    EXPECT_EQ(answer.Code(), 0);
    EXPECT_EQ(answer.CompressionByteOf(), c.compression_byte) << c.size;
    const std::string data = answer.ReadText(c.size);
    ASSERT_EQ(data.size(), static_cast<size_t>(c.size));
    // The echoed text repeats after seven letters, so eight characters show both the start and the
    // first repeat.
    EXPECT_EQ(data.substr(0, 8), "abcdefga");
  }

  // A ping gets no reply; the connection goes on serving.
  {
    TRemoteMessage ping;
    ping.Begin();
    auto sender = std::make_unique<TCryptoContext>(*cipher_);
    ping.Encode(engine_, REQUEST_PING, 6, 42400, sender.get());
    ASSERT_TRUE(Send(raw, ping.Bytes()));
    // The short request after this wait also catches a late reply to the ping: it would be read as
    // the answer, and the text would not be "abc".
    EXPECT_FALSE(raw.WaitForData(300));
    TRemoteMessage answer;
    exchange(testing::kEchoRequest, 3, answer);
    auto receiver = std::make_unique<TCryptoContext>(*cipher_);
    answer.Decode(engine_, receiver.get(), kDefaultMaxMessageSize);
    EXPECT_EQ(answer.ReadText(), "abc");
  }

  // The client class against the same server, with its ping thread.
  TRemoteSettings settings = Client(server.Port());
  settings.Encryption = true;
  settings.Compression = 6;
  settings.Ping = true;
  settings.PingInterval = 1;
  TRemoteConnection client(engine_, settings);
  client.Connect();
  client.StartPing();
  // Gives the ping thread time to work before a request shares the connection with it. The request
  // then holds the lock from BeginRequest until the reply is read, and the block releases it
  // before StopPing.
  std::this_thread::sleep_for(1500ms);
  {
    auto guard = client.Lock();
    client.BeginRequest().WriteInt32(2000);
    ASSERT_EQ(client.SendAndReceive(testing::kEchoRequest, TResend::Safe), 0);
    EXPECT_EQ(client.Reply().ReadText(4000).size(), 2000u);
  }
  client.StopPing();
  EXPECT_EQ(server.Terminate(), 0);
}

// One server process lives through the whole table, so damage from one fault would also show in
// the checks after later ones. Each entry plays a bad client, and a good client must be served
// after it.
TEST_F(ServerProcessTest, FaultsLeaveTheServerServingOthers) {
  // Room for the idle connections on both ends.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
  // Must come before the server starts, because a child process inherits the limit. The value is
  // 4096 or the hard limit, whichever is lower.
  setrlimit(RLIMIT_NOFILE, &limit);

  TServerProcess server("tavrix-server", folder_);
  ASSERT_GT(server.Port(), 0);
  const int port = server.Port();
  // Plain and uncompressed, so the faults can patch fields at fixed places: the message length at
  // byte 16, the compression byte at 20, the status at 21, the payload length at 23 and the
  // payload from 27.
  const std::vector<uint8_t> connect = ConnectMessage(false, 0);
  // Taken before the first client connects, as the base for the memory checks in the table.
  const long resident_before = server.ResidentKiB();

  struct Fault {
    const char* name;
    std::function<void()> run;
  };
  // The lambdas hold references to the locals above and run only in the loop below. A failed
  // ASSERT inside one ends that fault alone; the loop still checks the server and goes on.
  const Fault faults[] = {
      {"a header split over two sends with a pause",
       [&] {
         TTcpSocket socket = Open(port);
         // Ten bytes end before the length field at 16, so the server cannot yet know how long the
         // message is.
         ASSERT_TRUE(Send(socket, {connect.begin(), connect.begin() + 10}));
         std::this_thread::sleep_for(300ms);
         ASSERT_TRUE(Send(socket, {connect.begin() + 10, connect.end()}));
         TRemoteMessage reply;
         ASSERT_EQ(Receive(socket, reply), TReceiveResult::Received);
         EXPECT_EQ(reply.Code(), 0);
       }},
      {"a length below the header",
       [&] {
         TTcpSocket socket = Open(port);
         std::vector<uint8_t> bad = connect;
         // 20 is less than the 27 bytes in front of the payload, so no whole header fits in that
         // length.
         StoreLE32(bad.data() + 16, 20);
         ASSERT_TRUE(Send(socket, bad));
         EXPECT_TRUE(ClosedWithin(socket, 5s));
       }},
      {"a length of 2^31-1",
       [&] {
         TTcpSocket socket = Open(port);
         std::vector<uint8_t> bad = connect;
         StoreLE32(bad.data() + 16, 0x7FFFFFFF);
         ASSERT_TRUE(Send(socket, bad));
         EXPECT_TRUE(ClosedWithin(socket, 5s));
         // Both sides are in KiB, so the growth allowed is 16 MiB, far below the announced 2 GiB.
         EXPECT_LT(server.ResidentKiB() - resident_before, 16 * 1024);
       }},
      {"a length of 60 MB with 1 KB sent",
       [&] {
         TTcpSocket socket = Open(port);
         std::vector<uint8_t> bad = connect;
         StoreLE32(bad.data() + 16, 60 * 1024 * 1024);
         bad.resize(1024, 0);
         ASSERT_TRUE(Send(socket, bad));
         // Lets the server read the announced length before its memory is measured. The
         // measurement must come before the wait for the close, while the message is still
         // pending: memory taken for all 60 MB and filled would show here.
         std::this_thread::sleep_for(300ms);
         EXPECT_LT(server.ResidentKiB() - resident_before, 16 * 1024);
         EXPECT_TRUE(ClosedWithin(socket, std::chrono::seconds(kReceiveWait + 8)));
       }},
      {"a payload length beyond the message",
       [&] {
         TTcpSocket socket = Open(port);
         std::vector<uint8_t> bad = connect;
         // The message length at byte 16 stays true, so only the inner length is wrong.
         StoreLE32(bad.data() + 23, 5000);
         ASSERT_TRUE(Send(socket, bad));
         EXPECT_TRUE(ClosedWithin(socket, 5s));
       }},
      {"bytes beyond the message's length",
       [&] {
         TTcpSocket socket = Open(port);
         std::vector<uint8_t> longer = connect;
         // The length field is unchanged, so the first message is whole and gets its reply. Read
         // as another header, the 40 extra bytes would give a length of 0x5A5A5A5A.
         longer.insert(longer.end(), 40, 0x5A);
         ASSERT_TRUE(Send(socket, longer));
         TRemoteMessage reply;
         ASSERT_EQ(Receive(socket, reply), TReceiveResult::Received);
         EXPECT_EQ(reply.Code(), 0);
         EXPECT_TRUE(ClosedWithin(socket, 5s));
       }},
      {"a payload that does not inflate",
       [&] {
         TTcpSocket socket = Open(port);
         std::vector<uint8_t> bad = connect;
         // Marks the payload as compressed and then overwrites it from byte 27, where the first
         // value is 0xA5 ^ 27 = 0xBE. Both length fields stay as they were, so the message arrives
         // whole.
         bad[20] = 6;
         for (size_t i = 27; i < bad.size(); ++i) bad[i] = static_cast<uint8_t>(0xA5 ^ i);
         ASSERT_TRUE(Send(socket, bad));
         EXPECT_TRUE(ClosedWithin(socket, 5s));
       }},
      {"a client that sends 20 bytes and stalls",
       [&] {
         TTcpSocket socket = Open(port);
         // Twenty bytes include the length field but not the rest of the header. The other client
         // must be served while this one is still open, hence the check before the wait for the
         // close.
         ASSERT_TRUE(Send(socket, {connect.begin(), connect.begin() + 20}));
         ExpectServing(port, "meanwhile");
         EXPECT_TRUE(ClosedWithin(socket, std::chrono::seconds(kReceiveWait + 8)));
       }},
      {"idle connections",
       [&] {
         // The vector keeps the sockets open while the check below runs, with far more connections
         // than the 4 threads the server is started with. They close when the lambda returns, and
         // the loop then checks once more.
         std::vector<TTcpSocket> idle;
         idle.reserve(kIdleConnections);
         for (int i = 0; i < kIdleConnections; ++i) {
           idle.emplace_back();
           ASSERT_TRUE(idle.back().Connect("127.0.0.1", port, 5000)) << i;
         }
         ExpectServing(port, "opening them");
       }},
      {"a client killed mid-request",
       [&] {
         const int result = testing::RunInChild([&] {
           TTcpSocket socket;
           if (!socket.Connect("127.0.0.1", port, 5000)) return 1;
           std::vector<uint8_t> part = connect;
           // Announces more than is sent, so the server is still waiting for the rest when the
           // client dies. SIGKILL runs no destructors; the system closes the socket.
           StoreLE32(part.data() + 16, 4096);
           socket.SendAll(part.data(), static_cast<int32_t>(part.size()), 5000);
           raise(SIGKILL);
           return 2;
         });
         // Tells the kill apart from the child's own results: 1 for a failed connect, 2 for
         // surviving the signal.
         EXPECT_EQ(result, -1);
       }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    fault.run();
    ExpectServing(port, fault.name);
  }
  EXPECT_EQ(server.Terminate(), 0);
}

TEST_F(ServerProcessTest, CommandLinePublishesDatabasesAndRefusesBadOptions) {
  const std::string program = std::string(TAVRIX_BIN_DIR) + "/tavrix-server";
  const testing::ProgramResult help = testing::RunProgram({program, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--config", "--database", "--port", "--admin-port", "--receive-wait"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  // An unknown option, a missing value, a port above 65535 and a database without "=". The first
  // entry spells out its type so that the bare braces after it can take the same one.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus"}, {"--port"}, {"--port", "70000"}, {"--database", "noequals"}}) {
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), bad.begin(), bad.end());
    testing::RunOptions options;
    options.errors = testing::ErrorOutput::Capture;
    const testing::ProgramResult result = testing::RunProgram(arguments, options);
    EXPECT_EQ(result.exitCode, 2) << bad[0];
    EXPECT_NE(result.errors.find("tavrix-server: "), std::string::npos) << bad[0];
  }

  {
    // The block ends the server before the configuration is read below. The database is given as
    // "firma" and looked up as "FIRMA".
    TServerProcess server("tavrix-server", folder_, {"--database", "firma=" + folder_.File("firma")});
    ASSERT_GT(server.Port(), 0);
    EXPECT_EQ(server.Terminate(), 0);
  }
  // The configuration file keeps the database, and the server waited for its threads.
  TConfiguration configuration(engine_, nullptr);
  // The server was given the path "srv" with --config; the file it leaves is srv.scf.
  configuration.SetFileName(folder_.File("srv.scf"));
  configuration.Load();
  ASSERT_FALSE(configuration.LoadFailed());
  std::string description, directory;
  ASSERT_TRUE(configuration.GetDatabase("FIRMA", description, directory));
  EXPECT_NE(directory.find("firma"), std::string::npos);
  TServerSettings settings;
  configuration.GetConfig(settings);
  // The value came to the server only through --receive-wait, so finding it here shows that
  // command-line settings are saved too.
  EXPECT_EQ(settings.ReceiveWait, kReceiveWait);
}

}  // namespace
}  // namespace tavrix
