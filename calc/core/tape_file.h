// The tape export: the tape's non-blank lines as a plain text file, each line ending in
// CR LF, replacing any file of that name.
#pragma once

#include <string>
#include <vector>

namespace fennox {

// Writes `lines` to `path`; throws std::runtime_error with the system's reason.
void SaveTapeFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace fennox
