// TDataCursor: adding an index and building its keys over every record, and the RecordID
// primary index built again.
//
// A build inserts the key of every live record, slot by slot, into the new index. A record the
// index cannot take (a duplicate key in a unique index, or any other failure) goes to the
// data-lost callback. Records to be removed are only noted while keys go in, and are deleted
// once every key is in: until then the build has changed nothing but the index file, so a
// build that stops or fails puts the index file back from the copy taken before it began and
// leaves the data and BLOB files untouched. The restored index never lists a freed record.
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/index_key_pass.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

using TKeyBuffer = std::vector<uint8_t>;

constexpr std::string_view kPrimaryIndexName = "Primary";

std::vector<TFieldDefinition> TableFields(TDataTable& table) {
  std::vector<TFieldDefinition> fields;
  for (int32_t i = 1; i <= table.GetFieldCount(); ++i) fields.push_back(*table.GetFieldDefAt(i));
  return fields;
}

// The cursor on the index it had, before its first record.
void ReturnToIndex(TDataCursor& cursor, uint8_t index) {
  cursor.ClearRange();
  // The descriptors may have changed under the same number: load anew.
  cursor.SelectIndex(kNaturalOrderIndex);
  if (index <= kFullTextIndexNumber) cursor.SelectIndex(index);
  cursor.RecalcRangeAndFilters();
  cursor.SetToBegin();
}

// Installs the new index's definition; its number. Nothing has changed when it raises.
uint8_t InstallDefinition(TDataCursor& cursor, const TIndexDescriptor& descriptor, bool primary, bool& pages_freed) {
  TDataTable& table = *cursor.Table();
  cursor.SelectIndex(kNaturalOrderIndex);
  if (!primary) {
    table.DefineSecondaryIndex(descriptor);
    return uint8_t(table.GetIndexCount());
  }
  // The RecordID index gives way: its pages go back to the free list for the new keys. A
  // user-defined primary index is refused by the definition itself, before anything changes.
  if (table.IsDefaultPrimaryIndex() && table.GetIndexRootPage(0) != 0) {
    cursor.SelectIndex(0);
    pages_freed = true;
    cursor.FreePageTree(cursor.GetIndexRootPage());
    cursor.SelectIndex(kNaturalOrderIndex);
  }
  table.DefinePrimaryIndex(descriptor);
  return 0;
}

void BuildIndex(TDataCursor& cursor, TIndexDescriptor descriptor, bool primary, bool drop_duplicates) {
  if (!cursor.Table()) throw std::logic_error("index build on a closed cursor");
  cursor.CommitPendingTransaction();
  cursor.CheckExclusive();
  cursor.CheckWritable();
  TDataTable& table = *cursor.Table();
  if (primary) descriptor.SetUnique(true);
  CompleteIndexKey(cursor.Errors(), table.GetIndexPageSize(), descriptor,
                   primary ? std::string(kPrimaryIndexName) : descriptor.Name(), TableFields(table));

  TDataDirectory& directory = cursor.Directory();
  const uint8_t remembered = cursor.GetCurrentIndex();
  cursor.BackupIndexFile(directory);
  uint8_t number = 0;
  bool pages_freed = false;
  try {
    number = InstallDefinition(cursor, descriptor, primary, pages_freed);
  } catch (...) {
    cursor.RestoreIndexBackup(directory, !pages_freed, true);
    ReturnToIndex(cursor, remembered);
    throw;
  }

  TIndexKeyPass build(cursor, TIndexSet().set(number), drop_duplicates);
  bool completed = false;
  try {
    completed = build.Run();
  } catch (...) {
    cursor.RestoreIndexBackup(directory, false, true);
    cursor.DiscardTableBuffers(true, true, true);
    ReturnToIndex(cursor, remembered);
    throw;
  }
  if (!completed) {
    cursor.RestoreIndexBackup(directory, false, true);
    cursor.DiscardTableBuffers(true, true, true);
    ReturnToIndex(cursor, remembered);
    if (build.UnansweredError()) std::rethrow_exception(build.UnansweredError());
    return;
  }
  if (build.RemovesRecords()) {
    try {
      build.RemoveNoted();
    } catch (...) {
      // Records are already gone, so the old index file cannot come back; the new index,
      // which lacks the records still waiting, goes instead.
      try {
        cursor.FreeIndexPages(number, true, true);
        cursor.RestoreIndexBackup(directory, true, true);
      } catch (...) {
      }
      ReturnToIndex(cursor, remembered);
      throw;
    }
  }
  // The copy goes only once the new index is on disk.
  cursor.FlushBuffers(true, true, false, true, false);
  cursor.RestoreIndexBackup(directory, true, true);
  ReturnToIndex(cursor, remembered);
}

}  // namespace

void TDataCursor::AddPrimaryIndex(const TIndexDescriptor& descriptor, bool drop_duplicates, bool /*server_progress*/) {
  BuildIndex(*this, descriptor, true, drop_duplicates);
}

void TDataCursor::AddSecondaryIndex(const TIndexDescriptor& descriptor, bool drop_duplicates,
                                    bool /*server_progress*/) {
  BuildIndex(*this, descriptor, false, drop_duplicates);
}

void TDataCursor::RebuildPrimaryKeys() {
  SetTableRecordCount(0);
  SelectIndex(kNaturalOrderIndex);
  TKeyBuffer key(size_t(kKeyBufferSize), 0);
  const uint32_t slots = GetRecordSlotCount();
  const TSlotPassReads pass_reads(*this);
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    TPinnedRecord record;
    ReadSlotForPass(*this, slot, record);
    if (record->GetStatus() == kSlotFree) continue;
    SelectIndex(0);
    IncRecordCount();
    BuildKey(record->Data(), key.data());
    IndexTree().InsertKey(key.data(), slot);
    SelectIndex(kNaturalOrderIndex);
  }
}

}  // namespace tavrix
