/*
 * Makes a uniquely named folder for a test, and moves whole files between disk and memory in
 * binary mode. The text and the byte functions share WriteFile and ReadFile, which report failure
 * as a bool; each public function then decides whether that becomes an exception. The destructor
 * clears the folder in two passes, permissions first and removal second.
 */
#include "test_support/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavrix::testing {

namespace {

bool WriteFile(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// A file that cannot be opened leaves `content` untouched, which is how ReadWholeFile comes to
// return "".
bool ReadFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

TempFolder::TempFolder() {
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and `pattern` then
  // holds the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrix-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Collects errors instead of throwing, since an exception leaving a destructor ends the program.
  std::error_code ignored;
  // Read-only files and folders are removed too: restore write bits first.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  // Parents come before their contents: a folder gets its permissions back before the increment
  // tries to open it.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::File(const std::string& name) const { return path_ + "/" + name; }

void WriteWholeFile(const std::string& path, const std::string& content) {
  WriteFile(path, content.data(), content.size());
}

std::string ReadWholeFile(const std::string& path) {
  std::string content;
  ReadFile(path, content);
  return content;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!WriteFile(path, reinterpret_cast<const char*>(bytes.data()), bytes.size()))
    throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::string content;
  if (!ReadFile(path, content)) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(content.begin(), content.end());
}

}  // namespace tavrix::testing
