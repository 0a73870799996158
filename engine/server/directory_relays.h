// Relays of a database's backup and restore call-backs to the remote client that asked for
// them: progress lines (call-back kind 4: the step text and the percent) and log lines (kind
// 5), sent while the request runs; the client keeps waiting for the final reply. Installed for
// one request only: the database's callbacks are cleared again when the relays go.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix {

class TBaseThread;
class TDataDirectory;

inline constexpr int16_t kSteppedProgressCallbackKind = 4;
inline constexpr int16_t kLogCallbackKind = 5;

class TDirectoryRelays {
 public:
  TDirectoryRelays(TBaseThread& thread, TDataDirectory& directory, bool progress, bool log);
  ~TDirectoryRelays();
  TDirectoryRelays(const TDirectoryRelays&) = delete;
  TDirectoryRelays& operator=(const TDirectoryRelays&) = delete;

  static void RelaySteppedProgress(void* owner, const std::string& text, int32_t percent);
  static void RelayLog(void* owner, const std::string& text);

 private:
  TDataDirectory& directory_;
};

}  // namespace tavrix
