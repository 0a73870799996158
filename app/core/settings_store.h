// The program's settings in place of the current user's registry: one text file per key root,
// holding a tree of keys with typed values. Key and value names compare without regard to
// ASCII case, as registry names do. A value carries its registry type, so that reading it as
// another type finds nothing and the caller keeps its default.
//
// File layout (UTF-8 text, lines ending in LF or CR LF):
//   [Ayarlar]                 a key, by its path below the root ("GridSet\12" for a subkey)
//   cari_gosterim=int:1       a 32-bit signed integer in decimal (booleans are 0 and 1)
//   Mail_Outlookpath=str:C:\x a text; the bytes 0..31, '\' and a last blank are written \xHH
//   FRMMAIN=hex:0101000020... raw bytes, two hexadecimal digits each
// Blank lines and lines starting with ';' or '#' are comments. Any other line, and a value
// whose text does not read back under its tag, is damaged: it reads as missing, is listed in
// Problems(), and is kept as it stands when the file is written again, so that a damaged file
// loses nothing but the values that are written over it.
//
// One object holds one copy of the file; each writer takes the write lock, loads, changes and
// saves, so values written meanwhile by another copy of the program are kept. Readers need no
// lock: a save replaces the file in one rename. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pirlev {

enum class TRegType { None, Integer, String, Binary };

class TSettingsFile {
 public:
  explicit TSettingsFile(std::string path);

  const std::string& Path() const { return path_; }

  // Reads the file. A missing file is an empty tree. False when the file exists but cannot be
  // read; the tree is then empty and Problems() says why.
  bool Load();
  // Damaged lines and values found by the last Load, one Windows-1254 text each.
  const std::vector<std::string>& Problems() const { return problems_; }

  bool KeyExists(std::string_view key) const;
  // Names of the direct subkeys of `key` (keys of a deeper level count by their first level).
  std::vector<std::string> SubKeyNames(std::string_view key) const;

  TRegType ValueType(std::string_view key, std::string_view name) const;
  // Each read answers nothing when the value is missing, damaged or of another type.
  std::optional<int32_t> ReadInteger(std::string_view key, std::string_view name) const;
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;  // Windows-1254
  std::optional<std::vector<uint8_t>> ReadBinary(std::string_view key, std::string_view name) const;

  void CreateKey(std::string_view key);
  void WriteInteger(std::string_view key, std::string_view name, int32_t value);
  void WriteString(std::string_view key, std::string_view name, std::string_view value);  // Windows-1254
  void WriteBinary(std::string_view key, std::string_view name, const std::vector<uint8_t>& value);
  // False when the value did not exist.
  bool DeleteValue(std::string_view key, std::string_view name);

  // Writes the tree through a temporary file and a rename, making the folder as needed; the file
  // is readable by its owner only. A file
  // that read as damaged is first copied beside itself as ".damaged" (once), so nothing of it
  // is lost. False, with `error` set to the reason in Turkish (Windows-1254), when the file cannot
  // be written.
  bool Save(std::string* error);

 private:
  struct TLine {
    std::string Name;  // empty for a comment or a damaged line
    std::string Text;  // the value text after '=', or the whole line
  };
  struct TKey {
    std::string Name;  // empty for the lines before the first key
    bool Listed = true;
    std::vector<TLine> Lines;
  };

  const TKey* FindKey(std::string_view key) const;
  TKey& KeyFor(std::string_view key);
  const TLine* FindValue(std::string_view key, std::string_view name) const;
  void Put(std::string_view key, std::string_view name, std::string text);

  std::string path_;
  std::vector<TKey> keys_;
  std::vector<std::string> problems_;
  bool damaged_ = false;
};

// An exclusive lock between processes on `path` + ".lock" for as long as it lives. When the lock
// file cannot be made (an unwritable folder) it holds nothing; a save there fails on its own.
class TSettingsWriteLock {
 public:
  explicit TSettingsWriteLock(const std::string& path);
  ~TSettingsWriteLock();
  TSettingsWriteLock(const TSettingsWriteLock&) = delete;
  TSettingsWriteLock& operator=(const TSettingsWriteLock&) = delete;

 private:
  int fd_ = -1;
};

// Encoding of the value texts, exposed for tests and tools.
std::string EncodeSettingsText(std::string_view win1254);
std::optional<std::string> DecodeSettingsText(std::string_view encoded);

}  // namespace pirlev
