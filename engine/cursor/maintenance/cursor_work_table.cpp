// Work tables: a source's structure copied, the work table made and opened, and given up.
#include "engine/cursor/maintenance/cursor_work_table.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/data_table.h"
#include "engine/core/index_file.h"
#include "engine/lib/path_utils.h"

namespace tavrix {

namespace {

// Cache room of a work table's files while it is filled: nobody else sees the table before
// it is closed, and a full-text index alone keeps far more pages busy than the settings'
// default allows.
int64_t work_cache_bytes = int64_t(2) << 20;
// The index file takes keys all over its pages (every word of a record goes to the end of
// that word's entries) where the data and BLOB files grow at their ends: it gets this many
// times the room.
constexpr int64_t kIndexCacheShare = 4;

int32_t WorkCacheCount(const TBufferedFile& file, int64_t share) {
  return int32_t(std::min<int64_t>(work_cache_bytes * share / std::max(file.GetItemDiskSize(), 1), INT32_MAX));
}

// The three files of `table` given a work table's cache room, or (`work` false) the settings' again.
void SetWorkCacheRoom(TDataTable& table, bool work) {
  for (const auto& [file, share] : {std::pair<TBufferedFile*, int64_t>{&table.DataFile(), 1},
                                    std::pair<TBufferedFile*, int64_t>{&table.IndexFile(), kIndexCacheShare},
                                    std::pair<TBufferedFile*, int64_t>{&table.BlobFile(), 1}})
    file->SetMinBufferCount(work ? WorkCacheCount(*file, share) : 0);
}

}  // namespace

int64_t SetWorkTableCacheBytes(int64_t bytes) { return std::exchange(work_cache_bytes, std::max<int64_t>(bytes, 0)); }

TWorkCacheRoom::TWorkCacheRoom(TDataTable& table) : table_(table) { SetWorkCacheRoom(table_, true); }

TWorkCacheRoom::~TWorkCacheRoom() { SetWorkCacheRoom(table_, false); }

TTableStructure WorkTableStructure(TDataCursor& source) {
  TDataTable& table = *source.Table();
  TTableStructure s;
  s.LocaleID = table.GetLocaleID();
  s.UserMajorVersion = table.GetUserMajorVersion();
  s.UserMinorVersion = table.GetUserMinorVersion();
  s.Encrypted = table.IsEncrypted();
  if (s.Encrypted) s.Password = table.GetPassword();
  s.Description = table.GetDescription();
  s.IndexPageSize = table.GetIndexPageSize();
  s.BlobBlockSize = table.GetBlobBlockSize();
  s.LastAutoInc = table.GetLastAutoInc();
  s.Overwrite = true;
  s.Fields.assign(source.FieldDefinitions().begin(), source.FieldDefinitions().end());
  s.SecondaryCount = table.GetIndexCount();
  // The definitions only: pages and counters belong to the source's index file.
  for (int32_t i = 0; i <= s.SecondaryCount; ++i) s.Indexes[size_t(i)].AssignDefinition(table.GetIndexDefinition(i));
  s.Indexes[kFullTextIndexNumber].AssignDefinition(table.GetIndexDefinition(kFullTextIndexNumber));
  const TLocaleStringList& words = source.GetStopWords();
  s.StopWords.emplace();
  for (int i = 0; i < words.Count(); ++i) s.StopWords->push_back(words.Strings(i));
  s.SpaceChars = source.GetSpaceChars();
  s.IncludeChars = source.GetIncludeChars();
  return s;
}

std::string FreeWorkTableName(TDataDirectory& directory, bool* claimed, bool by_index_file) {
  TDataEngine& engine = directory.Engine();
  std::string base;
  directory.GetTempTableName(base);
  base = RemoveFileExtension(base, engine.TableDataExtension);
  // The temporary name is free among temporary tables; a table or backup of that name stays
  // untouched as well.
  const auto taken = [&](const std::string& name) {
    for (const std::string* extension :
         {&engine.TableDataExtension, &engine.TableIndexExtension, &engine.TableBlobExtension,
          &engine.TableDataBackupExtension, &engine.TableIndexBackupExtension, &engine.TableBlobBackupExtension}) {
      if (engine.FileExists(directory.GetPath() + name + *extension, directory.IsInMemory())) return true;
    }
    return directory.TableExists(name, false, false) || directory.TableExists(name, false, true);
  };
  // Thread ids repeat across pid namespaces sharing a folder, and one id's prefix and counter
  // can spell another's names: a name asked to be claimed is held by its empty data file.
  // One held by its index file is claimed by the data file first and that goes once the index
  // file is made: a data file claimed later finds the index file and gives way, so no table is
  // made over the index file and nobody deletes an index file another made.
  const bool claim = claimed != nullptr && !directory.IsInMemory() && !directory.IsRemote();
  if (claimed != nullptr) *claimed = claim;
  const auto free = [&](const std::string& name) {
    if (taken(name)) return false;
    if (!claim) return true;
    std::string data = directory.GetPath() + name + engine.TableDataExtension;
    if (!engine.ClaimFileName(data)) return false;
    std::string index = directory.GetPath() + name + engine.TableIndexExtension;
    bool held = false;
    try {
      held = by_index_file ? !engine.ClaimFileName(index) : engine.FileExists(index, false);
    } catch (...) {
      engine.DeleteFile(data, false);
      throw;
    }
    if (held || by_index_file) engine.DeleteFile(data, false);
    return !held;
  };
  if (free(base)) return base;
  for (int n = 1;; ++n) {
    const std::string name = base + "_" + std::to_string(n);
    if (free(name)) return name;
  }
}

namespace {

// A free work table name of `directory`, claimed first, given to `use` with whether it was
// claimed; when `use` fails, what it left under the name goes with the claim.
template <class Use>
std::string UseClaimedWorkTableName(TDataDirectory& directory, Use use) {
  bool claimed = false;
  const std::string name = FreeWorkTableName(directory, &claimed);
  try {
    use(name, claimed);
  } catch (...) {
    if (claimed) DiscardMadeTableFiles(directory, name, false);
    throw;
  }
  return name;
}

}  // namespace

void CreateUnderWorkTableName(TDataCursor& work, TTableStructure& structure) {
  UseClaimedWorkTableName(work.Directory(), [&](const std::string& name, bool claimed) {
    work.SetTableName(name);
    structure.NameClaimed = claimed;
    try {
      work.CreateTable(structure);
    } catch (...) {
      structure.NameClaimed = false;
      throw;
    }
    structure.NameClaimed = false;
  });
}

std::string MoveUnderWorkTableName(TDataCursor& work, TDataDirectory& directory) {
  return UseClaimedWorkTableName(directory, [&](const std::string& name, bool claimed) {
    work.MoveTableFiles(directory, name, claimed);
  });
}

std::unique_ptr<TDataCursor> CreateWorkTable(TDataCursor& source, TDataDirectory& directory,
                                             TTableStructure& structure, const std::string& table_name) {
  auto work = std::make_unique<TDataCursor>(directory);
  work->SetDisplayName(source.GetDisplayName());
  work->ResultTable = false;
  work->Exclusive = true;
  if (table_name.empty()) {
    CreateUnderWorkTableName(*work, structure);
  } else {
    work->SetTableName(table_name);
    work->CreateTable(structure);
  }
  try {
    work->Open();
    work->KeepRecordIDs = true;
    work->NoTriggers = true;
    work->SelectIndex(kNaturalOrderIndex);
    SetWorkCacheRoom(*work->Table(), true);
    // CreateTable gives an empty set the engine's defaults; the work table keeps the source's.
    const TLocaleStringList words = source.GetStopWords();
    work->SetTextIndexParams(&words, source.GetSpaceChars(), source.GetIncludeChars());
  } catch (...) {
    const std::string name = work->GetTableName();
    work.reset();
    DiscardTableFiles(directory, name);
    throw;
  }
  return work;
}

void CarryTableCounters(TDataCursor& source, TDataCursor& work) {
  work.Table()->SetLastAutoInc(source.Table()->GetLastAutoInc());
  work.Table()->SetNextRecordID(source.Table()->GetNextRecordID());
  work.SetCountersWrapped(source.GetCountersWrapped());
  CarryLostIndexDefinitions(source, work);
}

void CarryLostIndexDefinitions(TDataCursor& source, TDataCursor& work) {
  TIndexFile& index = work.Table()->IndexFile();
  if (source.Table()->IndexDefinitionsLost() && index.IsDefaultPrimaryIndex() && index.GetSecondaryIndexCount() == 0)
    index.SetDefinitionsLost(true);
}

void DiscardTableFiles(TDataDirectory& directory, const std::string& table_name) {
  try {
    directory.DeleteTable(table_name);
    return;
  } catch (...) {
  }
  // A table made only in part: what there is of it.
  TDataEngine& engine = directory.Engine();
  for (const std::string* extension :
       {&engine.TableDataExtension, &engine.TableIndexExtension, &engine.TableBlobExtension}) {
    const std::string file = directory.GetPath() + ForceFileExtension(table_name, engine.TableDataExtension, *extension);
    if (engine.FileExists(file, directory.IsInMemory())) engine.DeleteFile(file, directory.IsInMemory());
  }
}

void DiscardMadeTableFiles(TDataDirectory& directory, const std::string& table_name, bool temporary) {
  TDataEngine& engine = directory.Engine();
  const std::string stem = directory.GetPath() + table_name;
  const std::string* extensions[] = {
      temporary ? &engine.TableBlobTempExtension : &engine.TableBlobExtension,
      temporary ? &engine.TableIndexTempExtension : &engine.TableIndexExtension,
      temporary ? &engine.TableDataTempExtension : &engine.TableDataExtension};
  for (const std::string* extension : extensions) engine.DeleteFile(stem + *extension, directory.IsInMemory());
}

}  // namespace tavrix
