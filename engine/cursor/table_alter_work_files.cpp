/*
 * Both functions run the same rename from the cursor's directory, where the flag chooses between
 * backup and live extensions, after checking that the table is closed.
 */
#include "engine/cursor/table_alter_work_files.h"

#include "engine/cursor/data_cursor.h"

namespace tavrix {

void RenameFilesToBackup(TDataCursor& cursor) {
  cursor.CheckTableClosed();
  cursor.Directory().RenameTableFiles(cursor.GetTableName(), cursor.Directory(), true, cursor.GetTableName());
}

void MoveTableFiles(TDataCursor& cursor, TDataDirectory& destination, const std::string& new_name) {
  cursor.CheckTableClosed();
  cursor.Directory().RenameTableFiles(cursor.GetTableName(), destination, false, new_name);
}

}  // namespace tavrix
