// TDataEngine: the registries of open files. Each registry operation runs under the lock of
// its registry, including the file object's own create, open, close, rename or delete.
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "engine/core/data_engine.h"
#include "engine/core/memory_file.h"
#include "engine/core/physical_file.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/file_lists.h"
#include "engine/lib/like_match.h"
#include "engine/lib/path_utils.h"
#include "engine/os/os_errors.h"
#include "engine/os/os_file_names.h"
#include "engine/os/os_files.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {

// Keeps two registries of file objects, one for memory files and one for files on disk, and runs
// creates, opens, closes, renames and deletes through them. An operation takes the lock of its
// registry, looks the name up, refuses with a negative error code if the file is in use, and
// otherwise lets the file object do the work. A disk file that is not registered is handled
// through a fresh TPhysicalFile, while a memory file exists only as long as its registry entry.
// The methods at the end find unused file names, and for disk files they reserve the name by
// creating the file.
constexpr int32_t kMissing = -static_cast<int32_t>(TAVRIX_OSENOENT);
constexpr int32_t kAccessDenied = -static_cast<int32_t>(TAVRIX_OSEACCES);

// The lock of one registry, held for a whole registry operation.
class TRegistryLock {
 public:
  // Remembers which registry was locked, so that the destructor releases the same one on every way
  // out of an operation, early returns and exceptions included.
  TRegistryLock(TDataEngine& engine, bool in_memory) : engine_(engine), in_memory_(in_memory) {
    if (in_memory_)
      engine_.LockMemoryFiles();
    else
      engine_.LockOsFiles();
  }
  ~TRegistryLock() {
    if (in_memory_)
      engine_.UnlockMemoryFiles();
    else
      engine_.UnlockOsFiles();
  }
  TRegistryLock(const TRegistryLock&) = delete;
  TRegistryLock& operator=(const TRegistryLock&) = delete;

 private:
  TDataEngine& engine_;
  bool in_memory_;
};

}  // namespace

// Takes no lock itself, so the registry's lock must already be held, as it is in FileExists.
bool TDataEngine::FindFileEntry(std::string_view name, bool in_memory, size_t& position) {
  return (in_memory ? memory_files_ : os_files_).Find(name, position);
}

bool TDataEngine::FileExists(const std::string& name, bool in_memory, bool made) {
  TRegistryLock lock(*this, in_memory);
  size_t position = 0;
  if (FindFileEntry(name, in_memory, position)) return true;
  // For a memory file the registry has the last word; a disk file may exist without an entry, so
  // the disk is asked as well.
  return !in_memory && (made ? OsMadeFileExists(name) : OsFileExists(name));
}

// Returns a negative error code on failure. A closed entry of that name is reused with new flags,
// which happens with memory files since they stay registered after closing; an open one is
// refused.
int32_t TDataEngine::CreateFile(const std::string& name, bool in_memory, bool temporary, bool hidden,
                                TBaseFile*& file, bool made) {
  TRegistryLock lock(*this, in_memory);
  TOpenFileRegistry& registry = in_memory ? memory_files_ : os_files_;
  file = nullptr;
  if (TBaseFile* entry = registry.FindFile(name)) {
    if (entry->IsOpen()) return kAccessDenied;
    entry->Exclusive = true;
    entry->Temporary = temporary;
    entry->Hidden = hidden;
    entry->Made = made;
    file = entry;
    return entry->CreateFile();
  }
  std::unique_ptr<TBaseFile> created;
  if (in_memory)
    created = std::make_unique<TMemoryFile>(this);
  else
    created = std::make_unique<TPhysicalFile>(this);
  created->FileName = name;
  created->Exclusive = true;
  created->Temporary = temporary;
  created->Hidden = hidden;
  created->Made = made;
  const int32_t result = created->CreateFile();
  // The object enters the registry only after its create succeeded; on failure it is destroyed
  // here and file stays null.
  if (result < 0) return result;
  file = registry.Insert(std::move(created));
  return result;
}

// On entry read_only is the mode asked for, and on return it is the mode the file object ended up
// with. The file is set only when the result is not negative.
int32_t TDataEngine::OpenFile(const std::string& name, bool in_memory, bool exclusive, bool temporary, bool hidden,
                              bool& read_only, bool& read_only_attribute, TBaseFile*& file) {
  TRegistryLock lock(*this, in_memory);
  TOpenFileRegistry& registry = in_memory ? memory_files_ : os_files_;
  file = nullptr;
  read_only_attribute = false;
  if (TBaseFile* entry = registry.FindFile(name)) {
    // The flags are set only while nobody has the file open. Once it is open it can be shared, but
    // only if neither the present user nor the new one wants it exclusively.
    if (!entry->IsOpen()) {
      entry->Exclusive = exclusive;
      entry->Temporary = temporary;
      entry->Hidden = hidden;
    } else if (entry->Exclusive || exclusive) {
      return kAccessDenied;
    }
    entry->ReadOnly = read_only;
    const int32_t result = entry->OpenFile();
    read_only = entry->ReadOnly;
    read_only_attribute = entry->ReadOnlyAttribute;
    if (result >= 0) file = entry;
    return result;
  }
  // A memory file without an entry does not exist, so there is nothing to open; a disk file may
  // simply not be registered yet.
  if (in_memory) return kMissing;
  auto opened = std::make_unique<TPhysicalFile>(this);
  opened->FileName = name;
  opened->Exclusive = exclusive;
  opened->Temporary = temporary;
  opened->Hidden = hidden;
  opened->ReadOnly = read_only;
  const int32_t result = opened->OpenFile();
  read_only = opened->ReadOnly;
  read_only_attribute = opened->ReadOnlyAttribute;
  if (result < 0) return result;
  file = registry.Insert(std::move(opened));
  return result;
}

int32_t TDataEngine::CloseFile(TBaseFile* file, bool in_memory, uint32_t handle) {
  TRegistryLock lock(*this, in_memory);
  TOpenFileRegistry& registry = in_memory ? memory_files_ : os_files_;
  const int index = registry.IndexOf(file);
  // The pointer is looked up before it is used, so one that is no longer registered gives kMissing
  // without being dereferenced.
  if (index < 0 || !file->IsOpen()) return kMissing;
  file->CloseFile(handle);
  // Other handles may still hold the file open, and then the entry must stay. After the last close
  // a temporary file is deleted and a disk file just leaves the registry. An ordinary memory file
  // stays registered, because its entry is the only thing that keeps its contents.
  if (!file->IsOpen()) {
    if (file->Temporary) {
      file->DeleteFile();
      registry.Remove(static_cast<size_t>(index));
    } else if (!in_memory) {
      registry.Remove(static_cast<size_t>(index));
    }
  }
  return 0;
}

int32_t TDataEngine::RenameFile(const std::string& old_name, bool in_memory, const std::string& new_name,
                                bool over_empty) {
  TRegistryLock lock(*this, in_memory);
  TOpenFileRegistry& registry = in_memory ? memory_files_ : os_files_;
  size_t position = 0;
  // A registered target name blocks the rename even when that file is closed.
  if (registry.Find(new_name, position)) return kAccessDenied;
  if (registry.Find(old_name, position)) {
    TBaseFile* entry = registry.At(position);
    if (entry->IsOpen()) return kAccessDenied;
    const int32_t result = entry->RenameFile(new_name, over_empty);
    // The entry is taken out and inserted again so that the registry files it under its new name.
    if (result >= 0) registry.Insert(registry.Take(position));
    return result;
  }
  if (in_memory) return kMissing;
  // An unregistered disk file needs no entry for this: a local object with the old name does the
  // rename and is then dropped.
  TPhysicalFile on_disk(this);
  on_disk.FileName = old_name;
  return on_disk.RenameFile(new_name, over_empty);
}

int32_t TDataEngine::DeleteFile(const std::string& name, bool in_memory) {
  TRegistryLock lock(*this, in_memory);
  TOpenFileRegistry& registry = in_memory ? memory_files_ : os_files_;
  size_t position = 0;
  if (registry.Find(name, position)) {
    TBaseFile* entry = registry.At(position);
    if (entry->IsOpen()) return kAccessDenied;
    const int32_t result = entry->DeleteFile();
    // The entry is dropped whatever the delete returned, so a later call for this name goes to the
    // disk.
    registry.Remove(position);
    return result;
  }
  if (in_memory) return kMissing;
  TPhysicalFile on_disk(this);
  on_disk.FileName = name;
  return on_disk.DeleteFile();
}

int32_t TDataEngine::DeleteFiles(const std::vector<std::string>& names, bool in_memory, size_t& failed,
                                 size_t& deleted) {
  TRegistryLock lock(*this, in_memory);
  TOpenFileRegistry& registry = in_memory ? memory_files_ : os_files_;
  deleted = 0;
  // The whole list is checked before anything is deleted, so one open file stops the call with
  // nothing gone. The loop counts in failed itself, which leaves the index of the offending name
  // there for the caller, or names.size() when no name was refused.
  for (failed = 0; failed < names.size(); ++failed) {
    const TBaseFile* entry = registry.FindFile(names[failed]);
    if (entry && entry->IsOpen()) return kAccessDenied;
    if (in_memory && entry == nullptr) return kMissing;
  }
  int32_t result = 0;
  if (!in_memory && !OsDeleteFiles(names, &failed, &deleted)) result = -static_cast<int32_t>(TranslateOsError());
  // After a partial failure on disk, only the leading names counted in deleted lose their entries.
  // With five names and deleted at 2, the entries of names 0 and 1 go and the other three stay.
  // For memory files, removing the entry is the deletion.
  const size_t gone = in_memory ? names.size() : deleted;
  for (size_t i = 0; i < gone; ++i) {
    size_t position = 0;
    if (registry.Find(names[i], position)) registry.Remove(position);
  }
  if (in_memory) deleted = gone;
  return result;
}

int32_t TDataEngine::ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& moves, bool in_memory,
                                  size_t& failed) {
  TRegistryLock lock(*this, in_memory);
  TOpenFileRegistry& registry = in_memory ? memory_files_ : os_files_;
  // As in DeleteFiles, sources and targets are checked before the first move, and failed names the
  // pair that was refused.
  for (failed = 0; failed < moves.size(); ++failed) {
    const TBaseFile* from = registry.FindFile(moves[failed].first);
    const TBaseFile* to = registry.FindFile(moves[failed].second);
    if ((from && from->IsOpen()) || (to && to->IsOpen())) return kAccessDenied;
    if (in_memory && from == nullptr) return kMissing;
  }
  if (!in_memory) {
    if (!OsReplaceFiles(moves, &failed)) return -static_cast<int32_t>(TranslateOsError(OsLastError()));
    return 0;
  }
  for (const auto& [source, target] : moves) {
    size_t position = 0;
    if (registry.Find(target, position)) registry.Remove(position);
    // The source is looked up only after the target was removed, because that removal can shift
    // positions.
    registry.Find(source, position);
    std::unique_ptr<TBaseFile> moved = registry.Take(position);
    moved->RenameFile(target);
    registry.Insert(std::move(moved));
  }
  return 0;
}

// Disk names come from a folder listing without the registry lock. Memory names are matched with
// their full FileName, path included, and cut down to the bare name afterwards.
void TDataEngine::GetTableNames(bool in_memory, const std::string& pattern, std::vector<std::string>& names,
                                bool with_extension) {
  names.clear();
  if (!in_memory) {
    ListFileNames(names, pattern, with_extension);
    return;
  }
  TRegistryLock lock(*this, true);
  for (size_t i = 0; i < memory_files_.Count(); ++i) {
    const std::string& file_name = memory_files_.At(i)->FileName;
    if (!MatchWildcard(file_name, pattern, false, false, {})) continue;
    const std::string bare = FileNameFromPath(file_name);
    names.push_back(with_extension ? bare : RemoveFileExtension(bare));
  }
}

std::string TDataEngine::ClaimNewFileName(const std::string& stem, int first, const std::string& extension,
                                          bool in_memory) {
  constexpr int kMostNames = 1000;
  std::string name;
  // Tries 1000 numbers from first on, so with first 0 the last one is 999. If none is free, the
  // error reports the last name tried.
  for (int n = first; n < first + kMostNames; ++n) {
    name = stem + std::to_string(n) + extension;
    if (FileExists(name, in_memory)) continue;
    // A memory name is returned without being reserved, so another thread can take it before the
    // caller creates the file. A disk name is returned only once ClaimFileName has created it.
    if (in_memory || ClaimFileName(name)) return name;
  }
  TEngineErrorContext context;
  context.ErrorTableName = name;
  RaiseError(TranslateOsError(EEXIST), context);
}

bool TDataEngine::ClaimFileName(std::string& name) {
  // The folder as spelled on disk: the claim and every later use of the name are one file.
  name = ResolveFileNameCase(name);
  const TOsFileHandle claimed = OsCreateNewFile(name);
  if (claimed != kInvalidFileHandle) {
    // Only the handle is given up; the file stays on disk and holds the name for the caller.
    OsCloseFile(claimed);
    return true;
  }
  const int error = OsLastError();
  // Someone else took the name first, so the caller goes on to the next number. Other errors would
  // meet the next number too, so they are raised.
  if (error == EEXIST) return false;
  TEngineErrorContext context;
  context.ErrorTableName = name;
  RaiseError(TranslateOsError(error), context);
}

std::string TDataEngine::MakeUpgradeFileName(const std::string& directory, const std::string& extension,
                                             bool in_memory) {
  // Thread ids repeat across machines and pid namespaces sharing the folder: the claim keeps
  // two processes off one name.
  const int64_t thread_id = static_cast<int32_t>(CurrentThreadId());
  // The id is widened to 64 bits before its sign is dropped, since the lowest 32-bit value has no
  // positive counterpart in 32 bits. An id of -1234567 gives the prefix 12345, and the first name
  // tried in the folder is 123450 plus the extension.
  const std::string prefix = std::to_string(std::llabs(thread_id)).substr(0, 5);
  return ClaimNewFileName(AppendPathDelimiter(directory) + prefix, 0, extension, in_memory);
}

void TDataEngine::FreeOsFiles() {
  TRegistryLock lock(*this, false);
  os_files_.Clear();
}

void TDataEngine::FreeMemoryFiles() {
  TRegistryLock lock(*this, true);
  memory_files_.Clear();
}

size_t TDataEngine::RegisteredFileCount(bool in_memory) {
  TRegistryLock lock(*this, in_memory);
  return (in_memory ? memory_files_ : os_files_).Count();
}

}  // namespace tavrix
