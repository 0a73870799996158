/*
 * Brings up the engine for one command and, when a folder is given, a session and its directory.
 * The engine is activated and its lock settings applied before the session is created, and
 * passwords are added before the directory opens. The engine owns the session, so the class keeps
 * plain pointers and frees sessions in its destructor.
 */
#include "tools/tvx/tvx_database.h"

#include <cstdlib>
#include <iostream>

#include "engine/os/os_folders.h"
#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

namespace {

// Log lines of the engine (a recreated index file) go to standard error.
void PrintLogLine(void*, const std::string& text) { std::cerr << PeopleText(text) << std::endl; }

// A setting from the environment: unset or empty keeps `value`.
void ReadLockSetting(const char* variable, uint16_t& value) {
  const char* text = std::getenv(variable);
  // The limit makes the cast lossless; a value outside 0 to 65535 raises EUsage naming the
  // variable.
  if (text && *text) value = static_cast<uint16_t>(ParseCount(text, variable, UINT16_MAX));
}

}  // namespace

void ApplyLockSettings(TDataEngine& engine) {
  // The transaction lock's values are the starting point, and the result goes to all three kinds
  // of lock.
  uint16_t retries = engine.TableTransLockRetryCount;
  uint16_t wait = engine.TableTransLockWaitTime;
  ReadLockSetting("TVX_LOCK_RETRIES", retries);
  ReadLockSetting("TVX_LOCK_WAIT", wait);
  engine.TableReadLockRetryCount = engine.TableWriteLockRetryCount = engine.TableTransLockRetryCount = retries;
  engine.TableReadLockWaitTime = engine.TableWriteLockWaitTime = engine.TableTransLockWaitTime = wait;
}

TTvxDatabase::TTvxDatabase(const std::string& folder, const std::string& password) {
  if (!OsDirectoryExists(folder)) throw EUsage("no database folder " + PeopleText(folder));
  engine_.LoadLocales();
  engine_.Activate(TEngineActivation{});
  ApplyLockSettings(engine_);
  session_ = engine_.CreateSession();
  if (!password.empty()) session_->AddPassword(password);
  directory_ = session_->OpenDirectory("", folder, false);
  directory_->SetLogCallback(nullptr, &PrintLogLine);
}

// `session_` and `directory_` stay null, so only Engine() may be used on such an object.
TTvxDatabase::TTvxDatabase() {
  engine_.LoadLocales();
  engine_.Activate(TEngineActivation{});
}

// Runs before the member `engine_` is destroyed, so the sessions go while their engine still
// exists.
TTvxDatabase::~TTvxDatabase() { engine_.FreeSessions(); }

TDataTable& TTvxDatabase::OpenTable(const std::string& table_name) {
  return *directory_->OpenTable(table_name, table_name, false, false, false, false, false, true);
}

}  // namespace tavrix::tvx
