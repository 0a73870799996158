// Folders, and replacing a file in one step. Names are engine text (Windows-1254) with '/'
// and are found without regard to case, as in os_files.h. Failures are reported by the result
// and recorded as the last OS error; nothing raises.
#pragma once

#include <string>

namespace tavrix {

// True when `path` names an existing folder.
bool OsDirectoryExists(const std::string& path);

// Creates the folder with every missing parent; true when it exists afterwards. A path that
// names an existing file fails with ENOTDIR.
bool OsForceDirectories(const std::string& path);

// Moves `source` over `target` in one step: a reader of `target` sees the old file or the new
// one, never a mixture or none. For files a single process owns (settings, configurations);
// the share modes of table files are not consulted.
bool OsReplaceFile(const std::string& source, const std::string& target);
// True when both paths name one existing folder, however each is spelled.
bool OsSameFolder(const std::string& a, const std::string& b);
// Writes the folder's entries (files made, renamed or deleted in it) through to the disk.
bool OsSyncFolder(const std::string& path);

}  // namespace tavrix
