/*
 * Makes, checks, compares and syncs folders and renames files, turning engine names into system
 * paths before each system call. Failure is a false result; the calls that change or sync
 * something also record the OS error.
 */
#include "engine/os/os_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/os/os_errors.h"
#include "engine/os/os_file_names.h"
#include "engine/os/win1254.h"

namespace tavrix {

bool OsDirectoryExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(SystemFileName(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool OsForceDirectories(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) {
    SetOsLastError(ENOENT);
    return false;
  }
  if (OsDirectoryExists(folder)) return true;
  const size_t slash = folder.find_last_of('/');
  // Parents are made first: "/a/b" asks for "/a", whose slash at 0 ends the recursion. Folders
  // made before a failure stay.
  if (slash != std::string::npos && slash > 0 && !OsForceDirectories(folder.substr(0, slash))) return false;
  const std::string name = SystemTargetFileName(folder);
  if (mkdir(name.c_str(), 0777) == 0) return true;
  const int error = errno;
  // Someone else may have made the folder since the check above, which counts as success.
  if (error == EEXIST && OsDirectoryExists(folder)) return true;
  SetOsLastError(error == EEXIST ? ENOTDIR : error);
  return false;
}

// A single rename without share-mode checks; between file systems it fails with EXDEV.
bool OsReplaceFile(const std::string& source, const std::string& target) {
  if (std::rename(SystemFileName(source).c_str(), SystemTargetFileName(target).c_str()) == 0) return true;
  CaptureOsLastError();
  return false;
}

bool OsSameFolder(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  if (stat(SystemFileName(a.empty() ? "." : a).c_str(), &first) != 0 ||
      stat(SystemFileName(b.empty() ? "." : b).c_str(), &second) != 0)
    return false;
  // Equal device and inode mean one object, however spelled, so testing one side suffices.
  return S_ISDIR(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool OsSyncFolder(const std::string& path) {
  const int fd = open(SystemFileName(path.empty() ? "." : path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    CaptureOsLastError();
    return false;
  }
  const bool synced = fsync(fd) == 0;
  // Recorded before close, which may overwrite errno.
  if (!synced) CaptureOsLastError();
  close(fd);
  return synced;
}

}  // namespace tavrix
