/*
 * Holds one replaceable clock function behind a mutex and answers the current moment and day from
 * it, or from the system clock when none is installed.
 */
#include "app/core/program_clock.h"

#include <mutex>

namespace pirlev {
namespace {

std::mutex& ClockLock() {
  static std::mutex lock;
  return lock;
}

std::function<tavrix::TDateTime()>& Clock() {
  static std::function<tavrix::TDateTime()> clock;
  return clock;
}

}  // namespace

void SetProgramClock(std::function<tavrix::TDateTime()> clock) {
  std::lock_guard<std::mutex> guard(ClockLock());
  Clock() = std::move(clock);
}

tavrix::TDateTime ProgramNow() {
  std::function<tavrix::TDateTime()> clock;
  {
    std::lock_guard<std::mutex> guard(ClockLock());
    // Copied under the lock but called after its release, so an installed clock may itself call
    // SetProgramClock.
    clock = Clock();
  }
  return clock ? clock() : tavrix::Now();
}

tavrix::TDateTime ProgramToday() {
  return tavrix::StoredDateToDateTime(tavrix::DateTimeToTimeStamp(ProgramNow()).Date);
}

}  // namespace pirlev
