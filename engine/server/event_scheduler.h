// TEventScheduler: runs the scheduled events of the server's configuration. A check, once a
// minute on a timer thread of its own, walks the events in name order and starts every due
// one on a thread of its own; the host's handler does the work and says whether it completed.
// A completed run records its slot as the event's last run, in the configuration file.
//
// An event runs at most once at a time: the check marks it running before its thread starts,
// and the thread clears the mark when it ends, whatever happened.
//
// The clock and the handler are passed in (the server gives the local time and the engine's
// scheduled-event hook). Destroying the scheduler stops the timer and waits for the runs, so
// a handler must not destroy its scheduler. The configuration and the log outlive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/lib/dates.h"
#include "engine/os/thread_timer.h"
#include "engine/server/configuration.h"
#include "engine/server/server_log.h"

namespace tavrix {

inline constexpr int32_t kEventCheckInterval = 60000;  // ms

class TEventScheduler {
 public:
  using TClock = std::function<TDateTime()>;
  // Sets `completed` when the work was done; may raise.
  using THandler = std::function<void(const std::string& event_name, bool& completed)>;

  // `log` may be null; an empty handler leaves every run incomplete.
  TEventScheduler(TConfiguration& configuration, TServerLog* log, TClock clock, THandler handler);
  ~TEventScheduler();
  TEventScheduler(const TEventScheduler&) = delete;
  TEventScheduler& operator=(const TEventScheduler&) = delete;

  // Starts the periodic check (every `interval_ms`).
  void StartTimer(int32_t interval_ms = kEventCheckInterval);
  void StopTimer();

  // One check at the clock's present moment: starts a run of every due, idle event.
  void CheckScheduledEvents();
  // Starts a run of the event on its own thread; false when it is unknown or already running.
  bool RunScheduledEvent(const std::string& name);
  // Waits until every run started so far has ended.
  void WaitForRuns();

 private:
  struct TRun {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  void StartRun(const std::string& name);
  // The body of a run thread: the handler, the commit and the log lines; clears the mark.
  void ExecuteRun(const std::string& name);
  // Joins the runs that have ended.
  void ReapRuns(bool all);
  void LogLine(uint8_t kind, const std::string& text);

  TConfiguration& configuration_;
  TServerLog* log_;
  TClock clock_;
  THandler handler_;
  std::mutex runs_lock_;
  std::list<TRun> runs_;
  // Freed first on destruction, which waits for a check under way.
  std::unique_ptr<TThreadTimer> timer_ = std::make_unique<TThreadTimer>();
};

}  // namespace tavrix
