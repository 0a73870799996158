// The server's 416-byte log record, handed unchanged to the engine's log events.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine_hooks.h"
#include "engine/lib/dates.h"

namespace tavrix {

// Log categories of the server object and its connection threads (the configuration's and
// the scheduled events' are in server_log.h).
inline constexpr uint8_t kLogCategoryRequest = 0;
inline constexpr uint8_t kLogCategoryStart = 1;
inline constexpr uint8_t kLogCategoryStop = 2;
inline constexpr uint8_t kLogCategoryConnect = 3;
inline constexpr uint8_t kLogCategoryReconnect = 4;
inline constexpr uint8_t kLogCategoryDisconnect = 5;
inline constexpr uint8_t kLogCategoryLogin = 6;
inline constexpr uint8_t kLogCategoryLogout = 7;
inline constexpr uint8_t kLogCategoryDeadSession = 8;
inline constexpr uint8_t kLogCategoryReconnectRefused = 9;
inline constexpr uint8_t kLogCategoryAddressBlocked = 10;
inline constexpr uint8_t kLogCategoryConnectRefused = 11;
inline constexpr uint8_t kLogCategoryInvalidLogin = 12;
inline constexpr uint8_t kLogCategoryLoginRefused = 13;

struct TLogEntry {
  uint8_t Kind = 0;
  uint8_t Category = 0;
  uint32_t SessionId = 0;
  uint32_t ThreadId = 0;
  uint16_t RequestCode = 0;
  std::string UserName;
  bool Encrypted = false;
  std::string ClientAddress;
  int64_t ClientVersion = 0;
  std::string Text;
  TDateTime Time = 0;
};

// Field offsets of the record.
namespace log_record {
inline constexpr size_t kTime = 0, kKind = 8, kCategory = 9, kText = 10, kServerVersion = 266, kClientVersion = 274,
                        kAddress = 282, kEncrypted = 343, kUser = 344, kRequestCode = 375, kRequestName = 377,
                        kThreadId = 408, kSessionId = 412;
}

TServerLogRecord BuildLogRecord(const TLogEntry& entry);
// The text field of a record (for hosts that show it).
std::string LogRecordText(const TServerLogRecord& record);

}  // namespace tavrix
