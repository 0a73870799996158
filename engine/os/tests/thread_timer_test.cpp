#include "engine/os/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrix {
namespace {

using namespace std::chrono_literals;

// Counts handler calls; lets a test wait for a number of them without timing assumptions.
class TCallCounter {
 public:
  void Hit() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++calls_;
    }
    changed_.notify_all();
  }
  // Waits (up to a generous limit) until at least n calls happened.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return calls_ >= n; });
  }
  int Calls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
};

TEST(ThreadTimerTest, StartsIdleWithItsDefaults) {
  TThreadTimer timer;
  EXPECT_EQ(timer.GetInterval(), 1000);
  EXPECT_FALSE(timer.GetEnabled());
  EXPECT_FALSE(timer.IsRunning());
}

TEST(ThreadTimerTest, FiresRepeatedlyStopsAndRestarts) {
  TCallCounter counter;
  TThreadTimer timer;
  std::atomic<const TThreadTimer*> sender{nullptr};
  timer.SetInterval(5);
  timer.SetOnTimer([&](TThreadTimer& s) {
    sender = &s;
    counter.Hit();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(counter.WaitFor(3));
  EXPECT_EQ(sender, &timer);

  timer.SetEnabled(false);
  EXPECT_FALSE(timer.IsRunning());
  const int stopped_at = counter.Calls();
  std::this_thread::sleep_for(30ms);
  EXPECT_LE(counter.Calls(), stopped_at + 1);  // at most a call that was already under way

  timer.SetEnabled(true);
  EXPECT_TRUE(timer.IsRunning());
  ASSERT_TRUE(counter.WaitFor(counter.Calls() + 3));
}

TEST(ThreadTimerTest, IntervalZeroStopsAndANewIntervalRestarts) {
  TCallCounter counter;
  TThreadTimer timer;
  timer.SetOnTimer([&](TThreadTimer&) { counter.Hit(); });
  timer.SetInterval(5);
  timer.SetEnabled(true);
  ASSERT_TRUE(counter.WaitFor(1));
  timer.SetInterval(0);
  EXPECT_FALSE(timer.IsRunning());
  timer.SetInterval(-5);
  EXPECT_FALSE(timer.IsRunning());
  timer.SetInterval(5);
  EXPECT_TRUE(timer.IsRunning());
  ASSERT_TRUE(counter.WaitFor(counter.Calls() + 2));
}

TEST(ThreadTimerTest, NoThreadWithoutAHandler) {
  TCallCounter counter;
  TThreadTimer timer;
  timer.SetInterval(5);
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.IsRunning());
  timer.SetOnTimer([&](TThreadTimer&) { counter.Hit(); });
  EXPECT_TRUE(timer.IsRunning());
  ASSERT_TRUE(counter.WaitFor(1));
  timer.SetOnTimer(nullptr);
  EXPECT_FALSE(timer.IsRunning());
}

TEST(ThreadTimerTest, HandlerMayDisableItsOwnTimer) {
  TCallCounter counter;
  TThreadTimer timer;
  timer.SetInterval(5);
  timer.SetOnTimer([&](TThreadTimer& self) {
    self.SetEnabled(false);
    counter.Hit();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(counter.WaitFor(1));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(counter.Calls(), 1);
  EXPECT_FALSE(timer.IsRunning());
}

TEST(ThreadTimerTest, HandlerMayDestroyItsOwnTimer) {
  // Everything the handler touches lives as long as the handler does: its thread runs on
  // detached after the timer is gone, and the test ends only once the call is over.
  struct TOwner {
    TCallCounter counter;
    std::mutex mutex;
    std::unique_ptr<TThreadTimer> timer;
  };
  auto owner = std::make_shared<TOwner>();
  owner->timer = std::make_unique<TThreadTimer>();
  TThreadTimer* raw = owner->timer.get();
  raw->SetInterval(5);
  raw->SetOnTimer([owner](TThreadTimer&) {
    std::lock_guard<std::mutex> guard(owner->mutex);
    owner->timer.reset();  // must not touch the timer afterwards
    owner->counter.Hit();
  });
  {
    std::lock_guard<std::mutex> guard(owner->mutex);
    raw->SetEnabled(true);
  }
  ASSERT_TRUE(owner->counter.WaitFor(1));
  EXPECT_EQ(owner->counter.Calls(), 1);
  // The handler's copy lets go of the owner once the call has returned.
  std::weak_ptr<TOwner> watch = owner;
  owner.reset();
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!watch.expired() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_TRUE(watch.expired());
}

TEST(ThreadTimerTest, DestroyingWaitsForARunningHandler) {
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> release{false};
  {
    TThreadTimer timer;
    timer.SetInterval(5);
    timer.SetOnTimer([&](TThreadTimer&) {
      if (finished) return;
      inside = true;
      while (!release) std::this_thread::yield();
      finished = true;
    });
    timer.SetEnabled(true);
    while (!inside) std::this_thread::yield();
    std::thread releaser([&] {
      std::this_thread::sleep_for(20ms);
      release = true;
    });
    releaser.detach();
  }  // the destructor returns only after the handler did
  EXPECT_TRUE(finished);
}

TEST(ThreadTimerTest, StopDuringAHandlerTakesEffectWhenItReturns) {
  TCallCounter counter;
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  TThreadTimer timer;
  timer.SetInterval(5);
  timer.SetOnTimer([&](TThreadTimer&) {
    inside = true;
    while (!release) std::this_thread::yield();
    counter.Hit();
  });
  timer.SetEnabled(true);
  while (!inside) std::this_thread::yield();
  timer.SetEnabled(false);  // does not wait for the handler
  release = true;
  ASSERT_TRUE(counter.WaitFor(1));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(counter.Calls(), 1);
}

}  // namespace
}  // namespace tavrix
