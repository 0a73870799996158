#include "engine/core/data_directory.h"

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

constexpr size_t kMaxDatabaseNameLength = 60;

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, const std::string& database_name, const std::string& folder)
    : session_(session), name_(database_name.substr(0, kMaxDatabaseNameLength)), path_(folder), locks_(*this) {
  if (!session_.IsRemote()) {
    locks_.Open();
    read_only_ = locks_.LockingOff();
  }
}

TDataDirectory::~TDataDirectory() = default;

TDataEngine& TDataDirectory::Engine() const { return session_.Engine(); }

bool TDataDirectory::IsInMemory() const { return SameTextAscii(TrimBlanks(name_), "Memory"); }

void TDataDirectory::GetTableNames(std::vector<std::string>& names) {
  Engine().GetTableNames(IsInMemory(), path_ + "*" + Engine().TableDataExtension, names, false);
}

std::string TDataDirectory::GetNameOrPath() const {
  if (session_.IsRemote() || session_.UsesDatabaseNames()) return name_;
  return RemovePathDelimiter(path_);
}

}  // namespace tavrix
