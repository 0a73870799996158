// Where the server's parts write their log lines. The server object implements it (it builds
// the full log record and hands it to the engine's log events); tests collect the lines.
// Texts never carry a password.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix {

// Kinds of a log line.
inline constexpr uint8_t kLogInformation = 0;
inline constexpr uint8_t kLogWarning = 1;
inline constexpr uint8_t kLogError = 2;

// Categories used by the configuration and the scheduled events.
inline constexpr uint8_t kLogCategoryConfiguration = 14;
inline constexpr uint8_t kLogCategoryScheduledEvent = 15;

class TServerLog {
 public:
  virtual ~TServerLog() = default;
  // Called from any server thread; must be thread-safe.
  virtual void Log(uint8_t kind, uint8_t category, const std::string& text) = 0;
};

}  // namespace tavrix
