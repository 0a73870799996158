// Shared pieces of the server tests: a log that keeps its lines, and an engine with a
// configuration on a file in a temporary folder.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/server/configuration.h"
#include "engine/server/server_log.h"
#include "test_support/temp_folder.h"

namespace tavrix::testing {

struct TLogLine {
  uint8_t kind;
  uint8_t category;
  std::string text;
};

class TCollectingLog : public TServerLog {
 public:
  void Log(uint8_t kind, uint8_t category, const std::string& text) override {
    std::lock_guard guard(lock_);
    lines_.push_back({kind, category, text});
  }
  std::vector<TLogLine> Lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }
  // Every text joined by newlines.
  std::string AllText() {
    std::string all;
    for (const TLogLine& line : Lines()) all += line.text + "\n";
    return all;
  }

 private:
  std::mutex lock_;
  std::vector<TLogLine> lines_;
};

// A configuration on `file` (a name in `folder`), loaded.
inline std::unique_ptr<TConfiguration> LoadedConfiguration(TDataEngine& engine, TServerLog& log,
                                                           const std::string& file,
                                                           const std::string& password = "") {
  auto configuration = std::make_unique<TConfiguration>(engine, &log);
  configuration->SetFileName(file);
  if (!password.empty()) configuration->SetPassword(TSecretText(password));
  configuration->Load();
  return configuration;
}

}  // namespace tavrix::testing
