// The items of the server configuration (users, databases, procedures, scheduled events) and
// how each reads and writes its fields in the configuration file's image. The configuration
// keeps each kind in a list sorted by name without regard to case; the name is the list key
// and is read and written by the list, before the item's own fields.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "engine/core/secret_text.h"
#include "engine/lib/dates.h"
#include "engine/os/name_fold.h"
#include "engine/server/config_image.h"

namespace tavrix {

// File versions: the current one, and the thresholds of the optional fields.
inline constexpr int64_t kConfigFileVersion = 42400;
inline constexpr int64_t kConfigFirstCipheredVersion = 40000;   // older files use another layout
inline constexpr int64_t kConfigLastWithoutProcedures = 40400;  // 40000..40400 have no procedures
inline constexpr int64_t kConfigUserMaxConnectionsVersion = 40900;
inline constexpr int64_t kConfigDatabaseDescriptionVersion = 42200;
inline constexpr int64_t kConfigProcedureDescriptionVersion = 42300;

inline constexpr uint16_t kDefaultUserMaxConnections = 100;

// Bit n set = right n. Database rights 0 read .. 10 restore; procedure right 0 = may run it.
using TRightsSet = uint32_t;

struct TNameLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareShortTextNoCase(a, b) < 0; }
};

// Sorted by name without regard to case; a second entry of a present name is not added.
template <typename T>
using TNamedList = std::map<std::string, T, TNameLess>;

struct TConfigUser {
  std::string Title;
  TSecretText Password;
  std::string Description;
  bool Administrator = false;
  uint16_t MaxConnections = kDefaultUserMaxConnections;
  int32_t ConnectionCount = 0;  // not stored

  void Read(TConfigImage& image, int64_t version);
  void Write(TConfigImage& image) const;
};

struct TConfigDatabaseUser {
  TRightsSet Rights = 0;
};

struct TConfigProcedureUser {
  TRightsSet Rights = 0;
};

struct TConfigDatabase {
  std::string Description;
  std::string Directory;  // as stored, with '\' for '/'
  TNamedList<TConfigDatabaseUser> Users;

  // The rights of the user's own entry, else of the first matching wildcard entry
  // (config_patterns.h); 0 when none matches.
  TRightsSet UserRights(const std::string& user_name) const;
  void Read(TConfigImage& image, int64_t version);
  void Write(TConfigImage& image) const;
};

struct TConfigProcedure {
  std::string Description;
  TNamedList<TConfigProcedureUser> Users;

  TRightsSet UserRights(const std::string& user_name) const;
  void Read(TConfigImage& image, int64_t version);
  void Write(TConfigImage& image) const;
};

// Kinds of a scheduled event.
inline constexpr uint8_t kEventOnce = 0;
inline constexpr uint8_t kEventHourly = 1;
inline constexpr uint8_t kEventDaily = 2;
inline constexpr uint8_t kEventWeekly = 3;
inline constexpr uint8_t kEventMonthly = 4;

// The fields an administrator sets; the configuration adds the run state.
struct TEventSchedule {
  std::string Description;
  uint8_t Kind = kEventOnce;
  TDateTime StartDate = 0;  // date part used
  TDateTime EndDate = 0;
  TDateTime StartTime = 0;  // time of day used
  TDateTime EndTime = 0;
  uint16_t Interval = 0;              // N of kinds 1 to 3
  std::array<uint8_t, 7> Weekdays{};  // Sunday first, nonzero = set
  uint8_t DayRule = 0;                // 1..31 a day; 0x20..0x24 first..fourth, last rule weekday
  uint8_t RuleWeekday = 0;            // 1 Sunday .. 7 Saturday
  std::array<uint8_t, 12> Months{};   // January first
};

struct TConfigEvent {
  TEventSchedule Schedule;
  TDateTime LastRun = 0;     // 0 = never
  bool Running = false;      // not stored
  TDateTime PendingRun = 0;  // not stored: becomes LastRun when the run under way completes

  void Read(TConfigImage& image, int64_t version);
  void Write(TConfigImage& image) const;
};

// Reads a list count, then per entry the name and the item's fields, into `list`.
template <typename T>
void ReadNamedList(TConfigImage& image, int64_t version, TNamedList<T>& list) {
  const int32_t count = image.ReadCount();
  for (int32_t i = 0; i < count; ++i) {
    std::string name = image.ReadText();
    T item;
    item.Read(image, version);
    list.emplace(std::move(name), std::move(item));
  }
}

template <typename T>
void WriteNamedList(TConfigImage& image, const TNamedList<T>& list) {
  image.WriteI32(static_cast<int32_t>(list.size()));
  for (const auto& [name, item] : list) {
    image.WriteText(name);
    item.Write(image);
  }
}

}  // namespace tavrix
