#include "engine/os/os_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "engine/os/os_errors.h"
#include "engine/os/os_file_names.h"
#include "engine/os/win1254.h"

namespace tavrix {

namespace {

// The system name of a path whose last component may not exist yet: the existing parents
// resolved without case, the last component as spelled.
std::string SystemTargetName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return SystemFileName(path);
  const std::string parent = slash == 0 ? "/" : ResolveFileNameCase(path.substr(0, slash));
  const std::string joined = (parent == "/" ? "/" : parent + "/") + path.substr(slash + 1);
  const std::string existing = SystemFileName(joined);
  struct stat info;
  if (lstat(existing.c_str(), &info) == 0) return existing;
  return Win1254ToUtf8(joined);
}

}  // namespace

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
  if (slash != std::string::npos && slash > 0 && !OsForceDirectories(folder.substr(0, slash))) return false;
  const std::string name = SystemTargetName(folder);
  if (mkdir(name.c_str(), 0777) == 0) return true;
  const int error = errno;
  if (error == EEXIST && OsDirectoryExists(folder)) return true;
  SetOsLastError(error == EEXIST ? ENOTDIR : error);
  return false;
}

bool OsReplaceFile(const std::string& source, const std::string& target) {
  if (std::rename(SystemFileName(source).c_str(), SystemTargetName(target).c_str()) == 0) return true;
  CaptureOsLastError();
  return false;
}

}  // namespace tavrix
