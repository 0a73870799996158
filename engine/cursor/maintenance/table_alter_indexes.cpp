// TTableAlter: the index rebuild in place. The index file is copied into the work folder
// first; indexes that go are dropped, added and changed ones are emptied and defined anew, and
// one pass over the records builds every changed index together. Records a changed index
// refuses are removed only after the pass, so a stopped rebuild puts the index file back from
// its copy and has touched nothing else.
#include <algorithm>
#include <optional>

#include "engine/cursor/index/index_key_pass.h"
#include "engine/cursor/maintenance/table_alter.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

// Frees the index's pages and leaves an empty slot for its new definition. The RecordID
// primary index keeps its pages when freed as an index, so they are returned here.
void EmptyIndex(TDataCursor& cursor, uint8_t number) {
  if (number == 0 && cursor.IsDefaultPrimaryIndex()) {
    cursor.SelectIndex(0);
    if (const uint32_t root = cursor.GetIndexRootPage(); root != 0) cursor.FreePageTree(root);
    cursor.SelectIndex(kNaturalOrderIndex);
    return;
  }
  cursor.FreeIndexPages(number, false, false);
}

}  // namespace

void TTableAlter::RebuildIndexes() {
  TDataDirectory& work = *work_directory_;
  cursor_.BackupIndexFile(work);
  std::optional<TIndexKeyPass> pass;
  TIndexSet changed;
  bool completed = false;
  auto restore = [&] {
    cursor_.RestoreIndexBackup(work, false, true);
    cursor_.DiscardTableBuffers(true, true, true);
    // Parameters handed over for the rebuild are not to be written at Close.
    cursor_.LoadTextIndexParams();
  };
  try {
    cursor_.SelectIndex(kNaturalOrderIndex);
    const int32_t current = cursor_.GetIndexCount();
    const int32_t wanted = s_.SecondaryCount;
    for (int32_t n = current; n > wanted; --n) cursor_.FreeIndexPages(uint8_t(n), false, true);
    for (int32_t n = wanted; n > current; --n) {
      cursor_.DefineIndex(uint8_t(n), s_.Indexes[size_t(n)]);
      changed.set(size_t(n));
    }
    for (int32_t i = 0; i <= std::min(current, wanted); ++i) {
      if (!cursor_.IndexDefinitionChanged(cursor_.GetIndexDefinition(uint8_t(i)), s_.Indexes[size_t(i)], s_.Fields))
        continue;
      changed.set(size_t(i));
      EmptyIndex(cursor_, uint8_t(i));
      cursor_.DefineIndex(uint8_t(i), s_.Indexes[size_t(i)]);
    }
    const uint8_t text = kFullTextIndexNumber;
    if (TextParamsChanged() ||
        cursor_.IndexDefinitionChanged(cursor_.GetIndexDefinition(text), s_.Indexes[text], s_.Fields)) {
      changed.set(text);
      EmptyIndex(cursor_, text);
      cursor_.DefineIndex(text, s_.Indexes[text]);
    }
    cursor_.SetIndexCount(uint8_t(wanted));
    if (changed.test(text)) cursor_.SetTextIndexParams(&stop_words_, s_.SpaceChars, s_.IncludeChars);
    pass.emplace(cursor_, changed);
    completed = changed.none() || pass->Run();
  } catch (...) {
    restore();
    throw;
  }
  if (!completed) {
    restore();
    if (const std::exception_ptr error = pass->UnansweredError()) {
      try {
        std::rethrow_exception(error);
      } catch (const ETavrixEngineError& failure) {
        const bool key_violation = failure.ErrorCode() == TAVRIX_KEYVIOL;
        RaiseDataLoss(failure.ErrorCode(), key_violation ? dlKeyViolation : dlUnknown,
                      key_violation ? failure.Context().ErrorIndexName : "", pass->UnansweredRecordID(),
                      failure.what());
      }
    }
    return;
  }
  try {
    pass->RemoveNoted();
    WriteDefinitions();
  } catch (...) {
    // Records may be gone already: the rebuilt index stays, and the copy of the old one is
    // kept beside the table.
    try {
      cursor_.RestoreIndexBackup(work, true, false);
    } catch (...) {
    }
    throw;
  }
  cursor_.RestoreIndexBackup(work, true, no_backup_);
}

}  // namespace tavrix
