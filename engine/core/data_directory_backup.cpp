// TDataDirectory: backup of tables into one backup file and restore from it (layout in
// backup_file.h), with their log lines and progress reports.
//
// A backup holds every transaction byte of the database, so no session anywhere writes while
// it copies, and all its tables are of one moment. A restore holds the transaction bytes and
// every table region, so nobody reads or writes meanwhile. Neither writes over a live file
// part-way: the backup file and the restored tables' files are written beside their places
// and moved there only when all of them are complete.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/core/backup_file.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/lib/date_format.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/os/name_fold.h"
#include "engine/os/os_file_names.h"
#include "engine/os/os_folders.h"

namespace tavrix {

namespace {

// Files written before they are moved into place are named "~tvx-TAG-N.tmp", TAG standing
// for the database, so that those a killed backup or restore left behind are known as its own.
constexpr const char* kStagingExtension = ".tmp";

std::string StagingPrefix(const std::string& database_path) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "%08x", unsigned(crc32(0, reinterpret_cast<const Bytef*>(database_path.data()),
                                                        uInt(database_path.size()))));
  return std::string("~tvx-") + tag + "-";
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string MomentText() { return FormatDateTime("c", Now()); }

std::string FolderOf(const std::string& path) { return path.substr(0, path.size() - FileNameFromPath(path).size()); }

// Whether the name has the extension of one of a table's files.
bool IsTableFileName(const TDataEngine& engine, const std::string& path) {
  const std::string name = FileNameFromPath(path);
  for (const std::string* extension :
       {&engine.TableDataExtension, &engine.TableIndexExtension, &engine.TableBlobExtension,
        &engine.TableDataTempExtension, &engine.TableIndexTempExtension, &engine.TableBlobTempExtension}) {
    if (!extension->empty() && RemoveFileExtension(name, *extension).size() != name.size()) return true;
  }
  return false;
}

// Holds one of the database's whole-database locks for a scope.
class TWholeDatabaseLock {
 public:
  using TStep = void (TDataDirectoryLocks::*)();
  TWholeDatabaseLock(TDataDirectoryLocks& locks, TStep lock, TStep unlock) : locks_(locks), unlock_(unlock) {
    (locks_.*lock)();
  }
  ~TWholeDatabaseLock() {
    try {
      (locks_.*unlock_)();
    } catch (...) {
    }
  }
  TWholeDatabaseLock(const TWholeDatabaseLock&) = delete;
  TWholeDatabaseLock& operator=(const TWholeDatabaseLock&) = delete;

 private:
  TDataDirectoryLocks& locks_;
  TStep unlock_;
};

}  // namespace

// Files written beside their targets, each for a table (or the backup file); those not
// moved into place are deleted at the end of the scope. Failures are raised as errors of the
// database about the file's owner: the staging names are nobody's business.
class TStagedFiles {
 public:
  TStagedFiles(const TDataDirectory& directory, bool in_memory)
      : directory_(directory),
        engine_(directory.Engine()),
        in_memory_(in_memory),
        prefix_(StagingPrefix(FoldName(directory.GetPath()))) {}
  ~TStagedFiles() {
    for (const auto& move : moves_) engine_.DeleteFile(move.first, in_memory_);
  }
  TStagedFiles(const TStagedFiles&) = delete;
  TStagedFiles& operator=(const TStagedFiles&) = delete;

  // A new staging file in `folder` that is to become `target`, made exclusively and left
  // open. One staged earlier for the same target gives way to it.
  void Create(TEngineFile& file, const std::string& folder, const std::string& target, const std::string& owner) {
    for (size_t i = moves_.size(); i-- > 0;) {
      if (FoldName(moves_[i].second) != FoldName(target)) continue;
      engine_.DeleteFile(moves_[i].first, in_memory_);
      moves_.erase(moves_.begin() + static_cast<std::ptrdiff_t>(i));
      owners_.erase(owners_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    file.InMemory = in_memory_;
    file.Exclusive = true;
    uint32_t n = 1;
    while (engine_.FileExists(folder + prefix_ + std::to_string(n) + kStagingExtension, in_memory_)) ++n;
    file.FileName = folder + prefix_ + std::to_string(n) + kStagingExtension;
    try {
      file.CreateNew();
    } catch (const ETavrixEngineError& error) {
      directory_.RaiseDatabaseError(error.ErrorCode(), owner);
    }
    moves_.emplace_back(file.FileName, target);
    owners_.push_back(owner);
  }

  // Deletes what an earlier backup or restore of this database that was killed left in
  // `folder`: its staging files and, with `asides`, the second names its moves gave the
  // table files they replaced ("NAME.EXT~N"). The caller holds the database's transaction
  // bytes, so no backup or restore of it is running; a file some process still has open is
  // refused by the delete and stays.
  void RemoveLeftovers(const std::string& folder, bool asides) {
    if (in_memory_) return;
    std::vector<std::string> names;
    engine_.GetTableNames(false, folder + prefix_ + "*" + kStagingExtension, names, true);
    for (const std::string& name : names)
      if (AllDigits(name.substr(prefix_.size(), name.size() - prefix_.size() - std::strlen(kStagingExtension))))
        engine_.DeleteFile(folder + name, false);
    if (!asides) return;
    for (const std::string* extension :
         {&engine_.TableDataExtension, &engine_.TableIndexExtension, &engine_.TableBlobExtension}) {
      if (extension->empty()) continue;
      engine_.GetTableNames(false, folder + "*" + *extension + "~*", names, true);
      for (const std::string& name : names)
        if (AllDigits(name.substr(name.rfind('~') + 1))) engine_.DeleteFile(folder + name, false);
    }
  }

  const std::vector<std::string>& Owners() const { return owners_; }
  // The targets staged for `owner`, in the order they were staged.
  std::vector<std::string> TargetsOf(const std::string& owner) const {
    std::vector<std::string> targets;
    for (size_t i = 0; i < moves_.size(); ++i)
      if (owners_[i] == owner) targets.push_back(moves_[i].second);
    return targets;
  }

  // Moves every staged file over its target.
  void MoveIntoPlace() {
    size_t failed = 0;
    const int32_t result = engine_.ReplaceFiles(moves_, in_memory_, failed);
    if (result < 0)
      directory_.RaiseDatabaseError(static_cast<uint16_t>(-result), failed < owners_.size() ? owners_[failed] : "");
    moves_.clear();
    owners_.clear();
  }

 private:
  const TDataDirectory& directory_;
  TDataEngine& engine_;
  bool in_memory_;
  std::string prefix_;
  std::vector<std::pair<std::string, std::string>> moves_;
  std::vector<std::string> owners_;
};

namespace {

// A table opened for the backup, closed again at the end of the scope.
class TTableHold {
 public:
  TTableHold(TDataDirectory& directory, TDataTable* table) : directory_(directory), table_(table) {}
  ~TTableHold() {
    try {
      directory_.CloseTable(table_, false, false, false, false);
    } catch (...) {
    }
  }
  TTableHold(const TTableHold&) = delete;
  TTableHold& operator=(const TTableHold&) = delete;

 private:
  TDataDirectory& directory_;
  TDataTable* table_;
};

// A copy's progress, reported under the name of the file it is copied for.
struct TCopyProgress {
  TDataDirectory* Directory;
  std::string FileName;
};

void ReportCopyProgress(void* owner, const std::string& /*copied*/, int percent) {
  auto* progress = static_cast<TCopyProgress*>(owner);
  progress->Directory->DoProgress(progress->FileName, percent);
}

}  // namespace

void TDataDirectory::DoProgress(const std::string& file_name, int32_t percent) {
  if (!progress_callback_) return;
  if (IsRemote()) {
    progress_callback_.Call(progress_callback_.Owner, file_name, percent);
    return;
  }
  const std::string name = FileNameFromPath(file_name);
  const TDataEngine& engine = Engine();
  const std::pair<const std::string&, const char*> kinds[] = {{engine.TableDataExtension, " (data)"},
                                                              {engine.TableIndexExtension, " (indexes)"},
                                                              {engine.TableBlobExtension, " (BLOBs)"}};
  for (const auto& [extension, suffix] : kinds) {
    if (extension.empty()) continue;
    const std::string bare = RemoveFileExtension(name, extension);
    if (bare.size() == name.size()) continue;
    progress_callback_.Call(progress_callback_.Owner, bare + suffix, percent);
    return;
  }
}

bool TDataDirectory::TrapMaintenanceError(const std::string& what, const std::function<void()>& work) {
  last_maintenance_error_ = nullptr;
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    last_maintenance_error_ = std::current_exception();
    DoLog("Error during " + what + " of database " + GetNameOrPath() + " - " + error.what());
  }
  return false;
}

// What a server relays goes to this database's callbacks, as far as they were asked for.
TRemoteBackupCallbacks TDataDirectory::RelayCallbacks(bool progress_wanted, bool log_wanted) {
  TRemoteBackupCallbacks callbacks;
  if (progress_wanted)
    callbacks.Progress = [this](const std::string& step, int32_t percent) { DoProgress(step, percent); };
  if (log_wanted) callbacks.Log = [this](const std::string& line) { DoLog(line); };
  return callbacks;
}

// ---- backup ----

bool TDataDirectory::Backup(const std::string& file_name, const std::string& description, uint8_t level,
                            const std::vector<std::string>& table_names, bool progress_wanted,
                            bool log_wanted) {
  if (RemoteOnServer())
    return RemoteBackup(*session_.Connection(), RemoteHandle, file_name, description, level, table_names,
                        RelayCallbacks(progress_wanted, log_wanted));
  CommitActiveTransaction();
  DoLog("Backup of database " + GetNameOrPath() + " started at " + MomentText());
  if (!TrapMaintenanceError("backup", [&] { WriteBackup(file_name, description, level, table_names); }))
    return false;
  DoLog("Backup of database " + GetNameOrPath() + " completed at " + MomentText());
  return true;
}

void TDataDirectory::WriteBackup(const std::string& file_name, const std::string& description, uint8_t level,
                                 const std::vector<std::string>& table_names) {
  // Written over a table's file, or as one beside them, the backup would destroy a table or
  // pose as one.
  if (!IsInMemory() && IsTableFileName(Engine(), file_name) && OsSameFolder(FolderOf(file_name), path_))
    RaiseDatabaseError(TAVRIX_OSEACCES, file_name);
  TWholeDatabaseLock no_writers(locks_, &TDataDirectoryLocks::TransactionLockAll,
                                &TDataDirectoryLocks::TransactionUnlockAll);
  TDataEngine& engine = Engine();
  TStagedFiles staged(*this, false);
  staged.RemoveLeftovers(FolderOf(file_name), false);
  {
    TEngineFile backup(engine);
    staged.Create(backup, FolderOf(file_name), file_name, file_name);
    DoLog("Backup file " + file_name + " created");
    TBackupHeader header;
    header.Description = description;
    header.Time = Now();
    for (const std::string& name : table_names)
      header.TableNames.push_back(TableNameFromPath(name, engine.TableDataExtension));
    WriteBackupHeader(backup, header);
    TBackupStreams streams;
    for (const std::string& name : table_names) BackupTable(backup, name, level, streams);
    if (!table_names.empty()) WriteBackupChecksums(backup, streams);
    backup.Flush();
  }
  staged.MoveIntoPlace();
  OsSyncFolder(FolderOf(file_name));
}

void TDataDirectory::BackupTable(TEngineFile& backup, const std::string& table_name, uint8_t level,
                                 TBackupStreams& streams) {
  const std::string reduced = TableNameFromPath(table_name, Engine().TableDataExtension);
  DoLog("Starting backup of table " + reduced);
  TDataTable* table = OpenTable(table_name, table_name, false, false, false, false, false, true);
  TTableHold hold(*this, table);
  const auto copy = [&](TEngineFile& file, const char* kind) {
    // Writers are kept out, so the size stays what the stream copies.
    const uint64_t size = file.GetFileSize();
    WriteBackupU64(backup, size);
    DoLog("Backing up table " + reduced + kind + std::to_string(size) + " bytes");
    TCopyProgress target{this, file.FileName};
    const TStreamProgress progress{&target, &ReportCopyProgress};
    const uint64_t start = BackupPosition(backup);
    file.SaveToEngineFile(backup, level, GetProgressStepPercent(), progress);
    streams.Add(backup, start, PlainFileCrc(file, size), true);
  };
  WriteBackupText(backup, FileNameFromPath(table->DataFile().FileName));
  WriteBackupU32(backup, table->GetBlobFieldCount());
  copy(table->DataFile(), " (data) ");
  WriteBackupText(backup, FileNameFromPath(table->IndexFile().FileName));
  copy(table->IndexFile(), " (index) ");
  if (table->GetBlobFieldCount() != 0) {
    WriteBackupText(backup, FileNameFromPath(table->BlobFile().FileName));
    copy(table->BlobFile(), " (BLOBs) ");
  }
  DoLog("Backup of table " + reduced + " completed");
}

// ---- backup information ----

bool TDataDirectory::GetBackupInfo(const std::string& file_name, std::string& description,
                                   std::vector<std::string>& table_names, TDateTime& backup_time) {
  if (RemoteOnServer())
    return RemoteBackupInfo(*session_.Connection(), RemoteHandle, file_name, description, backup_time, table_names);
  table_names.clear();
  try {
    TEngineFile backup(Engine());
    backup.FileName = file_name;
    backup.Exclusive = true;
    backup.ReadOnly = true;
    backup.Open();
    TBackupHeader header;
    ReadBackupHeader(backup, GetNameOrPath(), header);
    description = header.Description;
    table_names = std::move(header.TableNames);
    backup_time = header.Time;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- restore ----

bool TDataDirectory::Restore(const std::string& file_name, const std::vector<std::string>& table_names,
                             bool progress_wanted, bool log_wanted) {
  if (RemoteOnServer())
    return RemoteRestore(*session_.Connection(), RemoteHandle, file_name, table_names,
                         RelayCallbacks(progress_wanted, log_wanted));
  CommitActiveTransaction();
  DoLog("Restore of database " + GetNameOrPath() + " started at " + MomentText());
  if (!TrapMaintenanceError("restore", [&] { ReadRestore(file_name, table_names); })) return false;
  DoLog("Restore of database " + GetNameOrPath() + " completed at " + MomentText());
  return true;
}

void TDataDirectory::ReadRestore(const std::string& file_name, const std::vector<std::string>& table_names) {
  TWholeDatabaseLock no_writers(locks_, &TDataDirectoryLocks::TransactionLockAll,
                                &TDataDirectoryLocks::TransactionUnlockAll);
  TEngineFile backup(Engine());
  backup.FileName = file_name;
  backup.Exclusive = true;
  backup.ReadOnly = true;
  backup.Open();
  DoLog("Backup file " + file_name + " read");
  TWholeDatabaseLock no_readers(locks_, &TDataDirectoryLocks::WriteLockAll, &TDataDirectoryLocks::WriteUnlockAll);
  const std::string database = GetNameOrPath();
  const std::string& data_extension = Engine().TableDataExtension;
  // Every table asked for is read completely before the first one is put in place.
  TStagedFiles staged(*this, IsInMemory());
  staged.RemoveLeftovers(path_, true);
  TBackupHeader header;
  ReadBackupHeader(backup, database, header);
  // Every stream read, with the checksums of those restored.
  TBackupStreams streams;
  // The backup's own spelling of each table restored: a backup made before İ folded to i may
  // hold two tables that one name now answers; their files would be one, so restoring both is
  // refused rather than one silently taking the other's place.
  std::vector<std::string> restored_names;
  for (size_t section = 0; section < header.TableNames.size(); ++section) {
    const std::string data_name = ReadBackupFileName(backup, database);
    const uint32_t blob_fields = ReadBackupU32(backup);
    const uint64_t data_size = ReadBackupU64(backup);
    const std::string stored_table = TableNameFromPath(data_name, data_extension);
    const std::string key = FoldName(stored_table);
    // A name takes the table spelled as it, İ and I told apart, where the backup holds one.
    const auto spelled_as = [&](const std::string& a, const std::string& b) {
      return CompareShortTextNoCase(a, b) == 0 && !DifferInDottedI(a, b);
    };
    const std::string* wanted = nullptr;
    for (const std::string& name : table_names) {
      const std::string asked = TableNameFromPath(name, data_extension);
      if (FoldName(asked) != key) continue;
      const bool other_spelled_as = std::any_of(header.TableNames.begin(), header.TableNames.end(),
                                                [&](const std::string& held) {
                                                  const std::string table = TableNameFromPath(held, data_extension);
                                                  return table != stored_table && spelled_as(table, asked);
                                                });
      if (spelled_as(stored_table, asked) || !other_spelled_as) {
        wanted = &name;
        break;
      }
    }
    if (wanted != nullptr) {
      for (const std::string& earlier : restored_names)
        if (FoldName(earlier) == key && earlier != stored_table) RaiseDatabaseError(TAVRIX_TABLEEXISTS, stored_table);
      restored_names.push_back(stored_table);
      StageTable(staged, backup, TableNameFromPath(*wanted, data_extension), data_name, blob_fields, data_size,
                 streams);
      continue;
    }
    const auto skip = [&](uint64_t size) {
      const uint64_t start = BackupPosition(backup);
      backup.SkipStoredStream(backup, size);
      streams.Add(backup, start, 0, false);
    };
    skip(data_size);
    const std::string index_name = ReadCompanionFileName(backup, database, data_name);
    skip(ReadBackupU64(backup));
    if (blob_fields != 0) {
      ReadCompanionFileName(backup, database, data_name, index_name);
      skip(ReadBackupU64(backup));
    }
  }
  // A backup that carries checksums must give back exactly what it was made of; one written
  // without them is taken as it is.
  if (!header.TableNames.empty()) CheckBackupChecksums(backup, database, streams);
  for (const std::string& table_name : staged.Owners()) {
    TDataTable* open = FindOpenTable(table_name);
    if (open == nullptr) continue;
    if (open->FileUsers() > 0 || open->InTransaction()) RaiseDatabaseError(TAVRIX_OSEACCES, table_name);
    // Kept open without users here: it lets go of its files, which are about to change.
    CloseFilesForMaintenance(*open);
    TakeTable(open);
  }
  // A journal left by a writer that was cut short belongs to the files being replaced: were
  // it left, the next open would roll the restored files back with it. It is settled on the
  // old files first, so that they are whole should the moves below not happen.
  if (!IsInMemory()) {
    std::vector<std::string> settled;
    for (const std::string& table_name : staged.Owners()) {
      if (std::find(settled.begin(), settled.end(), table_name) != settled.end()) continue;
      settled.push_back(table_name);
      std::array<std::string, TTableJournal::kFileCount> files;
      const std::vector<std::string> targets = staged.TargetsOf(table_name);
      std::copy_n(targets.begin(), std::min(targets.size(), files.size()), files.begin());
      try {
        RecoverClosedTableJournal(Engine(), files);
      } catch (const ETavrixEngineError& error) {
        RaiseDatabaseError(error.ErrorCode(), table_name);
      }
    }
  }
  staged.MoveIntoPlace();
  if (!IsInMemory()) OsSyncFolder(path_);
}

void TDataDirectory::StageTable(TStagedFiles& staged, TEngineFile& backup, const std::string& table_name,
                                const std::string& data_name, uint32_t blob_fields, uint64_t data_size,
                                TBackupStreams& streams) {
  DoLog("Starting restore of table " + table_name);
  CheckWritable(table_name);
  const auto load = [&](const std::string& stored_name, uint64_t size, const char* kind) {
    TEngineFile file(Engine());
    // A table's new files get the folded spelling; existing ones keep theirs.
    std::string target = path_ + stored_name;
    if (!Engine().FileExists(target, IsInMemory())) target = FoldedFileName(target);
    staged.Create(file, path_, target, table_name);
    DoLog("Restoring table " + table_name + kind + std::to_string(size) + " bytes");
    TCopyProgress progress_target{this, target};
    const TStreamProgress progress{&progress_target, &ReportCopyProgress};
    const uint64_t start = BackupPosition(backup);
    file.LoadFromEngineFile(backup, size, GetProgressStepPercent(), progress);
    file.Flush();
    streams.Add(backup, start, PlainFileCrc(file, size), true);
  };
  load(data_name, data_size, " (data) ");
  const std::string index_name = ReadCompanionFileName(backup, GetNameOrPath(), data_name);
  load(index_name, ReadBackupU64(backup), " (indexes) ");
  if (blob_fields != 0) {
    const std::string blob_name = ReadCompanionFileName(backup, GetNameOrPath(), data_name, index_name);
    load(blob_name, ReadBackupU64(backup), " (BLOBs) ");
  }
  DoLog("Restore of table " + table_name + " completed");
}

}  // namespace tavrix
