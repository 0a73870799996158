/*
 * Checks events and critical sections through what callers observe: the result of a wait, and who
 * may enter. An event stays signalled until it is cleared, so one signal serves any number of
 * waiters. A critical section counts its holder's entries, so every lock needs its own unlock.
 */
#include "engine/os/sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavrix {
namespace {

TEST(SyncTest, EventWaitOutcomes) {
  std::unique_ptr<TEvent> event = NewEvent();
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitTimedOut);  // created not signalled
  EXPECT_TRUE(SignalEvent(event.get()));
  EXPECT_EQ(WaitForEvent(event.get(), kInfiniteWait), kWaitSignalled);
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitSignalled);  // manual reset: stays signalled
  EXPECT_TRUE(ClearEvent(event.get()));
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitTimedOut);
  CloseHandleAndNil(event);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(WaitForEvent(event.get(), 0), kWaitFailed);
  EXPECT_FALSE(SignalEvent(nullptr));
}

TEST(SyncTest, SignalReleasesEveryWaiter) {
  TEvent event;
  std::vector<std::thread> waiters;
  std::vector<int> results(4, -1);
  for (int i = 0; i < 4; ++i) waiters.emplace_back([&, i] { results[i] = event.Wait(kInfiniteWait); });
  // Some threads may not be waiting yet, but they pass as well because the event stays signalled.
  // If it reset after one waiter, the joins below would hang.
  event.Signal();
  for (auto& waiter : waiters) waiter.join();
  for (int result : results) EXPECT_EQ(result, kWaitSignalled);
}

TEST(SyncTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
  std::unique_ptr<TCriticalSection> section = AllocCriticalSection();
  LockCriticalSection(*section);
  LockCriticalSection(*section);  // the holder may enter again
  bool other_got_in = true;
  // The attempt needs a second thread, since the holder's own try_lock would succeed.
  std::thread([&] { other_got_in = section->try_lock(); }).join();
  EXPECT_FALSE(other_got_in);
  UnlockCriticalSection(*section);
  UnlockCriticalSection(*section);

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<TCriticalSection> guard(*section);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  FreeCriticalSection(section);
  EXPECT_EQ(section, nullptr);
}

}  // namespace
}  // namespace tavrix
