// A small ini file: "[section]" headers and "key=value" lines. Section and key names
// compare without regard to ASCII case. Lines it does not understand are kept as they
// stand when the file is written back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix {

class TIniFile {
 public:
  // Reads `path` when it exists; a missing file is an empty ini.
  explicit TIniFile(std::string path);

  bool Exists() const { return exists_; }
  // The value as an integer; `fallback` when it is missing or not a whole int32 number.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Writes the file through a temporary file and a rename; throws std::runtime_error.
  void Save() const;

 private:
  // Index of the key's line, or -1; `section_end` receives where the section's lines end
  // (-1 when the section is missing).
  int Find(const std::string& section, const std::string& key, int* section_end) const;

  std::string path_;
  std::vector<std::string> lines_;
  bool exists_ = false;
};

}  // namespace tavrix
