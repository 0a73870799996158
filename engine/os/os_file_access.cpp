/*
 * Turns engine names into system paths and asks the file system about them, with lstat where a
 * link itself matters and stat where its target does. A caller replacing a file takes the place
 * from OsLinkTarget, makes the copy with OsCreatePrivateFile and carries the rights over with
 * OsGetFileAccess and OsSetFileAccess. A created file is locked and entered in the OS layer's
 * handle table under one hold of its mutex, and failures leave their errno in the thread's slot.
 */
#include "engine/os/os_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "engine/os/os_errors.h"
#include "engine/os/os_file_handles.h"
#include "engine/os/os_file_names.h"
#include "engine/os/win1254.h"

namespace tavrix {

namespace {

TOsEntryKind Unreachable(int error) {
  SetOsLastError(error);
  return TOsEntryKind::kUnreachable;
}

// The folder part of a system path ("." for a bare name).
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// `path` with its folders' real names, when the folder holding it exists.
bool InRealFolder(const std::string& path, std::string& out) {
  // The file itself is not asked about, so a name not made yet still gets a full path. realpath
  // allocates the text, which free releases.
  std::unique_ptr<char, decltype(&std::free)> folder(realpath(ParentFolder(path).c_str(), nullptr), &std::free);
  if (!folder) return false;
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  out = std::string(folder.get()) == "/" ? "/" + base : std::string(folder.get()) + "/" + base;
  return true;
}

// The system path at the end of the link `path`: an existing file, or the name the last link
// gives to a file not made yet (in a folder that exists).
bool LinkTarget(const std::string& path, std::string& out) {
  if (std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free); resolved) {
    out = resolved.get();
    return true;
  }
  // ENOENT may mean that just the last file is not made yet, which the walk below finds out;
  // another error ends the search here.
  if (errno != ENOENT) return CaptureOsLastError(), false;
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT || !InRealFolder(current, out)) return CaptureOsLastError(), false;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) break;
    char text[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), text, sizeof text - 1);
    if (length < 0) return CaptureOsLastError(), false;
    const std::string link(text, static_cast<size_t>(length));
    // A relative link counts from the folder that holds it: /a/cfg leading to new.ini gives
    // /a/new.ini, and if that is missing the walk ends with the real name of /a before it.
    current = link.front() == '/' ? link : ParentFolder(current) + "/" + link;
  }
  SetOsLastError(ELOOP);
  return false;
}

}  // namespace

TOsEntryKind OsEntryKind(const std::string& name) {
  const std::string path = SystemFileName(name);
  struct stat info;
  // lstat sees the link itself, so a link that leads nowhere is not taken for a missing name.
  if (lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error != ENOENT) return Unreachable(error);
    // Nothing at the name: missing only when the folder that would hold it is there.
    struct stat folder;
    if (stat(ParentFolder(path).c_str(), &folder) != 0) return Unreachable(errno);
    if (!S_ISDIR(folder.st_mode)) return Unreachable(ENOTDIR);
    return TOsEntryKind::kMissing;
  }
  if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0) return Unreachable(errno);
  if (S_ISREG(info.st_mode)) return TOsEntryKind::kFile;
  if (S_ISDIR(info.st_mode)) return TOsEntryKind::kFolder;
  return TOsEntryKind::kOther;
}

std::string OsLinkTarget(const std::string& name) {
  const std::string path = SystemFileName(name);
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
  std::string target;
  if (!LinkTarget(path, target)) return {};
  std::string engine_name;
  if (!TryUtf8ToWin1254(target, engine_name)) {
    SetOsLastError(EILSEQ);
    return {};
  }
  return engine_name;
}

bool OsGetFileAccess(const std::string& name, TOsFileAccess& access) {
  struct stat info;
  if (stat(SystemFileName(name).c_str(), &info) != 0) {
    CaptureOsLastError();
    return false;
  }
  // The mask drops the file type bits: 0100644 becomes 0644.
  access.mode = info.st_mode & 07777;
  access.owner = info.st_uid;
  access.group = info.st_gid;
  return true;
}

bool OsSetFileAccess(TOsFileHandle handle, const TOsFileAccess& access) {
  // Owner first: a change of owner clears the set-id bits that the mode then sets again.
  const bool given = fchown(handle, access.owner, access.group) == 0;
  // Without the owner and group, 0640 becomes 0600 and 04755 becomes 0700, so the set-id bits go
  // too.
  if (fchmod(handle, given ? (access.mode & 07777) : (access.mode & 0700)) != 0) {
    CaptureOsLastError();
    return false;
  }
  return true;
}

TOsFileHandle OsCreatePrivateFile(const std::string& name) {
  const std::string path = SystemTargetFileName(name);
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      SetOsLastError(EISDIR);
      return kInvalidFileHandle;
    }
    if (unlink(path.c_str()) != 0) {
      CaptureOsLastError();
      return kInvalidFileHandle;
    }
  }
  // O_EXCL fails the call if something has come to stand at the name since the unlink, and the
  // mode is private from the first moment.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    CaptureOsLastError();
    return kInvalidFileHandle;
  }
  std::lock_guard<std::mutex> guard(os_detail::HandleTableMutex());
  // The write lock on the share byte shuts out shared and exclusive opens alike. If it fails, the
  // new file is removed again, and a conflict is reported as EBUSY.
  if (const int error = os_detail::SetOfdLock(fd, F_WRLCK, os_detail::kShareModeByte, 1); error != 0) {
    close(fd);
    unlink(path.c_str());
    SetOsLastError(error == EAGAIN || error == EACCES ? EBUSY : error);
    return kInvalidFileHandle;
  }
  os_detail::TOsHandleState state;
  state.lock_fd = fd;
  os_detail::RegisterHandle(fd, std::move(state));
  return fd;
}

}  // namespace tavrix
