// The program's clock: where "now" and "today" come from. The system clock unless a test or a
// tool installs another; every rule that works relative to today asks here.
#pragma once

#include <functional>

#include "engine/lib/dates.h"

namespace pirlev {

// Installs `clock` (answering the present moment as a date-time); an empty function puts the
// system clock back.
void SetProgramClock(std::function<tavrix::TDateTime()> clock);
tavrix::TDateTime ProgramNow();
// The date part of ProgramNow() (time zero).
tavrix::TDateTime ProgramToday();

// Installs a clock for as long as it lives, then the system clock again.
class TProgramClockScope {
 public:
  explicit TProgramClockScope(std::function<tavrix::TDateTime()> clock) { SetProgramClock(std::move(clock)); }
  ~TProgramClockScope() { SetProgramClock(nullptr); }
  TProgramClockScope(const TProgramClockScope&) = delete;
  TProgramClockScope& operator=(const TProgramClockScope&) = delete;
};

}  // namespace pirlev
