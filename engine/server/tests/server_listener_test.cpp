// The listener with its thread per connection: a connection for which no thread can be had
// is closed, and the listener goes on serving the next ones.
#include "engine/server/server_listener.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/process_status.h"

namespace tavrix {
namespace {

// What became of a new connection within five seconds: served (the serve count rose past
// `before`), closed by the listener, or neither.
enum class TFate { Served, Closed, Neither };
TFate FateOf(TTcpSocket& socket, const std::atomic<int>& served, int before) {
  for (int i = 0; i < 100; ++i) {
    if (served > before) return TFate::Served;
    if (!socket.WaitForData(50)) continue;
    uint8_t byte = 0;
    if (socket.ReceiveSome(&byte, 1) <= 0) return TFate::Closed;
  }
  return TFate::Neither;
}

TEST(BindServerSocket, AConnectionWithoutAThreadIsClosedAndTheListenerGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need far more address space than this test leaves";
#else
  const int result = testing::RunInChild([] {
    std::atomic<int> served{0};
    TBindServerSocket listener([&](TTcpSocket& socket, const std::atomic<bool>& stop) {
      ++served;
      while (!stop) {
        if (!socket.WaitForData(50)) continue;
        uint8_t byte = 0;
        if (socket.ReceiveSome(&byte, 1) <= 0) return;
      }
    });
    listener.Activate("127.0.0.1", 0, 0);
    // No room left for another thread's stack: the next connection gets no thread.
    rlimit wide{};
    getrlimit(RLIMIT_AS, &wide);
    const rlimit tight{static_cast<rlim_t>(testing::ProcessStatusKiB("VmSize")) * 1024 + (1u << 20), wide.rlim_max};
    if (setrlimit(RLIMIT_AS, &tight) != 0) return 10;
    // Thread stacks the C library keeps from earlier threads may serve a few more first.
    std::vector<TTcpSocket> held(16);
    TFate fate = TFate::Served;
    for (size_t i = 0; i < held.size() && fate == TFate::Served; ++i) {
      const int before = served;
      if (!held[i].Connect("127.0.0.1", listener.Port(), 5000)) return 11;
      fate = FateOf(held[i], served, before);
    }
    setrlimit(RLIMIT_AS, &wide);
    if (fate != TFate::Closed) return 12;
    TTcpSocket next;
    const int before = served;
    if (!next.Connect("127.0.0.1", listener.Port(), 5000)) return 14;
    if (FateOf(next, served, before) != TFate::Served) return 15;
    listener.Deactivate();
    return 0;
  });
  EXPECT_EQ(result, 0);
#endif
}

// CPU seconds this process has used.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(BindServerSocket, OutOfDescriptorsTheListenerWaitsInsteadOfSpinningAndServesOnceThereAreSome) {
  const int result = testing::RunInChild([] {
    std::atomic<int> served{0};
    TBindServerSocket listener([&](TTcpSocket&, const std::atomic<bool>&) { ++served; });
    listener.Activate("127.0.0.1", 0, 0);
    // Room for the client's descriptor and none for the accepted one.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit wide{};
    getrlimit(RLIMIT_NOFILE, &wide);
    const rlimit tight{static_cast<rlim_t>(lowest_free) + 1, wide.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &tight) != 0) return 10;
    TTcpSocket client;
    if (!client.Connect("127.0.0.1", listener.Port(), 5000)) return 11;
    const double cpu_before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu_used = CpuSeconds() - cpu_before;
    setrlimit(RLIMIT_NOFILE, &wide);
    // A second of retrying accept without a pause burns most of a second.
    if (cpu_used > 0.5) return 12;
    for (int i = 0; i < 250 && served == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (served != 1) return 13;
    listener.Deactivate();
    return 0;
  });
  EXPECT_EQ(result, 0);
}

// The nice value the connection threads of a fresh listener run at, or -100 when none served.
int ServingNice() {
  std::atomic<int> nice{-100};
  TBindServerSocket listener([&](TTcpSocket&, const std::atomic<bool>&) {
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  });
  listener.Activate("127.0.0.1", 0, 1);
  // Two connections one after the other: the second one is served by the cached thread.
  for (int i = 0; i < 2; ++i) {
    nice = -100;
    TTcpSocket client;
    if (!client.Connect("127.0.0.1", listener.Port(), 5000)) return -100;
    for (int wait = 0; wait < 250 && nice == -100; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  listener.Deactivate();
  return nice;
}

TEST(BindServerSocket, ConnectionsAreServedOneStepBelowTheProcessPriority) {
  // In a child, so the test program's own priority stays as it was.
  const int result = testing::RunInChild([] {
    const int process = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (process >= 19) return 10;
    if (ServingNice() != process + 1) return 11;
    if (getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())) != process) return 12;
    // At the lowest priority already the thread stays there, and is still served.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(getpid()), 19) != 0) return 13;
    if (ServingNice() != 19) return 14;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tavrix
