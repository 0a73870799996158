/*
 * Keeps typed settings in memory as an ordered list of keys, each with its lines, and moves them
 * between that list and a text file. Loading sorts each line into a key, a value or a line kept
 * word for word; saving writes the list back in the same order, so comments and damaged lines stay
 * in their places. Values are held as tagged text and decoded only when read, and the reads and
 * writes find their line through the same key and name lookup. A writer must hold the write lock
 * from before the load until after the save.
 */
#include "app/core/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

namespace fs = std::filesystem;

// These tags are part of the file format: a value saved under one reads as damaged once the tag is
// changed.
constexpr std::string_view kIntTag = "int:";
constexpr std::string_view kStrTag = "str:";
constexpr std::string_view kHexTag = "hex:";
constexpr char kHexDigits[] = "0123456789abcdef";

// The literals here are UTF-8, while problem and error texts are handed out in Windows-1254.
std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A key path without '\' at either end.
std::string_view KeyPath(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

bool SameName(std::string_view a, std::string_view b) { return tavrix::SameTextAscii(a, b); }

// The -1 for any other character lets callers check both digits of a pair with a simple sign test.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int32_t> DecodeInteger(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "-5" is accepted, while "12a" stops before the end and
  // "3000000000" overflows 32 bits, and both give nothing.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text) {
  // An odd count means half a byte is missing. Empty text passes and gives an empty vector, so an
  // empty binary value differs from a missing one.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Why a file could not be written, in the user's words, with the system's number for support.
std::string SaveErrorText(int error) {
  const char* why = nullptr;
  switch (error) {
    case EACCES:
    case EPERM:
      why = "Dosyaya ya da klasörüne yazma izni yok";
      break;
    case EROFS:
      why = "Dosyanın bulunduğu disk yalnızca okunabilir";
      break;
    case ENOSPC:
    case EDQUOT:
      why = "Diskte yer kalmadı";
      break;
    case ENOTDIR:
      why = "Dosyanın yolundaki bir ad klasör değil";
      break;
    case EISDIR:
      why = "Dosyanın adını bir klasör taşıyor";
      break;
    case ENOENT:
      why = "Dosyanın klasörü bulunamadı";
      break;
    case ENAMETOOLONG:
      why = "Dosyanın adı çok uzun";
      break;
    case EIO:
      why = "Diske yazılırken bir donanım hatası oluştu";
      break;
    default:
      why = "Dosya yazılamadı";
      break;
  }
  return Cp(why) + Cp(" (sistem hata kodu ") + std::to_string(error) + ")";
}

// The tag alone does not settle the type: the rest must decode too, so "int:abc" is None. Load
// takes None as the mark of a damaged value.
TRegType TypeOf(std::string_view text) {
  if (text.starts_with(kIntTag)) return DecodeInteger(text.substr(kIntTag.size())) ? TRegType::Integer : TRegType::None;
  if (text.starts_with(kStrTag))
    return DecodeSettingsText(text.substr(kStrTag.size())) ? TRegType::String : TRegType::None;
  if (text.starts_with(kHexTag)) return DecodeHex(text.substr(kHexTag.size())) ? TRegType::Binary : TRegType::None;
  return TRegType::None;
}

}  // namespace

std::string EncodeSettingsText(std::string_view win1254) {
  const std::string utf8 = tavrix::Win1254ToUtf8(win1254);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    // A control byte such as a line feed would break the one-line layout, and a backslash would
    // read as the start of an escape. Testing UTF-8 bytes one by one works because the bytes of a
    // multi-byte character are all 128 or above. For example, "a b " becomes "a b\x20": only the
    // last blank is escaped.
    if (b < 32 || b == '\\' || (b == ' ' && i + 1 == utf8.size())) {
      out += "\\x";
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::optional<std::string> DecodeSettingsText(std::string_view encoded) {
  std::string utf8;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '\\') {
      utf8 += encoded[i];
      continue;
    }
    // An escape takes four characters, so the one at i needs i + 3 inside the text; "\x5" is cut
    // short and the whole text is refused.
    if (i + 3 >= encoded.size()) return std::nullopt;
    if (encoded[i + 1] != 'x') return std::nullopt;
    const int high = HexValue(encoded[i + 2]), low = HexValue(encoded[i + 3]);
    if (high < 0 || low < 0) return std::nullopt;
    utf8 += static_cast<char>(high * 16 + low);
    i += 3;
  }
  std::string text;
  // The escapes are undone first, because the conversion needs the complete UTF-8 text. Text that
  // cannot be converted to Windows-1254 gives nothing.
  if (!tavrix::TryUtf8ToWin1254(utf8, text)) return std::nullopt;
  return text;
}

TSettingsWriteLock::TSettingsWriteLock(const std::string& path) {
  std::error_code ec;
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  // The lock sits on a file of its own because a save renames a new file over the settings, and a
  // lock on the replaced file would not hold back a process that opens the new one. Close-on-exec
  // keeps a started program from inheriting the descriptor and holding the lock on.
  fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // Waits until the other holder lets go, and starts again when a signal interrupts the wait. Each
  // object opens the file anew, so a second lock on the same path, taken while the first still
  // lives in the same thread, would wait forever.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

TSettingsWriteLock::~TSettingsWriteLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

TSettingsFile::TSettingsFile(std::string path) : path_(std::move(path)) {}

bool TSettingsFile::Load() {
  keys_.clear();
  problems_.clear();
  damaged_ = false;
  std::error_code ec;
  const bool present = fs::exists(path_, ec);
  // Any other error, such as a folder that may not be searched, goes on to the open below, so that
  // it is not taken for an empty tree.
  if (!present && (!ec || ec == std::errc::not_a_directory)) return true;  // no file can be there
  std::string content;
  {
    std::ifstream in;
    // A folder at this path is left unopened and so reported as unreadable.
    if (!fs::is_directory(path_, ec)) in.open(path_, std::ios::binary);
    std::ostringstream buffer;
    if (in.is_open()) buffer << in.rdbuf();
    if (!in.is_open() || in.bad()) {
      problems_.push_back(Cp("dosya okunamadı"));
      damaged_ = true;
      return false;
    }
    content = buffer.str();
  }
  // A byte order mark would otherwise stand before the first '[' and keep that line from being
  // seen as a key.
  if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);
  std::istringstream lines(content);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view trimmed = TrimView(line);
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      // A key is appended even when its name came before; lookups then use the first one, and both
      // are written back.
      keys_.push_back({std::string(KeyPath(TrimView(trimmed.substr(1, trimmed.size() - 2)))), true, {}});
      continue;
    }
    // Lines before the first key need a holder too; this unlisted one is passed over by lookups
    // and saved without a heading.
    if (keys_.empty()) keys_.push_back({"", false, {}});
    const size_t eq = line.find('=');
    const bool comment = trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#';
    if (comment || eq == std::string::npos || TrimView(std::string_view(line).substr(0, eq)).empty() ||
        !keys_.back().Listed) {
      // An empty Name marks a line kept whole. A value line above the first key also lands here
      // and counts as damaged, since it belongs to no key.
      keys_.back().Lines.push_back({"", line});
      if (!comment) {
        problems_.push_back(Cp("satır ") + std::to_string(number) + Cp(": anlaşılmayan satır"));
        damaged_ = true;
      }
      continue;
    }
    // The name is trimmed but the text is not, because blanks after '=' belong to the value:
    // "a=int:1" is an integer, while "a= int:1" has no tag at its start and is damaged.
    TLine value{std::string(TrimView(std::string_view(line).substr(0, eq))), line.substr(eq + 1)};
    if (TypeOf(value.Text) == TRegType::None) {
      problems_.push_back(Cp("satır ") + std::to_string(number) + ": [" + keys_.back().Name + "] " + value.Name +
                          Cp(" değeri okunamadı"));
      damaged_ = true;
    }
    // A damaged value is stored under its name all the same, so a later write of that name
    // replaces it in place.
    keys_.back().Lines.push_back(std::move(value));
  }
  return true;
}

const TSettingsFile::TKey* TSettingsFile::FindKey(std::string_view key) const {
  key = KeyPath(key);
  for (const TKey& k : keys_)
    if (k.Listed && SameName(k.Name, key)) return &k;
  return nullptr;
}

// Finds the key or appends it. The reference points into keys_ and is good only until another key
// is added.
TSettingsFile::TKey& TSettingsFile::KeyFor(std::string_view key) {
  if (const TKey* found = FindKey(key)) return const_cast<TKey&>(*found);
  keys_.push_back({std::string(KeyPath(key)), true, {}});
  return keys_.back();
}

bool TSettingsFile::KeyExists(std::string_view key) const { return FindKey(key) != nullptr; }

std::vector<std::string> TSettingsFile::SubKeyNames(std::string_view key) const {
  // The closing backslash keeps "GridSet2" from passing as a subkey of "GridSet". With
  // "GridSet\12" and "GridSet\12\Cols" in the tree, asking for "GridSet" gives "12" once; an empty
  // key gives the first levels of the tree.
  const std::string prefix = KeyPath(key).empty() ? std::string() : std::string(KeyPath(key)) + "\\";
  std::vector<std::string> names;
  for (const TKey& k : keys_) {
    if (!k.Listed || k.Name.size() <= prefix.size() ||
        !SameName(std::string_view(k.Name).substr(0, prefix.size()), prefix))
      continue;
    std::string name = k.Name.substr(prefix.size());
    name = name.substr(0, name.find('\\'));
    bool known = false;
    for (const std::string& n : names) known = known || SameName(n, name);
    if (!known && !name.empty()) names.push_back(name);
  }
  return names;
}

const TSettingsFile::TLine* TSettingsFile::FindValue(std::string_view key, std::string_view name) const {
  const TKey* k = FindKey(key);
  if (!k) return nullptr;
  for (const TLine& line : k->Lines)
    if (!line.Name.empty() && SameName(line.Name, name)) return &line;
  return nullptr;
}

TRegType TSettingsFile::ValueType(std::string_view key, std::string_view name) const {
  const TLine* line = FindValue(key, name);
  return line ? TypeOf(line->Text) : TRegType::None;
}

std::optional<int32_t> TSettingsFile::ReadInteger(std::string_view key, std::string_view name) const {
  const TLine* line = FindValue(key, name);
  if (!line || !line->Text.starts_with(kIntTag)) return std::nullopt;
  return DecodeInteger(std::string_view(line->Text).substr(kIntTag.size()));
}

std::optional<std::string> TSettingsFile::ReadString(std::string_view key, std::string_view name) const {
  const TLine* line = FindValue(key, name);
  if (!line || !line->Text.starts_with(kStrTag)) return std::nullopt;
  return DecodeSettingsText(std::string_view(line->Text).substr(kStrTag.size()));
}

std::optional<std::vector<uint8_t>> TSettingsFile::ReadBinary(std::string_view key, std::string_view name) const {
  const TLine* line = FindValue(key, name);
  if (!line || !line->Text.starts_with(kHexTag)) return std::nullopt;
  return DecodeHex(std::string_view(line->Text).substr(kHexTag.size()));
}

void TSettingsFile::CreateKey(std::string_view key) { KeyFor(key); }

// Replaces the text where the value stands, so its place among the comments is kept, and appends a
// new value at the end of its key. The name must not be empty, since that marks a kept line.
void TSettingsFile::Put(std::string_view key, std::string_view name, std::string text) {
  TKey& k = KeyFor(key);
  for (TLine& line : k.Lines) {
    if (!line.Name.empty() && SameName(line.Name, name)) {
      line.Text = std::move(text);
      return;
    }
  }
  k.Lines.push_back({std::string(name), std::move(text)});
}

void TSettingsFile::WriteInteger(std::string_view key, std::string_view name, int32_t value) {
  Put(key, name, std::string(kIntTag) + std::to_string(value));
}

void TSettingsFile::WriteString(std::string_view key, std::string_view name, std::string_view value) {
  Put(key, name, std::string(kStrTag) + EncodeSettingsText(value));
}

void TSettingsFile::WriteBinary(std::string_view key, std::string_view name, const std::vector<uint8_t>& value) {
  std::string text(kHexTag);
  for (uint8_t b : value) {
    // Two digits for every byte, with the leading zero: 10 is written "0a", as DecodeHex needs an
    // even count.
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 15];
  }
  Put(key, name, std::move(text));
}

bool TSettingsFile::DeleteValue(std::string_view key, std::string_view name) {
  // Checked first because KeyFor would create the missing key.
  if (!FindKey(key)) return false;
  std::vector<TLine>& lines = KeyFor(key).Lines;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (!it->Name.empty() && SameName(it->Name, name)) {
      lines.erase(it);
      return true;
    }
  }
  return false;
}

bool TSettingsFile::Save(std::string* error) {
  std::error_code ec;
  const fs::path path(path_);
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // The copy must come before the rename below replaces the file. An existing ".damaged" is left
  // alone, so the earliest copy stays.
  if (damaged_ && fs::is_regular_file(path, ec) && !fs::exists(path_ + ".damaged", ec))
    fs::copy_file(path, path_ + ".damaged", ec);
  std::string text;
  for (const TKey& k : keys_) {
    if (k.Listed) {
      if (!text.empty()) text += "\n";
      text += "[" + k.Name + "]\n";
    }
    for (const TLine& line : k.Lines) text += (line.Name.empty() ? line.Text : line.Name + "=" + line.Text) + "\n";
  }
  const std::string temp = path_ + ".tmp";
  // Only the user may read the file: it holds the SMS account among other things.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (fd >= 0 && !f) ::close(fd);
  int failure = f ? 0 : errno;
  if (f) {
    // A short write must leave a nonzero code, so EIO stands in when the system gave none.
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) failure = errno ? errno : EIO;
    // Closing flushes what is still buffered, so a full disk may show only here; the first error
    // is the one kept.
    if (std::fclose(f) != 0 && failure == 0) failure = errno;
    // The rename runs only after a complete write, so until then the old settings stay in place
    // and readers see either the old file or the new one.
    if (failure == 0 && std::rename(temp.c_str(), path_.c_str()) != 0) failure = errno;
    if (failure != 0) std::remove(temp.c_str());
  }
  if (failure != 0) {
    if (error) *error = SaveErrorText(failure);
    return false;
  }
  damaged_ = false;
  return true;
}

}  // namespace pirlev
