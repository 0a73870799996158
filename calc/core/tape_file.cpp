/*
 * Writes the given lines in binary mode, so the line ends reach the file unchanged, and reports a
 * failure as an exception.
 */
#include "calc/core/tape_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fennox {

void SaveTapeFile(const std::string& path, const std::vector<std::string>& lines) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error(std::strerror(errno));
  bool ok = true;
  for (const std::string& line : lines) {
    ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
    ok = ok && std::fwrite("\r\n", 1, 2, f) == 2;
  }
  // Kept before fclose, which may overwrite errno; fclose can itself fail when it flushes buffered
  // text.
  int saved_errno = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) throw std::runtime_error(std::strerror(saved_errno));
}

}  // namespace fennox
