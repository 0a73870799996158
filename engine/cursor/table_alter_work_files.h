// Moving a rebuilt table's files into place: the closed table's files to the backup
// extensions, and a closed work table's files into another database under another name.
#pragma once

#include <string>

namespace tavrix {

class TDataCursor;
class TDataDirectory;

// The cursor's table's data, index and BLOB files under the backup extensions in the same
// database (an older backup of that name is deleted first).
void RenameFilesToBackup(TDataCursor& cursor);
// The cursor's table's files into `destination` under `new_name`.
void MoveTableFiles(TDataCursor& cursor, TDataDirectory& destination, const std::string& new_name);

}  // namespace tavrix
