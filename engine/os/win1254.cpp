#include "engine/os/win1254.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tavrix {
namespace {

// Bytes 80..FF; bytes below 80 are ASCII. Unassigned bytes hold their own value.
constexpr char32_t kHighHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x011E, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF,  // F8
};

using ReverseEntry = std::pair<char32_t, uint8_t>;

// The high half sorted by code point, for the way back.
const std::array<ReverseEntry, 128>& ReverseTable() {
  static const std::array<ReverseEntry, 128> table = [] {
    std::array<ReverseEntry, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = {kHighHalf[i], static_cast<uint8_t>(0x80 + i)};
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

// Code points below this find their byte in DirectTable (0: none).
constexpr char32_t kDirectLimit = 0x180;

const std::array<uint8_t, kDirectLimit>& DirectTable() {
  static const std::array<uint8_t, kDirectLimit> table = [] {
    std::array<uint8_t, kDirectLimit> t{};
    for (char32_t c = 0; c < 0x80; ++c) t[c] = static_cast<uint8_t>(c);
    for (int i = 0; i < 128; ++i)
      if (kHighHalf[i] < kDirectLimit) t[kHighHalf[i]] = static_cast<uint8_t>(0x80 + i);
    return t;
  }();
  return table;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // The code page reaches no further than the Basic Multilingual Plane.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one character at `pos` and advances past it; nothing for a malformed sequence, which
// is then skipped one byte at a time.
std::optional<char32_t> DecodeUtf8(std::string_view s, size_t& pos) {
  const auto lead = static_cast<uint8_t>(s[pos++]);
  if (lead < 0x80) return lead;
  int trail;
  char32_t cp;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, cp = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  size_t p = pos;
  for (int i = 0; i < trail; ++i, ++p) {
    if (p >= s.size()) return std::nullopt;
    const auto c = static_cast<uint8_t>(s[p]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos = p;
  return cp;
}

}  // namespace

char32_t Win1254ToUnicode(uint8_t byte) {
  return byte < 0x80 ? byte : kHighHalf[byte - 0x80];
}

bool IsAssignedWin1254Byte(uint8_t byte) {
  switch (byte) {
    case 0x81: case 0x8D: case 0x8E: case 0x8F: case 0x90: case 0x9D: case 0x9E:
      return false;
    default:
      return true;
  }
}

std::optional<uint8_t> UnicodeToWin1254(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
  // Latin-1 and Latin Extended-A (the Turkish letters among them) by a direct table.
  if (codePoint < kDirectLimit) {
    const uint8_t byte = DirectTable()[codePoint];
    if (byte != 0) return byte;
    return std::nullopt;
  }
  const auto& table = ReverseTable();
  auto it = std::lower_bound(table.begin(), table.end(), ReverseEntry{codePoint, 0});
  if (it != table.end() && it->first == codePoint) return it->second;
  return std::nullopt;
}

std::string Win1254ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) AppendUtf8(out, Win1254ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

namespace {

// Converts `utf8` into `out` (cleared first); a character the code page lacks, or a malformed
// sequence, becomes `missing`, or (when it is 0) ends the conversion with false. Every
// character takes at least one byte of UTF-8 and gives one byte, so the text is written in
// place into a string of the input's size and cut to length at the end.
bool ConvertUtf8(std::string_view utf8, std::string& out, char missing) {
  out.resize(utf8.size());
  char* const begin = out.data();
  char* to = begin;
  const auto& direct = DirectTable();
  const char* const from = utf8.data();
  const size_t size = utf8.size();
  size_t pos = 0;
  while (pos < size) {
    if (pos + 8 <= size) {
      // Eight bytes at once: stored whole (the output is never ahead of the input, and as
      // long), kept up to the first byte that is not ASCII.
      uint64_t word = 0;
      std::memcpy(&word, from + pos, 8);
      std::memcpy(to, &word, 8);
      const uint64_t high = word & 0x8080808080808080ull;
      const size_t ascii = high == 0 ? 8
                           : std::endian::native == std::endian::little ? size_t(std::countr_zero(high)) / 8
                                                                          : size_t(std::countl_zero(high)) / 8;
      to += ascii;
      pos += ascii;
      if (ascii == 8) continue;
    } else if (static_cast<uint8_t>(from[pos]) < 0x80) {
      *to++ = from[pos++];
      continue;
    }
    const auto lead = static_cast<uint8_t>(from[pos]);
    // Leads C2..C5 with a trail byte are U+0080..U+017F (the Turkish letters among them): all
    // within the direct table.
    if (lead >= 0xC2 && lead <= 0xC5 && pos + 1 < size && (static_cast<uint8_t>(from[pos + 1]) & 0xC0) == 0x80) {
      const uint8_t byte = direct[(char32_t(lead & 0x1F) << 6) | (static_cast<uint8_t>(from[pos + 1]) & 0x3F)];
      pos += 2;
      if (byte != 0) {
        *to++ = static_cast<char>(byte);
        continue;
      }
      if (missing == 0) {
        out.clear();
        return false;
      }
      *to++ = missing;
      continue;
    }
    const auto cp = DecodeUtf8(utf8, pos);
    const std::optional<uint8_t> byte = cp ? UnicodeToWin1254(*cp) : std::nullopt;
    if (!byte && missing == 0) {
      out.clear();
      return false;
    }
    *to++ = byte ? static_cast<char>(*byte) : missing;
  }
  out.resize(size_t(to - begin));
  return true;
}

}  // namespace

bool TryUtf8ToWin1254(std::string_view utf8, std::string& out) { return ConvertUtf8(utf8, out, 0); }

std::string Utf8ToWin1254(std::string_view utf8) {
  std::string out;
  ConvertUtf8(utf8, out, '?');
  return out;
}

}  // namespace tavrix
