/*
 * Decides whether a scheduled event should start at a given moment. IsEventDue first rejects
 * running events and moments outside the date or time window, then applies the rule of the
 * schedule's kind to the last run. Monthly events also compare that run with the slot computed by
 * ScheduledSlot.
 */
#include "engine/server/event_schedule.h"

namespace tavrix {

namespace {

int64_t StampMillis(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Widened before multiplying, because 25 days of milliseconds already exceed 32 bits.
  return int64_t{stamp.Date} * MSecsPerDay + stamp.Time;
}

}  // namespace

bool InDateWindow(const TEventSchedule& schedule, TDateTime now) {
  const int32_t today = DateTimeToTimeStamp(now).Date;
  // Only the day numbers are compared, so the end date counts in full.
  return DateTimeToTimeStamp(schedule.StartDate).Date <= today && today <= DateTimeToTimeStamp(schedule.EndDate).Date;
}

bool InTimeWindow(const TEventSchedule& schedule, TDateTime now) {
  const int32_t time = DateTimeToTimeStamp(now).Time;
  return DateTimeToTimeStamp(schedule.StartTime).Time <= time && time <= DateTimeToTimeStamp(schedule.EndTime).Time;
}

bool DayRuleSelects(uint8_t day_rule, uint8_t rule_weekday, TDateTime now) {
  if (day_rule >= 1 && day_rule <= 31) {
    int year, month, day;
    // Rule 31 selects nothing in shorter months.
    return DecodeDate(now, year, month, day) && day == day_rule;
  }
  return CheckRelativeWeekdayRule(day_rule, rule_weekday, now);
}

TDateTime ScheduledSlot(const TEventSchedule& schedule, TDateTime now) {
  if (schedule.Kind == kEventHourly) return now;
  const TTimeStamp moment = DateTimeToTimeStamp(now);
  TTimeStamp slot;
  slot.Time = DateTimeToTimeStamp(schedule.StartTime).Time;
  // With a 02:00 start, 01:00 on the 10th belongs to the slot of the 9th at 02:00.
  slot.Date = moment.Time < slot.Time ? moment.Date - 1 : moment.Date;
  return TimeStampToDateTime(slot);
}

bool IsEventDue(const TConfigEvent& event, TDateTime now) {
  const TEventSchedule& s = event.Schedule;
  if (event.Running || !InDateWindow(s, now) || !InTimeWindow(s, now)) return false;
  switch (s.Kind) {
    case kEventOnce:
      // Zero means the event has not run yet.
      return event.LastRun == 0;
    case kEventHourly:
      return HoursElapsed(now, event.LastRun) >= s.Interval;
    case kEventDaily:
      return DaysElapsed(now, event.LastRun) >= s.Interval;
    case kEventWeekly:
      // DayOfWeek counts from 1, the array from 0.
      return WeeksElapsed(now, event.LastRun) >= s.Interval && s.Weekdays[DayOfWeek(now) - 1] != 0;
    case kEventMonthly: {
      int year, month, day;
      if (!DecodeDate(now, year, month, day) || s.Months[month - 1] == 0) return false;
      if (!DayRuleSelects(s.DayRule, s.RuleWeekday, now)) return false;
      // Once per selected day: a run already recorded for today's slot is enough.
      return StampMillis(event.LastRun) < StampMillis(ScheduledSlot(s, now));
    }
    default:
      return false;
  }
}

}  // namespace tavrix
