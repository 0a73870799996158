/*
 * Starts configured events on threads of their own and keeps each thread until it can be joined. A
 * timer check or a direct request claims an event through TryStartEventRun; StartRun then launches
 * ExecuteRun, which calls the handler and releases the claim. Ended threads stay in runs_, guarded
 * by runs_lock_, until a later check, WaitForRuns or the destructor joins them.
 */
#include "engine/server/event_scheduler.h"

#include <exception>
#include <vector>

#include "engine/server/event_schedule.h"

namespace tavrix {

TEventScheduler::TEventScheduler(TConfiguration& configuration, TServerLog* log, TClock clock, THandler handler)
    : configuration_(configuration), log_(log), clock_(std::move(clock)), handler_(std::move(handler)) {}

TEventScheduler::~TEventScheduler() {
  // The timer goes first: a check still under way could otherwise start a run after the final
  // reaping.
  timer_.reset();
  ReapRuns(true);
}

void TEventScheduler::StartTimer(int32_t interval_ms) {
  timer_->SetOnTimer([this](TThreadTimer&) { CheckScheduledEvents(); });
  timer_->SetInterval(interval_ms);
  timer_->SetEnabled(true);
}

void TEventScheduler::StopTimer() { timer_->SetEnabled(false); }

void TEventScheduler::LogLine(uint8_t kind, const std::string& text) {
  if (log_) log_->Log(kind, kLogCategoryScheduledEvent, text);
}

void TEventScheduler::CheckScheduledEvents() {
  ReapRuns(false);
  std::vector<std::string> names;
  configuration_.GetEventNames(names);
  for (const std::string& name : names) {
    // Vanished, running and not-due events are passed over inside TryStartEventRun.
    if (configuration_.TryStartEventRun(name, clock_(), IsEventDue)) StartRun(name);
  }
}

bool TEventScheduler::RunScheduledEvent(const std::string& name) {
  // Stands in for IsEventDue, so a direct request ignores the schedule's kind and windows; the
  // running mark still applies.
  const auto always = [](const TConfigEvent&, TDateTime) { return true; };
  if (!configuration_.TryStartEventRun(name, clock_(), always)) return false;
  StartRun(name);
  return true;
}

void TEventScheduler::StartRun(const std::string& name) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard guard(runs_lock_);
  try {
    runs_.push_back({std::thread([this, name, done] {
                       ExecuteRun(name);
                       done->store(true);
                     }),
                     done});
  } catch (const std::exception& error) {
    // No run thread exists to clear the mark, and left set it would keep the event from starting
    // again.
    configuration_.SetEventRunState(name, false, 0);
    LogLine(kLogError, "Scheduled event " + name + " error [" + error.what() + "]");
  }
}

void TEventScheduler::ExecuteRun(const std::string& name) {
  LogLine(kLogInformation, "Scheduled event " + name + " started");
  try {
    bool completed = false;
    if (handler_) handler_(name, completed);
    if (completed) {
      // Recorded before the mark is cleared below; in the other order a check in between could
      // find the event still due and run it again.
      configuration_.CommitEventRun(name);
      LogLine(kLogInformation, "Scheduled event " + name + " completed");
    } else {
      LogLine(kLogWarning, "Scheduled event " + name + " did not complete");
    }
  } catch (const std::exception& error) {
    LogLine(kLogError, "Scheduled event " + name + " error [" + error.what() + "]");
  } catch (...) {
    LogLine(kLogError, "Scheduled event " + name + " error [unknown failure]");
  }
  configuration_.SetEventRunState(name, false, 0);
}

void TEventScheduler::ReapRuns(bool all) {
  std::list<TRun> ended;
  {
    std::lock_guard guard(runs_lock_);
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (all || it->Done->load()) {
        auto next = std::next(it);
        ended.splice(ended.end(), runs_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, since a handler that calls RunScheduledEvent needs runs_lock_ before
  // its run can end.
  for (TRun& run : ended) run.Thread.join();
}

void TEventScheduler::WaitForRuns() { ReapRuns(true); }

}  // namespace tavrix
