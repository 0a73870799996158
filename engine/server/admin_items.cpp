/*
 * Turns the values that administration requests share into message items and back. Each Write
 * function has a Read twin that must take the same items in the same order and width, because the
 * position in the message alone tells what an item means. The schedule and settings pairs are
 * built on the date and name list pairs, so a change to those changes the larger layouts too.
 */
#include "engine/server/admin_items.h"

#include "engine/lib/little_endian.h"

namespace tavrix {

// The double is stored as eight little-endian bytes, so the item does not depend on the byte order
// of either machine.
void WriteDate(TRemoteMessage& message, TDateTime value) {
  uint8_t bytes[8];
  StoreLEDouble(bytes, value);
  message.WriteItem(bytes, 8);
}

TDateTime ReadDate(TRemoteMessage& message) {
  uint8_t bytes[8];
  message.ReadItem(bytes, 8);
  return LoadLEDouble(bytes);
}

void WriteNameList(TRemoteMessage& message, const std::vector<std::string>& names) {
  message.WriteInt32(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) message.WriteText(name);
}

// A count of zero or below gives an empty list, as the loop then never runs.
std::vector<std::string> ReadNameList(TRemoteMessage& message) {
  const int32_t count = message.ReadInt32();
  // Nothing is reserved from the count, which comes from the message; the list grows only as names
  // are really read.
  std::vector<std::string> names;
  // Every name takes at least its length item, so a count beyond the message is refused.
  for (int32_t i = 0; i < count; ++i) {
    if (message.AtEnd()) message.ReadText();  // raises the message error
    names.push_back(message.ReadText());
  }
  return names;
}

void WriteEventSchedule(TRemoteMessage& message, const TEventSchedule& schedule) {
  message.WriteText(schedule.Description);
  message.WriteByte(schedule.Kind);
  WriteDate(message, schedule.StartDate);
  WriteDate(message, schedule.EndDate);
  WriteDate(message, schedule.StartTime);
  WriteDate(message, schedule.EndTime);
  // The unsigned value passes through a signed item with its bits kept: 40000 travels as -25536
  // and the cast in ReadEventSchedule makes it 40000 again.
  message.WriteInt16(static_cast<int16_t>(schedule.Interval));
  // No length is sent apart from the item, so reader and writer must agree on the array's size.
  message.WriteItem(schedule.Weekdays.data(), static_cast<int32_t>(schedule.Weekdays.size()));
  message.WriteByte(schedule.DayRule);
  message.WriteByte(schedule.RuleWeekday);
  message.WriteItem(schedule.Months.data(), static_cast<int32_t>(schedule.Months.size()));
}

TEventSchedule ReadEventSchedule(TRemoteMessage& message) {
  TEventSchedule schedule;
  schedule.Description = message.ReadText();
  schedule.Kind = message.ReadByte();
  schedule.StartDate = ReadDate(message);
  schedule.EndDate = ReadDate(message);
  schedule.StartTime = ReadDate(message);
  schedule.EndTime = ReadDate(message);
  schedule.Interval = static_cast<uint16_t>(message.ReadInt16());
  message.ReadItem(schedule.Weekdays.data(), static_cast<int32_t>(schedule.Weekdays.size()));
  schedule.DayRule = message.ReadByte();
  schedule.RuleWeekday = message.ReadByte();
  message.ReadItem(schedule.Months.data(), static_cast<int32_t>(schedule.Months.size()));
  return schedule;
}

void WriteServerSettings(TRemoteMessage& message, const TServerSettings& settings) {
  message.WriteByte(settings.LoginsRefused ? 1 : 0);
  for (const uint16_t value : {settings.MaxConnections, settings.ReceiveWait, settings.SweepInterval,
                               settings.DeadSessionExpiry, settings.MaxDeadSessions})
    message.WriteInt16(static_cast<int16_t>(value));
  message.WriteText(settings.TempDirectory);
  WriteNameList(message, settings.AllowedAddresses);
  WriteNameList(message, settings.BlockedAddresses);
}

TServerSettings ReadServerSettings(TRemoteMessage& message) {
  TServerSettings settings;
  settings.LoginsRefused = message.ReadByte() != 0;
  // The order of these pointers must match the list of values in WriteServerSettings; two swapped
  // entries would still read without an error.
  for (uint16_t* value : {&settings.MaxConnections, &settings.ReceiveWait, &settings.SweepInterval,
                          &settings.DeadSessionExpiry, &settings.MaxDeadSessions})
    *value = static_cast<uint16_t>(message.ReadInt16());
  settings.TempDirectory = message.ReadText();
  settings.AllowedAddresses = ReadNameList(message);
  settings.BlockedAddresses = ReadNameList(message);
  return settings;
}

}  // namespace tavrix
