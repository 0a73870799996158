// TDataDirectory: one open database of a session, a folder whose tables are the files with
// the data extension in it, or the in-memory database ("Memory"). It owns the database's
// lock file; a database whose lock file cannot be used is read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/lock_file.h"

namespace tavrix {

class TDataSession;

class TDataDirectory : public TLockFileDirectory {
 public:
  // `folder` has its trailing delimiter (empty for the in-memory database without a path).
  // Opens the lock file.
  TDataDirectory(TDataSession& session, const std::string& database_name, const std::string& folder);
  ~TDataDirectory() override;
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session() const { return session_; }
  TDataEngine& Engine() const override;
  const std::string& DatabaseName() const { return name_; }
  std::string GetPath() const override { return path_; }
  bool IsInMemory() const override;
  // The tables of the folder (files with the data extension), without extensions.
  void GetTableNames(std::vector<std::string>& names) override;
  // The database name on a server, else the folder without its trailing delimiter.
  std::string GetNameOrPath() const override;

  bool ReadOnly() const { return read_only_; }
  TDataDirectoryLocks& Locks() { return locks_; }

  int32_t UseCount = 0;
  bool KeepTablesOpen = false;

 private:
  TDataSession& session_;
  std::string name_;
  std::string path_;
  bool read_only_ = false;
  TDataDirectoryLocks locks_;
};

}  // namespace tavrix
