#include "tools/tvx/tvx_database.h"

#include <iostream>

#include "engine/os/os_folders.h"
#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

namespace {

// Log lines of the engine (a recreated index file) go to standard error.
void PrintLogLine(void*, const std::string& text) { std::cerr << PeopleText(text) << std::endl; }

}  // namespace

TTvxDatabase::TTvxDatabase(const std::string& folder, const std::string& password) {
  if (!OsDirectoryExists(folder)) throw EUsage("no database folder " + PeopleText(folder));
  engine_.LoadLocales();
  engine_.Activate(TEngineActivation{});
  session_ = engine_.CreateSession();
  if (!password.empty()) session_->AddPassword(password);
  directory_ = session_->OpenDirectory("", folder, false);
  directory_->SetLogCallback(nullptr, &PrintLogLine);
}

TTvxDatabase::TTvxDatabase() {
  engine_.LoadLocales();
  engine_.Activate(TEngineActivation{});
}

TTvxDatabase::~TTvxDatabase() { engine_.FreeSessions(); }

TDataTable& TTvxDatabase::OpenTable(const std::string& table_name) {
  return *directory_->OpenTable(table_name, table_name, false, false, false, false, false, true);
}

}  // namespace tavrix::tvx
