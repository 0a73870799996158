// What stands at a file's name (a file, a folder, a link that leads nowhere), where a write
// through the name must go, and a file's access: its mode bits, owner and group. For the
// files a program keeps to itself and replaces whole (settings, configurations): a new copy
// is made private, takes the old file's access, and is moved over the file a link leads to,
// so the link and the file's readers stay as they were. Names are engine text (os_files.h);
// failures are reported by the result and recorded as the last OS error.
#pragma once

#include <cstdint>
#include <string>

#include "engine/os/os_files.h"

namespace tavrix {

enum class TOsEntryKind : uint8_t {
  kMissing,      // no entry of that name, in a folder that exists and can be searched
  kFile,         // a regular file, itself or at the end of symbolic links
  kFolder,       // a folder, itself or at the end of symbolic links
  kOther,        // a device, a pipe or a socket
  kUnreachable,  // a link that leads nowhere, a folder that is missing or may not be searched
};

// What `name` names, links followed. kMissing is the only answer that means "nothing there";
// for kUnreachable the last OS error says why.
TOsEntryKind OsEntryKind(const std::string& name);

// The name of the file a write through `name` must replace: `name` itself when it is no
// symbolic link or does not exist, else the file at the end of its links (engine text), or
// the name the last link gives a file not made yet. Empty when the links lead into a folder
// that is missing or may not be searched (the last OS error then says why).
std::string OsLinkTarget(const std::string& name);

struct TOsFileAccess {
  uint32_t mode = 0600;  // permission bits
  uint32_t owner = 0;
  uint32_t group = 0;
};

// The access of the file `name` names, links followed.
bool OsGetFileAccess(const std::string& name, TOsFileAccess& access);

// Gives the file behind `handle` the mode, owner and group of `access`. Where the owner or
// the group cannot be given (a process that may not give files away), the file keeps this
// process's owner and group and only the owner's bits of the mode, so nobody reads it who
// could not read the file it copies. False when even that fails.
bool OsSetFileAccess(TOsFileHandle handle, const TOsFileAccess& access);

// Creates `name` as a new, empty file readable and writable by its owner only (mode 0600)
// and opens it exclusively, as OsCreateFile does. A file or link already at the name is
// removed first (never followed); a folder there fails the call.
TOsFileHandle OsCreatePrivateFile(const std::string& name);

}  // namespace tavrix
