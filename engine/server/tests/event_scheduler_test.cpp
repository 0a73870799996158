// The check and the runs: a clock the test sets, a handler the test controls, and the
// configuration file the runs record their last run in.
#include "engine/server/event_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>

#include "engine/server/tests/server_test_support.h"

namespace tavrix {
namespace {

using testing::TCollectingLog;

// Drives the scheduler with a clock and a handler that the fixture controls. A test adds an event,
// sets now_, asks for a check, and calls WaitForRuns before it reads the call count or the log.
// Runs reach Handle on another thread, where hold_ can park them so that a test can act in the
// middle of a run. mutex_ guards the state shared with a parked run, and the two condition
// variables signal its start and its release.
TDateTime At(int year, int month, int day, int hour, int minute) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, date));
  EXPECT_TRUE(TryEncodeTime(hour, minute, 0, 0, time));
  return date + time;
}

class EventSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = testing::LoadedConfiguration(engine_, log_, folder_.File("tvxsrvr.scf"));
    // The clock reads now_ at each call, so a test moves time just by assigning to it.
    scheduler_ = std::make_unique<TEventScheduler>(
        *config_, &log_, [this] { return now_.load(); },
        [this](const std::string& name, bool& completed) { Handle(name, completed); });
  }

  // Counts the call and signals it before waiting, so a test can see that a run has begun while it
  // is still held. The wait gives up mutex_, which lets the test take it to clear hold_. For
  // "Broken" the throw leaves completed as it was passed in.
  void Handle(const std::string& name, bool& completed) {
    std::unique_lock lock(mutex_);
    ++calls_;
    started_.notify_all();
    released_.wait(lock, [this] { return !hold_; });
    if (name == "Broken") throw std::runtime_error("disk on fire");
    completed = complete_;
  }

  TEventSchedule Daily() {
    TEventSchedule s;
    s.Kind = kEventDaily;
    s.Interval = 1;
    s.StartDate = At(2024, 1, 1, 0, 0);
    s.EndDate = At(2024, 12, 31, 0, 0);
    // 30 December 1899 is day zero of TDateTime, so this leaves only the time of day, 2/24.
    s.StartTime = At(1899, 12, 30, 2, 0);
    s.EndTime = At(1899, 12, 30, 2, 59);
    return s;
  }

  // Puts the line's kind before its text, so one comparison covers both. The tests expect 0 for
  // started and completed, 1 for a run that did not complete and 2 for an error.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& line : log_.Lines()) {
      EXPECT_EQ(line.category, kLogCategoryScheduledEvent);
      texts.push_back(std::to_string(line.kind) + " " + line.text);
    }
    return texts;
  }

  TDataEngine engine_;
  TCollectingLog log_;
  testing::TempFolder folder_;
  std::unique_ptr<TConfiguration> config_;
  std::unique_ptr<TEventScheduler> scheduler_;
  // Atomic because the scheduler may read the clock on another thread while the test sets it.
  std::atomic<TDateTime> now_{0};
  std::mutex mutex_;
  std::condition_variable started_, released_;
  bool hold_ = false;
  bool complete_ = true;
  int calls_ = 0;
};

TEST_F(EventSchedulerTest, ACompletedRunRecordsItsSlotInTheFile) {
  ASSERT_TRUE(config_->AddEvent("Nightly", Daily()));
  now_ = At(2024, 3, 5, 1, 59);
  scheduler_->CheckScheduledEvents();
  // Waits although no run is expected; a run started by mistake would otherwise be counted too
  // late to be noticed.
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 0);
  // Forty seconds into the window, as a fraction of a day. The recorded last run must still be
  // 02:00, the slot, and not 02:00:40.
  now_ = At(2024, 3, 5, 2, 0) + 40.0 / 86400;
  scheduler_->CheckScheduledEvents();
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 1);
  now_ = At(2024, 3, 5, 2, 1);
  scheduler_->CheckScheduledEvents();  // ran this slot already
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"0 Scheduled event Nightly started",
                                               "0 Scheduled event Nightly completed"}));
  // The last run reached the file.
  TDataEngine other_engine;
  TCollectingLog other_log;
  // A second engine and configuration load the file afresh, so the last run seen here can only
  // have come from disk.
  auto reread = testing::LoadedConfiguration(other_engine, other_log, folder_.File("tvxsrvr.scf"));
  TEventState state;
  ASSERT_TRUE(reread->GetEvent("Nightly", state));
  EXPECT_EQ(state.LastRun, At(2024, 3, 5, 2, 0));
  EXPECT_FALSE(state.Running);
  now_ = At(2024, 3, 6, 2, 0);
  scheduler_->CheckScheduledEvents();
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 2);
}

TEST_F(EventSchedulerTest, IncompleteAndFailingRunsKeepTheLastRunAndTryAgain) {
  ASSERT_TRUE(config_->AddEvent("Broken", Daily()));
  ASSERT_TRUE(config_->AddEvent("Lazy", Daily()));
  complete_ = false;
  now_ = At(2024, 3, 5, 2, 10);
  scheduler_->CheckScheduledEvents();
  scheduler_->WaitForRuns();
  // The clock has not moved, yet both events are due again because neither run recorded a slot:
  // two events in two checks make four calls.
  scheduler_->CheckScheduledEvents();
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 4);
  for (const char* name : {"Broken", "Lazy"}) {
    TEventState state;
    ASSERT_TRUE(config_->GetEvent(name, state));
    EXPECT_EQ(state.LastRun, 0) << name;
    EXPECT_FALSE(state.Running) << name;
  }
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "2 Scheduled event Broken error [disk on fire]"), 2);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "1 Scheduled event Lazy did not complete"), 2);
}

TEST_F(EventSchedulerTest, AnEventRunsOnceAtATime) {
  TEventSchedule every_hour = Daily();
  // The hourly kind keeps the window of Daily(), so the clock must stay between 02:00 and 02:59.
  every_hour.Kind = kEventHourly;
  every_hour.Interval = 0;  // due at every check
  ASSERT_TRUE(config_->AddEvent("Busy", every_hour));
  hold_ = true;
  now_ = At(2024, 3, 5, 2, 10);
  scheduler_->CheckScheduledEvents();
  {
    std::unique_lock lock(mutex_);
    // Waits until the run is inside Handle, so the next two calls meet a run in progress.
    started_.wait(lock, [this] { return calls_ == 1; });
  }
  scheduler_->CheckScheduledEvents();  // still running: not started again
  EXPECT_FALSE(scheduler_->RunScheduledEvent("Busy"));
  {
    // Changed under mutex_, so the handler cannot miss it between testing hold_ and going to
    // sleep.
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  released_.notify_all();
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 1);
  scheduler_->CheckScheduledEvents();
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 2);
}

// A monthly event runs once on its day, not at every check while the window lasts.
TEST_F(EventSchedulerTest, AMonthlyEventRunsOnceInItsWindow) {
  TEventSchedule monthly = Daily();
  monthly.Kind = kEventMonthly;
  monthly.DayRule = 5;
  monthly.Months.fill(1);
  ASSERT_TRUE(config_->AddEvent("Month", monthly));
  // Six checks, from 02:00 to 02:50, all inside the window of the 5th; the first one runs the
  // event and its recorded slot blocks the other five.
  for (int minute = 0; minute < 59; minute += 10) {
    now_ = At(2024, 3, 5, 2, minute);
    scheduler_->CheckScheduledEvents();
    scheduler_->WaitForRuns();
  }
  EXPECT_EQ(calls_, 1);
  now_ = At(2024, 4, 5, 2, 30);
  scheduler_->CheckScheduledEvents();
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 2);
}

TEST_F(EventSchedulerTest, UnknownEventsAndDeletedOnesAreHarmless) {
  EXPECT_FALSE(scheduler_->RunScheduledEvent("Ghost"));
  ASSERT_TRUE(config_->AddEvent("Gone", Daily()));
  hold_ = true;
  // A direct request does not ask whether the event is due: now_ is still 0 here, far before the
  // start date.
  ASSERT_TRUE(scheduler_->RunScheduledEvent("Gone"));
  {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return calls_ == 1; });
  }
  // Deleted while its run is held, so the run ends with no event left to record in. The empty name
  // list below shows that finishing does not bring it back.
  ASSERT_TRUE(config_->DeleteEvent("Gone"));
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  released_.notify_all();
  scheduler_->WaitForRuns();
  std::vector<std::string> names;
  config_->GetEventNames(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(EventSchedulerTest, TheTimerRunsTheCheck) {
  ASSERT_TRUE(config_->AddEvent("Nightly", Daily()));
  now_ = At(2024, 3, 5, 2, 10);
  scheduler_->StartTimer(1);
  {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return calls_ >= 1; });
  }
  // Stopped before waiting, so the timer adds no runs afterwards. Ticks before that start no
  // second run, as the clock stays at 02:10 and the event is either running or has recorded its
  // slot.
  scheduler_->StopTimer();
  scheduler_->WaitForRuns();
  EXPECT_EQ(calls_, 1);
}

}  // namespace
}  // namespace tavrix
