// The client's call-backs against a server of the frame in a thread of the test: the time-out
// call-back that waits again or gives up (and how often it may wait), the send and receive
// progress of a message of several pieces, and the trace of one connection.
#include "engine/core/remote_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

constexpr uint16_t kTestRequest = 60001;
constexpr int32_t kWaitMs = 10000;

// Serves one connection on 127.0.0.1: answers connect, and every other request (pings aside)
// with one item of `ReplySize` bytes. While `Hold` is set a reply is held back (at most ten
// seconds). Serves at most 20 messages.
class TFrameServer {
 public:
  explicit TFrameServer(TDataEngine& engine) : engine_(engine) {
    listener_.Listen("127.0.0.1", 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TFrameServer() {
    stop_ = true;
    listener_.Shutdown();
    thread_.join();
  }
  int Port() const { return listener_.LocalPort(); }

  std::atomic<bool> Hold{false};
  std::atomic<int32_t> ReplySize{8};

 private:
  void Serve() {
    const int fd = listener_.Accept(kWaitMs);
    if (fd < 0) return;
    TTcpSocket socket(fd);
    TRemoteMessage request;
    TRemoteMessage reply;
    for (int i = 0; i < 20 && !stop_; ++i) {
      if (request.Receive(engine_, socket, kWaitMs, kWaitMs, kDefaultMaxMessageSize, &stop_) !=
          TReceiveResult::Received)
        return;
      request.Decode(engine_, nullptr, kDefaultMaxMessageSize);
      if (request.Code() == REQUEST_PING) continue;
      reply.Begin();
      if (request.Code() == REQUEST_CONNECTPARAMS) {
        reply.WriteInt32(7);
        reply.WriteInt64(kEngineVersion);
      } else {
        for (int wait = 0; wait < 500 && Hold && !stop_; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply.WriteText(std::string(static_cast<size_t>(ReplySize.load()), 'r'));
      }
      reply.Encode(engine_, 0, 0, kEngineVersion, nullptr);
      if (!socket.SendAll(reply.Bytes().data(), static_cast<int32_t>(reply.Bytes().size()), kWaitMs)) return;
    }
  }

  TDataEngine& engine_;
  TTcpSocket listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RemoteConnectionTest : public ::testing::Test {
 protected:
  TRemoteSettings Settings() {
    TRemoteSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = server_.Port();
    settings.Timeout = 1;
    return settings;
  }
  // One exchange of request kTestRequest with a payload of `size` bytes: the status, or the
  // engine error raised (-1 for ERemoteAbort).
  int Exchange(TRemoteConnection& client, int32_t size = 4) {
    try {
      auto guard = client.Lock();
      client.BeginRequest().WriteText(std::string(static_cast<size_t>(size), 'q'));
      return client.SendAndReceive(kTestRequest, TResend::Never);
    } catch (const ETavrixEngineError& e) {
      return e.ErrorCode();
    } catch (const ERemoteAbort&) {
      return -1;
    }
  }

  TDataEngine engine_;
  TFrameServer server_{engine_};
};

// The time-out call-back answers keep waiting `keep` times, then stop (or, with `release`,
// lets the server answer at its last keep waiting).
struct TTimeoutCase {
  const char* name;
  bool with_callback;
  int keep;
  bool release;
  int32_t max_waits;
  int expected;  // status, engine error, or -1 for a silent abort
  int expected_asks;
  bool still_connected;
};

TEST_F(RemoteConnectionTest, TheTimeoutCallbackWaitsAgainOrGivesUpAndIsAskedABoundedNumberOfTimes) {
  const TTimeoutCase cases[] = {
      {"waits again until the reply comes", true, 2, true, 10, 0, 2, true},
      {"stop abandons silently", true, 0, false, 10, -1, 1, false},
      {"keep waiting past the limit is a lost reply", true, 5, false, 1, TAVRIX_REMOTECOMMLOST, 1, false},
      {"without a call-back the reply is lost", false, 0, false, 10, TAVRIX_REMOTECOMMLOST, 0, false},
  };
  for (const TTimeoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameServer server(engine_);
    TRemoteSettings settings = Settings();
    settings.Port = server.Port();
    settings.MaxTimeoutWaits = c.max_waits;
    TRemoteConnection client(engine_, settings);
    client.Connect();
    int asks = 0;
    if (c.with_callback)
      client.SetTimeoutAsk([&](bool& keep_waiting) {
        ++asks;
        keep_waiting = asks <= c.keep;
        if (c.release && asks == c.keep) server.Hold = false;
      });
    server.Hold = true;
    EXPECT_EQ(Exchange(client), c.expected);
    EXPECT_EQ(asks, c.expected_asks);
    EXPECT_EQ(client.Connected(), c.still_connected);
    if (c.expected == 0) {
      EXPECT_EQ(client.Reply().ReadText(100), "rrrrrrrr");
    }
  }
}

// Progress reports of one message: (0, 0) first, (total, 100) last, bytes and percent never
// going back, steps of at least `step` percent in between.
void ExpectProgress(const std::vector<std::pair<int32_t, uint16_t>>& reports, int32_t total, uint16_t step) {
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), std::make_pair(int32_t{0}, uint16_t{0}));
  EXPECT_EQ(reports.back(), std::make_pair(total, uint16_t{100}));
  for (size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_GT(reports[i].first, reports[i - 1].first);
    EXPECT_LT(reports[i].first, total);
    EXPECT_GE(reports[i].second - reports[i - 1].second, step);
  }
}

int32_t RoundUp8(int32_t value) { return (value + 7) / 8 * 8; }

TEST_F(RemoteConnectionTest, ProgressCoversEachMessageInPiecesAndTheTraceFollowsTheConnection) {
  TRemoteSettings settings = Settings();
  settings.Timeout = 10;
  settings.Trace = true;
  settings.ProgressStepPercent = 25;
  settings.User = "ayşe";
  TRemoteConnection client(engine_, settings);
  std::vector<TRemoteTrace> traces;
  client.SetTrace([&](const TRemoteTrace& trace) {
    traces.push_back(trace);
    throw std::runtime_error("a trace that fails changes nothing");
  });
  client.Connect();

  std::vector<std::pair<int32_t, uint16_t>> sent;
  std::vector<std::pair<int32_t, uint16_t>> received;
  client.SetSendProgress([&](int32_t bytes, uint16_t percent) { sent.emplace_back(bytes, percent); });
  client.SetReceiveProgress([&](int32_t bytes, uint16_t percent) { received.emplace_back(bytes, percent); });
  const int32_t size = 300000;  // five pieces of at most 64 KiB
  server_.ReplySize = size;
  ASSERT_EQ(Exchange(client, size), 0);
  const int32_t total = RoundUp8(kMessageHeaderSize + 4 + size);
  ExpectProgress(sent, total, 25);
  ExpectProgress(received, total, 25);
  client.Disconnect();

  ASSERT_EQ(traces.size(), 6u);
  const TRemoteTraceKind kinds[] = {TRemoteTraceKind::Connect,     TRemoteTraceKind::RequestSent,
                                    TRemoteTraceKind::ReplyReceived, TRemoteTraceKind::RequestSent,
                                    TRemoteTraceKind::ReplyReceived, TRemoteTraceKind::Disconnect};
  for (size_t i = 0; i < traces.size(); ++i) {
    EXPECT_EQ(traces[i].Kind, kinds[i]) << i;
    EXPECT_EQ(traces[i].Address, "127.0.0.1");
    EXPECT_EQ(traces[i].Port, settings.Port);
    EXPECT_EQ(traces[i].User, "ayşe");
    EXPECT_GT(traces[i].Time, 0);
  }
  EXPECT_EQ(traces[1].RequestCode, REQUEST_CONNECTPARAMS);
  EXPECT_EQ(traces[3].RequestCode, kTestRequest);
  EXPECT_EQ(traces[3].RequestName, TDataEngine::GetRequestTraceName(kTestRequest));
  EXPECT_EQ(traces[3].RequestSize, total);
  EXPECT_EQ(traces[3].ReplySize, 0);
  EXPECT_EQ(traces[4].ReplyStatus, 0);
  EXPECT_EQ(traces[4].ReplyText, TDataEngine::GetReplyTraceName(0));
  EXPECT_EQ(traces[4].ReplySize, total);
  EXPECT_EQ(traces[4].RequestSize, 0);
}

TEST_F(RemoteConnectionTest, NoTraceUnlessItIsSwitchedOn) {
  TRemoteConnection client(engine_, Settings());
  int traces = 0;
  client.SetTrace([&](const TRemoteTrace&) { ++traces; });
  client.Connect();
  EXPECT_EQ(Exchange(client), 0);
  client.Disconnect();
  EXPECT_EQ(traces, 0);
}

}  // namespace
}  // namespace tavrix
