// TDataCursor: a closed table's files renamed to backups or moved under another name.
#include "engine/cursor/data_cursor.h"

namespace tavrix {

void TDataCursor::RenameFilesToBackup() {
  CheckTableClosed();
  directory_.RenameTableFiles(table_name_, directory_, true, table_name_);
}

void TDataCursor::MoveTableFiles(TDataDirectory& destination, const std::string& new_name, bool name_claimed) {
  CheckTableClosed();
  directory_.RenameTableFiles(table_name_, destination, false, new_name, name_claimed);
}

}  // namespace tavrix
