// The engine as tvx uses it: one engine, one local session and the database folder of the
// command line, made for one command and freed after it.
#pragma once

#include <memory>
#include <string>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"

namespace tavrix::tvx {

// The engine's table, transaction and read lock tries and waits from TVX_LOCK_RETRIES and
// TVX_LOCK_WAIT (milliseconds), where they are set.
void ApplyLockSettings(TDataEngine& engine);

class TTvxDatabase {
 public:
  // `folder` and `password` are engine text. A folder that does not exist is a usage error:
  // opening a database would make its lock file there.
  TTvxDatabase(const std::string& folder, const std::string& password);
  // The engine alone, for commands on files outside a database: no session or directory.
  TTvxDatabase();
  ~TTvxDatabase();
  TTvxDatabase(const TTvxDatabase&) = delete;
  TTvxDatabase& operator=(const TTvxDatabase&) = delete;

  TDataEngine& Engine() { return engine_; }
  TDataSession& Session() { return *session_; }
  TDataDirectory& Directory() { return *directory_; }
  // The table shared, its headers checked; closed with the database.
  TDataTable& OpenTable(const std::string& table_name);

 private:
  TDataEngine engine_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
};

}  // namespace tavrix::tvx
