/*
 * Chooses the paths for a program's settings files by testing the program folder and falling back
 * to the user's configuration folder. ProgramFilePath picks the place to write, and its result is
 * passed to ProgramFileToRead, which may still pick the copy beside the program. Nothing is
 * cached: the environment and the disk are consulted on every call.
 */
#include "engine/lib/settings_location.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix {
namespace {

// Stops at one character so that the root "/" survives.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Join(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, which is relative to the current directory.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

void CreateFolders(const std::string& folder) {
  // The error is dropped, so a folder that could not be made shows up only when the caller opens
  // the file.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

}  // namespace

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return WithoutTrailingSlash(xdg);
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the result is "/tmp/.config".
  return WithoutTrailingSlash(std::string(home && home[0] ? home : "/tmp") + "/.config");
}

bool FolderWritable(const std::string& folder) {
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  // mkstemp writes the unique name over the X's, so the string must be modifiable, and it creates
  // a new file, so no existing file is opened or removed by the probe.
  std::string probe = Join(folder, ".write-probe-XXXXXX");
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string ProgramFilePath(const std::string& programFolder, const std::string& programName,
                            const std::string& fileName) {
  if (FolderWritable(programFolder)) return Join(programFolder, fileName);
  const std::string folder = UserConfigFolder() + "/" + programName;
  CreateFolders(folder);
  return folder + "/" + fileName;
}

std::string ProgramFileToRead(const std::string& programFolder, const std::string& writePath,
                              const std::string& fileName) {
  std::error_code ignored;
  // This overload reports a failed check as false instead of throwing.
  if (std::filesystem::exists(writePath, ignored)) return writePath;
  const std::string beside = Join(programFolder, fileName);
  return std::filesystem::exists(beside, ignored) ? beside : writePath;
}

std::string RegistryIniPath(const std::string& keyRoot) {
  std::string root = keyRoot;
  for (char& c : root)
    if (c == '\\') c = '/';
  const std::string software = "Software/";
  // Delimiters are converted first so that "Software\KELVORA\BARKOD" matches and leaves
  // "KELVORA/BARKOD". The match is case-sensitive.
  if (root.size() > software.size() && root.compare(0, software.size(), software) == 0)
    root.erase(0, software.size());
  return UserConfigFolder() + "/" + root + ".ini";
}

}  // namespace tavrix
