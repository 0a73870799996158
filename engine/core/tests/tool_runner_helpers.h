// Runs outside tools (openssl, python3) from tests, with files in a private temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::testing {

// A folder under the system's temporary folder, removed with its files on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Runs a program with its arguments (no shell); returns its exit status, -1 when it cannot run.
int RunProgram(const std::vector<std::string>& arguments);

bool ProgramAvailable(const std::string& name);

std::string ToHex(const uint8_t* bytes, size_t count);
std::vector<uint8_t> FromHex(const std::string& hex);

}  // namespace tavrix::testing
