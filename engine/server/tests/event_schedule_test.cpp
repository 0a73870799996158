// When an event is due, as a table of events and check moments (weekdays checked against
// python3's calendar), and the slot a run records.
#include "engine/server/event_schedule.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

// Builds schedules and moments with small helpers and compares the results of IsEventDue and
// ScheduledSlot with expected values. Schedule sets the common date range and months; AllDay,
// Weekly, Monthly and Ended start from it, directly or through AllDay, and change what a case
// needs. The clock is not involved: each check passes its own moment, so the results do not depend
// on when the tests run.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, date));
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, msec, time));
  return date + time;
}

// Gives a time without a date, as a fraction of a day: 6:00 is 0.25. A schedule keeps its daily
// window in this form, apart from its start and end dates.
TDateTime TimeOfDay(int hour, int minute, int second = 0, int msec = 0) {
  TDateTime time = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, msec, time));
  return time;
}

// The range covers 2024 and 2025 and every month is flagged, so a case fails on date or month only
// when it changes these itself. No weekday is flagged here; a weekly schedule needs its flags set
// afterwards.
TEventSchedule Schedule(uint8_t kind, uint16_t interval, TDateTime start_time, TDateTime end_time) {
  TEventSchedule s;
  s.Kind = kind;
  s.Interval = interval;
  s.StartDate = At(2024, 1, 1);
  s.EndDate = At(2025, 12, 31);
  s.StartTime = start_time;
  s.EndTime = end_time;
  s.Months.fill(1);
  return s;
}

// The window reaches the day's last millisecond, so the time of day does not decide the outcome.
TEventSchedule AllDay(uint8_t kind, uint16_t interval) {
  return Schedule(kind, interval, TimeOfDay(0, 0), TimeOfDay(23, 59, 59, 999));
}

TEventSchedule Weekly(std::initializer_list<int> weekdays) {  // 1 Sunday .. 7 Saturday
  TEventSchedule s = AllDay(kEventWeekly, 1);
  // Weekdays count from 1 but the flags from 0: Weekly({2, 5}) sets flags 1 and 4, Monday and
  // Thursday.
  for (int d : weekdays) s.Weekdays[d - 1] = 1;
  return s;
}

// The rule is either a day of the month, such as 15, or a code that needs the weekday: in the
// cases below 0x20 with 2 is the first Monday and 0x24 with 6 the last Friday.
TEventSchedule Monthly(uint8_t day_rule, uint8_t weekday = 0) {
  TEventSchedule s = Schedule(kEventMonthly, 0, TimeOfDay(3, 0), TimeOfDay(4, 0));
  s.DayRule = day_rule;
  s.RuleWeekday = weekday;
  return s;
}

// Fills the weekday flags and the monthly rule together, so that one schedule serves every kind.
// The monthly rule is the first Monday, 4 March 2024, one day after the end date.
TEventSchedule Ended(uint8_t kind) {
  TEventSchedule s = AllDay(kind, 1);
  s.Weekdays.fill(1);
  s.DayRule = 0x20;
  s.RuleWeekday = 2;
  s.EndDate = At(2024, 3, 3, 23, 59);
  return s;
}

// A last run of 0 means never run. The two-hourly rows count from the last run: after 10:03 the
// event is due at 12:03, not at 12:02:59. The Monday and Thursday rows show that an interval of
// one week counts from the run too: Monday 4 March blocks Thursday the 7th, and Monday the 11th is
// due again.
TEST(EventScheduleTest, DueRules) {
  const TEventSchedule daily = Schedule(kEventDaily, 1, TimeOfDay(2, 0), TimeOfDay(2, 59));
  const TEventSchedule two_hours = AllDay(kEventHourly, 2);
  TEventSchedule no_march = Monthly(15);
  // Months count from 0 here, so index 2 is March.
  no_march.Months[2] = 0;
  TEventSchedule instant = Schedule(kEventOnce, 0, TimeOfDay(9, 0), TimeOfDay(9, 0));
  const struct {
    const char* what;
    TEventSchedule schedule;
    TDateTime last_run;
    TDateTime now;
    bool due;
  } cases[] = {
      {"daily, never run, inside the window", daily, 0, At(2024, 3, 5, 2, 0, 40), true},
      {"daily, before the window", daily, 0, At(2024, 3, 5, 1, 59, 59), false},
      {"daily, after the window", daily, 0, At(2024, 3, 5, 3, 0), false},
      {"daily, ran this slot", daily, At(2024, 3, 5, 2, 0), At(2024, 3, 5, 2, 30), false},
      {"daily, next day at the window's start", daily, At(2024, 3, 5, 2, 0), At(2024, 3, 6, 2, 0), true},
      {"two-hourly, never run", two_hours, 0, At(2024, 3, 5, 10, 3), true},
      {"two-hourly, a minute early", two_hours, At(2024, 3, 5, 10, 3), At(2024, 3, 5, 12, 2, 59), false},
      {"two-hourly, on time", two_hours, At(2024, 3, 5, 10, 3), At(2024, 3, 5, 12, 3), true},
      {"weekly Monday, on a Monday", Weekly({2}), 0, At(2024, 3, 4, 8, 0), true},
      {"weekly Monday, on a Tuesday", Weekly({2}), 0, At(2024, 3, 5, 8, 0), false},
      {"weekly Sunday uses the first flag", Weekly({1}), 0, At(2024, 3, 3, 8, 0), true},
      {"weekly Mon+Thu, Thursday after Monday's run", Weekly({2, 5}), At(2024, 3, 4), At(2024, 3, 7, 8, 0), false},
      {"weekly Mon+Thu, the next Monday", Weekly({2, 5}), At(2024, 3, 4), At(2024, 3, 11, 0, 0), true},
      {"monthly day 31 in April", Monthly(31), 0, At(2024, 4, 30, 3, 30), false},
      {"monthly day 31 in February", Monthly(31), 0, At(2024, 2, 29, 3, 30), false},
      {"monthly day 31 in May", Monthly(31), 0, At(2024, 5, 31, 3, 30), true},
      {"monthly last Friday", Monthly(0x24, 6), 0, At(2024, 3, 29, 3, 30), true},
      {"monthly last Friday, an earlier Friday", Monthly(0x24, 6), 0, At(2024, 3, 22, 3, 30), false},
      {"monthly first Monday", Monthly(0x20, 2), 0, At(2024, 3, 4, 3, 0), true},
      {"monthly unknown rule", Monthly(0x30, 2), 0, At(2024, 3, 4, 3, 0), false},
      {"monthly, month not flagged", no_march, 0, At(2024, 3, 15, 3, 30), false},
      {"monthly, already ran in this window", Monthly(15), At(2024, 3, 15, 3, 0), At(2024, 3, 15, 3, 31), false},
      {"monthly, ran last month", Monthly(15), At(2024, 2, 15, 3, 0), At(2024, 3, 15, 3, 31), true},
      {"once, never run", AllDay(kEventOnce, 0), 0, At(2024, 6, 1, 12, 0), true},
      {"once, already run", AllDay(kEventOnce, 0), At(2024, 6, 1), At(2024, 6, 2, 12, 0), false},
      {"once, before the start date", AllDay(kEventOnce, 0), 0, At(2023, 12, 31, 12, 0), false},
      {"equal start and end time, that millisecond", instant, 0, At(2024, 6, 1, 9, 0), true},
      {"equal start and end time, a second later", instant, 0, At(2024, 6, 1, 9, 0, 1), false},
      {"unknown kind", AllDay(7, 0), 0, At(2024, 6, 1, 12, 0), false},
  };
  for (const auto& c : cases) {
    TConfigEvent event;
    event.Schedule = c.schedule;
    event.LastRun = c.last_run;
    EXPECT_EQ(IsEventDue(event, c.now), c.due) << c.what;
    // A running event must not be due whatever its schedule says, so the rows that were just due
    // have to turn false.
    event.Running = true;
    EXPECT_FALSE(IsEventDue(event, c.now)) << c.what << " (running)";
  }
}

// Past its end date no kind is due, although each would be the day before.
TEST(EventScheduleTest, NothingIsDuePastTheEndDate) {
  for (uint8_t kind = kEventOnce; kind <= kEventMonthly; ++kind) {
    TConfigEvent event;
    event.Schedule = Ended(kind);
    // Sunday 3 March is not a first Monday, so the monthly kind is excused here and gets its own
    // check below.
    EXPECT_TRUE(IsEventDue(event, At(2024, 3, 3, 12, 0)) || kind == kEventMonthly) << int(kind);
    EXPECT_FALSE(IsEventDue(event, At(2024, 3, 4, 12, 0))) << int(kind);  // a first Monday, but past the end
  }
  TConfigEvent monthly;
  monthly.Schedule = Ended(kEventMonthly);
  // With the end moved to midnight of 4 March, noon of that day is still due: the end date counts
  // as a whole day.
  monthly.Schedule.EndDate = At(2024, 3, 4);
  EXPECT_TRUE(IsEventDue(monthly, At(2024, 3, 4, 12, 0)));
}

TEST(EventScheduleTest, TheSlotIsTheStartTimeOfTheDayTheWindowOpened) {
  const TEventSchedule daily = Schedule(kEventDaily, 1, TimeOfDay(2, 0), TimeOfDay(2, 59));
  EXPECT_EQ(ScheduledSlot(daily, At(2024, 3, 5, 2, 0, 40)), At(2024, 3, 5, 2, 0));
  // At 01:00 the window of 5 March has not opened yet, so the slot is that of the day before.
  EXPECT_EQ(ScheduledSlot(daily, At(2024, 3, 5, 1, 0)), At(2024, 3, 4, 2, 0));
  // An hourly event records the moment itself, seconds included, since its next run is counted
  // from there.
  const TEventSchedule hourly = AllDay(kEventHourly, 2);
  EXPECT_EQ(ScheduledSlot(hourly, At(2024, 3, 5, 10, 3, 17)), At(2024, 3, 5, 10, 3, 17));
}

}  // namespace
}  // namespace tavrix
