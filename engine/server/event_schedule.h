// When a scheduled event is due: pure functions of the event and the moment of the check, so
// the server's check and the tests share one clock passed in.
//
// Kinds: 0 once (never run yet); 1 every N hours, 2 every N days, 3 every N weeks on the
// flagged weekdays (whole units since the last run at least N); 4 monthly on the flagged
// months and the day the day rule selects, once per day. Every kind runs only inside its date
// window (start to end date, inclusive, dates only) and its time window (start to end time of
// day, inclusive, to the millisecond). A running event is never due.
#pragma once

#include "engine/lib/dates.h"
#include "engine/server/config_items.h"

namespace tavrix {

bool InDateWindow(const TEventSchedule& schedule, TDateTime now);
bool InTimeWindow(const TEventSchedule& schedule, TDateTime now);
// Day rule 1..31 selects that day of the month (never in a month without it); 0x20..0x24 the
// first .. fourth and the last `rule_weekday` (1 Sunday .. 7 Saturday) of the month.
bool DayRuleSelects(uint8_t day_rule, uint8_t rule_weekday, TDateTime now);

// The moment a run started at `now` records as its last run: `now` for kind 1; otherwise the
// start time of day on today's date, or yesterday's before that time of day. The elapsed
// tests then count from the slot, not from when the run began.
TDateTime ScheduledSlot(const TEventSchedule& schedule, TDateTime now);

bool IsEventDue(const TConfigEvent& event, TDateTime now);

}  // namespace tavrix
