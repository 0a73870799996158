// Questions about files by name, and the two rules that turn an engine name into the file
// system's: names are engine text (Windows-1254) and the file system's are UTF-8, so every
// name is converted on its way out and back; and the engine's names compare without regard
// to case (the engine's locale-independent name fold), the file system's do not. A lookup
// that misses the exact spelling of a folder or file takes the entry that matches it under
// the name fold, preferring the folded (lower-case) spelling, which is the one new table
// files get. Entries whose names have no Windows-1254 form are invisible to the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix {

// The path of the existing file or folder that `path` names without regard to case, one
// component at a time; `path` itself when it exists as spelled or nothing matches (the
// components that do exist are still resolved, so a file can be created beside them).
// Engine text in and out.
std::string ResolveFileNameCase(const std::string& path);

// As ResolveFileNameCase, but the answer is the file system's own name (UTF-8), the one to
// hand to a system call.
std::string SystemFileName(const std::string& path);

// The system name of a path whose last component may not exist yet: the existing parents
// resolved without case, the last component as an existing file spells it, else as given.
std::string SystemTargetFileName(const std::string& path);
// Another file in `path`'s folder whose name folds like `path`'s last component only because İ
// folds to i (a file named before that fold beside one named after it: two tables then, one
// name now); empty when there is none. Engine text in, the other file's name out.
std::string DottedISibling(const std::string& path);
// `path` with its last component folded to lower case: the spelling new table files get.
std::string FoldedFileName(const std::string& path);

// 0 writable, 1 read-only (no write bit in the file's mode), 255 when the file is missing
// (the last OS error then says why).
uint8_t GetFileReadOnlyState(const std::string& name);

// The last-write time in local time as a DOS date-time (date in the high 16 bits, time in
// the low 16); -1 when the file is missing, is a folder, or its time has no DOS form.
int32_t GetFileDosTime(const std::string& name);

// True when `name` is an existing file (not a folder).
bool OsFileExists(const std::string& name);
// True when a file of exactly this spelling exists: one stat, no search for other letter cases.
bool OsFileExistsAsSpelled(const std::string& name);
// For a name the engine makes (a temporary table's), whose files it creates folded: whether
// it exists in any letter case, as OsFileExists answers, without listing a folder found as
// spelled while the name has few spellings (the spelled and folded ones are tried first).
bool OsMadeFileExists(const std::string& name);
// The same for a name already in the system's spelling (UTF-8), made once for a name looked
// up often.
bool OsSystemFileExists(const std::string& system_name);
// The size of the file (not a folder) of that system spelling, -1 when there is none: one stat.
int64_t OsSystemFileSize(const std::string& system_name);

// Clears `names` and adds the engine name of every file (hidden and read-only ones too, no
// folders) in `folder` (found without regard to case), in the order the folder lists them.
void ListFolderFiles(const std::string& folder, std::vector<std::string>& names);

}  // namespace tavrix
