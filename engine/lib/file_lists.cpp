/*
 * Splits the mask at its last slash and filters the folder's names by the part after it.
 */
#include "engine/lib/file_lists.h"

#include <algorithm>

#include "engine/lib/like_match.h"
#include "engine/lib/path_utils.h"
#include "engine/os/os_file_names.h"

namespace tavrix {

void ListFileNames(std::vector<std::string>& names, const std::string& mask, bool whole_names) {
  names.clear();
  const size_t slash = mask.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : mask.substr(0, slash));
  const std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  if (pattern.empty()) return;
  std::vector<std::string> files;
  ListFolderFiles(folder, files);
  for (const std::string& name : files) {
    if (!MatchWildcard(name, pattern, false, false, {})) continue;
    names.push_back(whole_names ? name : RemoveFileExtension(name));
  }
  // Sorting follows the removal of extensions, so the order fits the returned names; a.dat and
  // a.idx leave "a" twice.
  std::sort(names.begin(), names.end());
}

}  // namespace tavrix
