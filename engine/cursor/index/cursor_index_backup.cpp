// TDataCursor: the copy of the table's index file kept while an index is built.
#include <stdexcept>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

void TDataCursor::BackupIndexFile(TDataDirectory& directory) {
  if (!table_) throw std::logic_error("index backup of a closed cursor");
  table_->BackupIndexFile(directory);
}

void TDataCursor::RestoreIndexBackup(TDataDirectory& directory, bool keep, bool delete_backup) {
  if (!table_) throw std::logic_error("index restore of a closed cursor");
  table_->RestoreIndexBackup(directory, keep, delete_backup);
  if (keep) return;
  // The restored descriptors replace the ones the cursor copied.
  if (GetCurrentIndex() <= kFullTextIndexNumber) LoadIndexDescriptor();
  SaveChangeCounters();
}

}  // namespace tavrix
