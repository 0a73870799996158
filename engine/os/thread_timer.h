// A timer whose handler runs on a worker thread of its own, for periodic work without a
// message loop (keep-alive pings, session sweeps). The handler runs, then the next interval
// starts; it must lock whatever it shares with other threads. A restart does not wait for
// the previous thread, so for a moment an old handler call may still run beside the new
// thread. Destroying the timer waits until no handler call of it runs any more, so a
// handler must not wait for the thread that destroys its timer; a handler may destroy its
// own timer, provided it does not touch the timer afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/os/sync.h"

namespace tavrix {

class TThreadTimer;

// One run of a timer: waits the interval, calls the timer's DoTimer, waits again, until it
// is stopped. It is created suspended; Resume starts it.
class TTimerThread {
 public:
  TTimerThread(TThreadTimer& timer, int32_t interval);
  ~TTimerThread();  // the thread must have been joined or detached
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  void Resume();
  // Asks the thread to end: at once while it waits, after the handler while one runs.
  void Stop();
  // The thread body has ended (or never started and was stopped).
  bool Finished() const;
  bool IsCurrentThread() const;
  void Join();
  void Detach();

 private:
  struct TShared {
    TEvent stop;
    std::atomic<bool> finished{false};
  };
  static void Execute(TThreadTimer* timer, uint32_t interval, std::shared_ptr<TShared> shared);

  TThreadTimer* timer_;
  uint32_t interval_;
  std::shared_ptr<TShared> shared_;
  std::thread thread_;
};

class TThreadTimer {
 public:
  using THandler = std::function<void(TThreadTimer& sender)>;

  TThreadTimer() = default;
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  int32_t GetInterval() const;
  bool GetEnabled() const;
  // Each restarts the timer when the value changes. The timer runs while it is enabled, has
  // an interval above 0 and a handler.
  void SetInterval(int32_t ms);
  void SetEnabled(bool enabled);
  // Stores the handler and always restarts the timer.
  void SetOnTimer(THandler handler);

  // Calls the handler with this timer as sender, when one is set. Runs on the timer thread.
  void DoTimer();

  // A timer thread is running for the current settings.
  bool IsRunning() const;

 private:
  void UpdateTimer();  // caller holds mutex_
  void RetireThread();  // caller holds mutex_

  mutable std::mutex mutex_;
  int32_t interval_ = 1000;
  bool enabled_ = false;
  bool destroying_ = false;  // no new thread starts once set
  THandler on_timer_;
  std::unique_ptr<TTimerThread> thread_;
  std::vector<std::unique_ptr<TTimerThread>> stopped_;  // stopped, not yet joined
};

}  // namespace tavrix
