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
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

using TKeyBuffer = std::vector<uint8_t>;

constexpr std::string_view kPrimaryIndexName = "Primary";

// A slot read for a pass over the whole table. An exclusive cursor's reads are never refused;
// a second refusal is damage.
void ReadSlotForPass(TDataCursor& cursor, uint32_t slot, TPinnedRecord& record) {
  if (!cursor.ReadRecordBuffer(slot, kReadForward, true, record.Out(), true) &&
      !cursor.ReadRecordBuffer(slot, kReadForward, true, record.Out(), true))
    cursor.RaiseIndexCorrupt();
}

// Whole percents of a pass over the slots: a report each time the percent has moved by the
// cursor's progress step since the last one, and 100 at the end.
class TPassProgress {
 public:
  TPassProgress(TDataCursor& cursor, uint32_t slots)
      : cursor_(cursor), slots_(slots), step_(cursor.GetProgressStep()) {}

  void Advance(uint32_t slot) {
    if (slots_ == 0) return;
    const int32_t percent = int32_t(uint64_t(slot) * 100 / slots_);
    if (percent < last_ + step_) return;
    cursor_.DoProgress(percent);
    last_ = percent;
  }
  void Finish() {
    if (last_ != 100) cursor_.DoProgress(100);
  }

 private:
  TDataCursor& cursor_;
  uint32_t slots_;
  int32_t step_;
  int32_t last_ = 0;
};

// The keys of one new index over every live record, and the records it leaves out.
class TIndexBuild {
 public:
  TIndexBuild(TDataCursor& cursor, uint8_t index, bool drop_duplicates)
      : cursor_(cursor), index_(index), drop_duplicates_(drop_duplicates) {}

  // True when every live record went in or was noted for removal; false when the build was
  // stopped. Errors outside a record's key (reading a slot, the progress callback) pass.
  bool Run() {
    const uint32_t slots = cursor_.GetRecordSlotCount();
    TPassProgress progress(cursor_, slots);
    TKeyBuffer key(size_t(kKeyBufferSize), 0);
    cursor_.SelectIndex(kNaturalOrderIndex);
    if (cursor_.GetTableRecordCount() > 0) {
      for (uint32_t slot = 1; slot <= slots; ++slot) {
        TPinnedRecord record;
        ReadSlotForPass(cursor_, slot, record);
        if (record->GetStatus() != kSlotFree) {
          try {
            AddKey(record->Data(), slot, key);
          } catch (const std::exception&) {
            RecordFailed(slot);
          }
          cursor_.SelectIndex(kNaturalOrderIndex);
          if (!continue_) break;
        }
        progress.Advance(slot);
      }
    }
    progress.Finish();
    return continue_;
  }

  // Deletes the records noted, in slot order, from everything but the new index (which never
  // took them).
  void RemoveNoted() {
    for (const uint32_t slot : removals_) {
      TPinnedRecord record;
      ReadSlotForPass(cursor_, slot, record);
      cursor_.DeleteRecordExceptIndex(*record, index_);
    }
    removals_.clear();
  }

  bool RemovesRecords() const { return !removals_.empty(); }
  // The error that stopped the build because no callback was there to agree to the loss.
  const std::exception_ptr& UnansweredError() const { return unanswered_; }

 private:
  void AddKey(std::span<const uint8_t> record, uint32_t slot, TKeyBuffer& key) {
    cursor_.SelectIndex(index_);
    cursor_.BuildKey(record, key.data());
    TIndexTree& tree = cursor_.IndexTree();
    if (cursor_.CurrentIndex().Unique() && tree.KeyExists(key.data())) {
      if (drop_duplicates_) {
        removals_.push_back(slot);
        return;
      }
      tree.RaiseDuplicateKey();
    }
    tree.InsertKey(key.data(), slot);
  }

  // Called inside the handler of the record's error.
  void RecordFailed(uint32_t slot) {
    const std::exception_ptr error = std::current_exception();
    bool engine_error = false;
    uint16_t code = 0;
    std::string index_name;
    try {
      throw;
    } catch (const ETavrixEngineError& failure) {
      engine_error = true;
      code = failure.ErrorCode();
      index_name = failure.Context().ErrorIndexName;
    } catch (...) {
    }
    // Once told to stop asking, the last answer holds for engine errors; any other failure
    // is always told.
    if (!stop_asking_ || !engine_error) {
      const bool key_violation = code == TAVRIX_KEYVIOL;
      if (!cursor_.DoDataLost(key_violation ? dlKeyViolation : dlUnknown, key_violation ? index_name : "",
                              continue_, stop_asking_))
        unanswered_ = error;
    }
    // A record the index does not hold leaves the table with the others, so that the index
    // and the data agree.
    if (continue_) removals_.push_back(slot);
  }

  TDataCursor& cursor_;
  uint8_t index_;
  bool drop_duplicates_;
  bool continue_ = true;
  bool stop_asking_ = false;
  std::vector<uint32_t> removals_;
  std::exception_ptr unanswered_;
};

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

  TIndexBuild build(cursor, number, drop_duplicates);
  bool completed = false;
  try {
    completed = build.Run();
  } catch (...) {
    cursor.RestoreIndexBackup(directory, false, true);
    cursor.DiscardTableBuffers(false, true, true);
    ReturnToIndex(cursor, remembered);
    throw;
  }
  if (!completed) {
    cursor.RestoreIndexBackup(directory, false, true);
    cursor.DiscardTableBuffers(false, true, true);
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
  cursor.FlushBuffers(true, false, false, true, false);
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
