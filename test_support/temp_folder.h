// A fresh temporary folder for a test, removed with everything in it afterwards, and whole-file
// reading and writing for the files a test puts there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::testing {

class TempFolder {
 public:
  TempFolder();
  // Removes the folder and everything in it, read-only files and folders included.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `content` to a new file (replacing one that exists); reads a whole file back ("" when it
// cannot be read).
void WriteWholeFile(const std::string& path, const std::string& content);
std::string ReadWholeFile(const std::string& path);

// The same for byte vectors; these throw std::runtime_error when the file cannot be written or read.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace tavrix::testing
