// Shared pieces of the tests that run a server in the test process: the log records the
// engine's log event delivers, the engine error an action raises, and the settings of a server
// on 127.0.0.1, and the items of a re-connect request.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/remote_message.h"
#include "engine/lib/engine_error.h"
#include "engine/os/system_info.h"
#include "engine/server/server_log_record.h"

namespace tavrix::testing {

struct TLogBook {
  std::mutex lock;
  std::vector<TServerLogRecord> records;
  static void Add(void* owner, const TServerLogRecord& record) {
    auto* book = static_cast<TLogBook*>(owner);
    std::lock_guard guard(book->lock);
    book->records.push_back(record);
  }
  std::vector<std::string> Texts() {
    std::lock_guard guard(lock);
    std::vector<std::string> texts;
    for (const auto& record : records) texts.push_back(LogRecordText(record));
    return texts;
  }
  bool Has(const std::string& text) {
    const auto texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // For lines another thread writes after the reply the test waited for (a logout has none).
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!Has(text)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  int Count(const std::string& prefix) {
    int count = 0;
    for (const auto& text : Texts()) count += text.rfind(prefix, 0) == 0;
    return count;
  }
  // True when a line holds `part` anywhere.
  bool Mentions(const std::string& part) {
    for (const auto& text : Texts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
};

inline uint16_t ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ETavrixEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// A server engine that logs into `log`, with both ports on 127.0.0.1 and its configuration
// on `config_file`.
inline void PrepareLoopbackServer(TDataEngine& engine, TLogBook& log, TEngineActivation& settings,
                                  const std::string& config_file) {
  engine.IsServerEngine = true;
  engine.SetServerLogEventCallback(&log, &TLogBook::Add);
  settings.MainAddress = "127.0.0.1";
  settings.AdminAddress = "127.0.0.1";
  settings.MainThreadCacheSize = 2;
  settings.ConfigFileName = config_file;
}

// The items of a re-connect request to session `handle` from this process and thread, up to
// the client thread number (the secret block, if any, follows).
inline void WriteReconnectItems(TRemoteMessage& message, uint32_t handle) {
  message.Begin();
  message.WriteInt64(kEngineVersion);
  message.WriteInt32(static_cast<int32_t>(handle));
  message.WriteByte(0);
  message.WriteText(ComputerNameStr() + std::to_string(CurrentProcessId()));
  message.WriteInt32(static_cast<int32_t>(CurrentThreadId()));
}

}  // namespace tavrix::testing
