/*
 * Moves users, databases, procedures and events between memory and the configuration image, and
 * looks up a user's rights. The image holds no field names, so each Write must put its fields in
 * the order in which the matching Read takes them. Read is given the file version and supplies
 * defaults for fields that older files lack, while Write produces the current layout. Databases
 * and procedures share the rights list templates, whose entries also feed UserRights.
 */
#include "engine/server/config_items.h"

#include "engine/server/config_patterns.h"

namespace tavrix {

namespace {

// Adds to `users` without clearing it first. An entry named "ann" takes 11 bytes: 4 for the
// length, 3 for the text and 4 for the rights. Both values are read before the insert, so even a
// duplicate name uses up its bytes.
template <typename Users>
void ReadRightsList(TConfigImage& image, Users& users) {
  const int32_t count = image.ReadCount();
  for (int32_t i = 0; i < count; ++i) {
    std::string name = image.ReadText();
    const TRightsSet rights = image.ReadU32();
    users.emplace(std::move(name), typename Users::mapped_type{rights});
  }
}

template <typename Users>
void WriteRightsList(TConfigImage& image, const Users& users) {
  image.WriteI32(static_cast<int32_t>(users.size()));
  for (const auto& [name, entry] : users) {
    image.WriteText(name);
    image.WriteU32(entry.Rights);
  }
}

// A user without a matching entry gets 0, which is no right at all.
template <typename Users>
TRightsSet EntryRights(const Users& users, const std::string& user_name) {
  const auto* entry = FindRightsEntry(users, user_name);
  return entry ? entry->Rights : 0;
}

}  // namespace

void TConfigUser::Read(TConfigImage& image, int64_t version) {
  Title = image.ReadText();
  Password = TSecretText(image.ReadText());
  Description = image.ReadText();
  Administrator = image.ReadU8() != 0;
  // Version 40800 gives 100 and consumes nothing; version 40900 consumes two bytes. Reading a
  // field the file lacks would shift all that follow.
  MaxConnections = version >= kConfigUserMaxConnectionsVersion ? image.ReadU16() : kDefaultUserMaxConnections;
}

void TConfigUser::Write(TConfigImage& image) const {
  image.WriteText(Title);
  image.WriteText(Password.Reveal());
  image.WriteText(Description);
  image.WriteU8(Administrator ? 1 : 0);
  image.WriteU16(MaxConnections);
}

TRightsSet TConfigDatabase::UserRights(const std::string& user_name) const { return EntryRights(Users, user_name); }

void TConfigDatabase::Read(TConfigImage& image, int64_t version) {
  Description = version >= kConfigDatabaseDescriptionVersion ? image.ReadText() : std::string();
  Directory = image.ReadText();
  ReadRightsList(image, Users);
}

void TConfigDatabase::Write(TConfigImage& image) const {
  image.WriteText(Description);
  image.WriteText(Directory);
  WriteRightsList(image, Users);
}

TRightsSet TConfigProcedure::UserRights(const std::string& user_name) const { return EntryRights(Users, user_name); }

void TConfigProcedure::Read(TConfigImage& image, int64_t version) {
  Description = version >= kConfigProcedureDescriptionVersion ? image.ReadText() : std::string();
  ReadRightsList(image, Users);
}

void TConfigProcedure::Write(TConfigImage& image) const {
  image.WriteText(Description);
  WriteRightsList(image, Users);
}

void TConfigEvent::Read(TConfigImage& image, int64_t) {
  TEventSchedule& s = Schedule;
  s.Description = image.ReadText();
  s.Kind = image.ReadU8();
  s.StartDate = image.ReadDouble();
  s.EndDate = image.ReadDouble();
  s.StartTime = image.ReadDouble();
  s.EndTime = image.ReadDouble();
  s.Interval = image.ReadU16();
  image.ReadU16();  // copies of the Sunday and Monday flags
  image.ReadBytes(s.Weekdays);
  s.DayRule = image.ReadU8();
  s.RuleWeekday = image.ReadU8();
  image.ReadBytes(s.Months);
  LastRun = image.ReadDouble();
}

void TConfigEvent::Write(TConfigImage& image) const {
  const TEventSchedule& s = Schedule;
  image.WriteText(s.Description);
  image.WriteU8(s.Kind);
  image.WriteDouble(s.StartDate);
  image.WriteDouble(s.EndDate);
  image.WriteDouble(s.StartTime);
  image.WriteDouble(s.EndTime);
  image.WriteU16(s.Interval);
  // Read skips these two bytes as one 16-bit value; without them every later field would move.
  image.WriteU8(s.Weekdays[0]);
  image.WriteU8(s.Weekdays[1]);
  image.WriteBytes(s.Weekdays);
  image.WriteU8(s.DayRule);
  image.WriteU8(s.RuleWeekday);
  image.WriteBytes(s.Months);
  image.WriteDouble(LastRun);
}

}  // namespace tavrix
