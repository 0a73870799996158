/*
 * Finds the system's spelling of an engine name and answers questions about the file behind it.
 * SystemFileName is the base: it takes the path as spelled if that exists, else walks it by
 * component and searches folders for another letter case, and most of the lookups here go through
 * it. The calls that take a system name, and OsFileExistsAsSpelled, skip that search and cost one
 * stat. Nothing is cached, so an answer holds just for the moment it was asked.
 */
#include "engine/os/os_file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "engine/os/name_fold.h"
#include "engine/os/os_errors.h"
#include "engine/os/win1254.h"

namespace tavrix {

namespace {

// An empty folder stands for the current one, so the name stays relative; after / no second slash
// is added.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// lstat makes a link that leads nowhere count as existing, so its spelling is kept and no other
// letter case is sought.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of the system folder `folder` whose engine name equals `name` (engine text)
// without regard to case; empty when none does. Of several, the folded (lower-case)
// spelling wins, then the first in byte order.
std::string FindCaseVariant(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  const std::string folded = Win1254ToUtf8(FoldName(name));
  std::string best;
  std::string entry_name;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (!TryUtf8ToWin1254(candidate, entry_name)) continue;
    if (CompareShortTextNoCase(entry_name, name) != 0) continue;
    if (candidate == folded) {
      best = candidate;
      break;
    }
    // Taking the least in byte order makes the choice independent of the order the folder lists:
    // of KUNDE.DBF and Kunde.dbf the first wins, as U sorts before u.
    if (best.empty() || candidate < best) best = candidate;
  }
  closedir(dir);
  return best;
}

bool StatFile(const std::string& name, struct stat& info) {
  if (stat(SystemFileName(name).c_str(), &info) != 0) {
    CaptureOsLastError();
    return false;
  }
  return true;
}

}  // namespace

std::string SystemFileName(const std::string& path) {
  const std::string spelled = Win1254ToUtf8(path);
  if (path.empty() || Exists(spelled)) return spelled;
  std::string resolved = path.front() == '/' ? "/" : "";
  size_t start = 0;
  // With a folder data and no new.dat in it, DATA/New.dat first resolves to data; New.dat then
  // finds no match, and data/New.dat is returned. Empty components are skipped, so doubled slashes
  // collapse.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string next = JoinPath(resolved, Win1254ToUtf8(component));
    if (component != "." && component != ".." && !Exists(next)) {
      const std::string variant = FindCaseVariant(resolved, component);
      if (variant.empty()) {
        // Nothing further can exist: keep the rest as spelled.
        return start <= path.size() ? JoinPath(next, Win1254ToUtf8(path.substr(start))) : next;
      }
      next = JoinPath(resolved, variant);
    }
    resolved = next;
  }
  return resolved;
}

std::string ResolveFileNameCase(const std::string& path) {
  // Lossless: every component is either the caller's own or an entry that has an engine name.
  return Utf8ToWin1254(SystemFileName(path));
}

// The parent is resolved on its own first, so a new file lands in the folder that exists whatever
// its spelling, while its own name keeps the caller's letters.
std::string SystemTargetFileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return SystemFileName(path);
  const std::string parent = slash == 0 ? "/" : ResolveFileNameCase(path.substr(0, slash));
  const std::string joined = (parent == "/" ? "/" : parent + "/") + path.substr(slash + 1);
  const std::string existing = SystemFileName(joined);
  struct stat info;
  if (lstat(existing.c_str(), &info) == 0) return existing;
  return Win1254ToUtf8(joined);
}

// Beside İNDEX.DBF, index.dbf is a sibling, as the names fold alike and differ in İ at the first
// letter; for INDEX.DBF it is not. The file itself cannot match, since it does not differ from
// itself. The first match listed is returned without its folder, and a folder that cannot be
// opened also gives empty.
std::string DottedISibling(const std::string& path) {
  const std::string resolved = ResolveFileNameCase(path);
  const size_t slash = resolved.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : resolved.substr(0, slash == 0 ? 1 : slash);
  const std::string name = resolved.substr(slash == std::string::npos ? 0 : slash + 1);
  DIR* dir = opendir(SystemFileName(folder).c_str());
  if (!dir) return {};
  std::string sibling;
  std::string entry_name;
  while (const dirent* entry = readdir(dir)) {
    if (!TryUtf8ToWin1254(entry->d_name, entry_name)) continue;
    if (CompareShortTextNoCase(entry_name, name) == 0 && DifferInDottedI(entry_name, name)) {
      sibling = entry_name;
      break;
    }
  }
  closedir(dir);
  return sibling;
}

std::string FoldedFileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + FoldName(path.substr(start));
}

uint8_t GetFileReadOnlyState(const std::string& name) {
  struct stat info;
  if (!StatFile(name, info)) return 255;
  // Looks at the mode bits of owner, group and others, not at whether this process may write: 0444
  // gives 1, 0644 gives 0.
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

int32_t GetFileDosTime(const std::string& name) {
  struct stat info;
  if (!StatFile(name, info) || S_ISDIR(info.st_mode)) return -1;
  struct tm local;
  const time_t written = info.st_mtim.tv_sec;
  if (!localtime_r(&written, &local)) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  // 15 March 2024, 14:30:10 gives 44, 3 and 15, packed as 0x586F, and 14, 30 and 5, packed as
  // 0x73C5: seconds are kept in steps of two. From 2044 on the top bit is set and the result is
  // negative, so a caller must test for -1 itself; no date packs to it, as that would need month
  // 15.
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(local.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(local.tm_sec / 2);
  return static_cast<int32_t>((date << 16) | time);
}

bool OsFileExists(const std::string& name) {
  struct stat info;
  return StatFile(name, info) && !S_ISDIR(info.st_mode);
}

bool OsFileExistsAsSpelled(const std::string& name) { return OsSystemFileExists(Win1254ToUtf8(name)); }

bool OsMadeFileExists(const std::string& name) {
  const std::string folded = FoldedFileName(name);
  if (OsFileExistsAsSpelled(name) || (folded != name && OsFileExistsAsSpelled(folded))) return true;
  const size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
  struct stat info;
  // When the folder is not there as spelled, its own letter case must be searched too, which the
  // full lookup does.
  if (stat(Win1254ToUtf8(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return OsFileExists(name);
  // Another program may have spelled it in other letters: each spelling is tried while they
  // are few (a number and an extension), else the folder is listed.
  const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::vector<std::string> spellings(base.size());
  size_t count = 1;
  constexpr size_t kMostSpellings = 64;
  for (size_t i = 0; i < base.size() && count <= kMostSpellings; ++i) {
    for (int c = 1; c < 256; ++c)
      if (FoldNameChar(char(c)) == FoldNameChar(base[i])) spellings[i].push_back(char(c));
    count *= spellings[i].size();
  }
  if (count > kMostSpellings) return !FindCaseVariant(Win1254ToUtf8(folder), base).empty();
  std::vector<size_t> at(base.size(), 0);
  std::string spelling = base;
  for (;;) {
    for (size_t i = 0; i < base.size(); ++i) spelling[i] = spellings[i][at[i]];
    if (spelling != base && prefix + spelling != folded && OsFileExistsAsSpelled(prefix + spelling)) return true;
    // The indexes in at count like an odometer: the first that does not wrap ends the step, and
    // when all have wrapped every spelling has been tried.
    size_t i = 0;
    while (i < base.size() && ++at[i] == spellings[i].size()) at[i++] = 0;
    if (i == base.size()) return false;
  }
}

// Unlike OsFileExists, a miss here leaves the last OS error slot as it was.
bool OsSystemFileExists(const std::string& system_name) {
  struct stat info;
  return stat(system_name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int64_t OsSystemFileSize(const std::string& system_name) {
  struct stat info;
  if (stat(system_name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

// An empty folder name means the current folder. If it cannot be opened, names stays empty and the
// last OS error says why, which a caller needs to tell failure from a folder without files.
void ListFolderFiles(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  const std::string resolved = SystemFileName(folder.empty() ? "." : folder);
  DIR* dir = opendir(resolved.c_str());
  if (!dir) {
    CaptureOsLastError();
    return;
  }
  std::string name;
  while (const dirent* entry = readdir(dir)) {
    const std::string system_name = entry->d_name;
    if (system_name == "." || system_name == "..") continue;
    if (!TryUtf8ToWin1254(system_name, name)) continue;  // no engine name: not reachable
    struct stat info;
    // stat follows links, so a link to a file is listed under its own name, while one to a folder
    // or to nothing is left out.
    if (stat(JoinPath(resolved, system_name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
}

}  // namespace tavrix
