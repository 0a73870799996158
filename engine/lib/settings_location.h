// Where a program keeps its own files (settings records, ini files, saved tapes): beside
// the program while that folder is writable, otherwise in the user's configuration folder
// under the program's name. Paths are file-system names as they stand (UTF-8 on Linux).
#pragma once

#include <string>

namespace tavrix {

// $XDG_CONFIG_HOME when set and absolute, else $HOME/.config; no trailing '/'.
std::string UserConfigFolder();

// True when `folder` exists, has a write bit in its mode and a file can be created in it.
// (The mode is looked at because a process with every right writes anywhere.)
bool FolderWritable(const std::string& folder);

// `programFolder`/`fileName` when that folder is writable, else
// UserConfigFolder()/`programName`/`fileName` (the folder is created as needed).
std::string ProgramFilePath(const std::string& programFolder, const std::string& programName,
                            const std::string& fileName);

// The file to read: `writePath` (from ProgramFilePath) when it exists, else the copy that came
// beside the program in `programFolder` when that exists, else `writePath`.
std::string ProgramFileToRead(const std::string& programFolder, const std::string& writePath,
                              const std::string& fileName);

// The file of a registry key root: UserConfigFolder()/`root`.ini, where `root` is the key's
// path below "Software" with '\' turned into '/' (e.g. "KELVORA/BARKOD"). Its folder is
// made by whoever writes the file.
std::string RegistryIniPath(const std::string& keyRoot);

}  // namespace tavrix
