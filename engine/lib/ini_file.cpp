/*
 * Holds an ini file in memory as its plain list of lines and looks up or edits values directly in
 * that list. The constructor loads the lines, and reads and writes both go through Find, which
 * scans from the top each time. Writes change only the list until Save puts it on disk. Because
 * lines are never parsed into another form, comments, blank lines and order survive a load and
 * save.
 */
#include "engine/lib/ini_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tavrix {
namespace {

std::string Trim(const std::string& s) {
  size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Only A to Z are folded; other bytes, accented letters among them, must be equal.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[name]" gives name; anything else gives no section.
bool SectionName(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  // A blank line trims to an empty string, on which front() and back() must not be called; the
  // size test comes first for that.
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  exists_ = true;
  std::string line;
  while (std::getline(in, line)) {
    // Save ends each line with CR LF, so a CR kept here would be doubled on writing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte-order mark before the first line is no part of it.
    if (lines_.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    lines_.push_back(line);
  }
}

// section_end becomes the index just after the section's last non-blank line, or after its header
// if it has no such line. For "[a]", "x=1", "", "[b]" it is 2 for section a, so a new key lands
// before the blank line. The scan goes on after the key is found, to finish section_end; the first
// of duplicate keys wins.
int TIniFile::Find(const std::string& section, const std::string& key, int* section_end) const {
  *section_end = -1;
  bool inside = false;
  int found = -1;
  for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
    std::string name;
    if (SectionName(lines_[i], &name)) {
      // The section ends at the next header, so a later section of the same name is not searched.
      if (inside) break;
      inside = SameName(name, section);
      if (inside) *section_end = i + 1;
      continue;
    }
    if (!inside) continue;
    if (!Trim(lines_[i]).empty()) *section_end = i + 1;
    size_t eq = lines_[i].find('=');
    if (found < 0 && eq != std::string::npos && SameName(Trim(lines_[i].substr(0, eq)), key))
      found = i;
  }
  return found;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  int end;
  int i = Find(section, key, &end);
  if (i < 0) return fallback;
  // Cuts at the first '=', so the value itself may contain more of them.
  return Trim(lines_[i].substr(lines_[i].find('=') + 1));
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t fallback) const {
  std::string text = ReadString(section, key, "");
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  int32_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12x" stops at the x and gives the fallback, as does a number
  // outside int32.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    return fallback;
  return value;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  int end;
  int i = Find(section, key, &end);
  // A replaced line takes the caller's spelling of the key and loses any spaces around the old
  // '='.
  std::string line = key + "=" + value;
  if (i >= 0) {
    lines_[i] = line;
  } else if (end >= 0) {
    lines_.insert(lines_.begin() + end, line);
  } else {
    // Sets a new section off with one blank line, unless the file is empty or already ends in one.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + section + "]");
    lines_.push_back(line);
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::Save() const {
  // The new content goes to a sibling file first, so a failed write leaves the existing file
  // untouched.
  const std::string temp = path_ + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) throw std::runtime_error(temp + ": " + std::strerror(errno));
  bool ok = true;
  for (const std::string& line : lines_) {
    ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
    ok = ok && std::fwrite("\r\n", 1, 2, f) == 2;
  }
  // fclose and remove may change errno, so the write's error is kept before they run.
  int saved_errno = errno;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
    if (ok) saved_errno = errno;
    std::remove(temp.c_str());
    throw std::runtime_error(path_ + ": " + std::strerror(saved_errno));
  }
}

}  // namespace tavrix
