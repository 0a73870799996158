#include "engine/os/name_fold.h"

#include <cstdint>

namespace tavrix {
namespace {

// To lower case. İ folds to i, its Turkish lower case, so that MÜŞTERİ and müşteri name one
// table; I folds to i as in ASCII, and ı stays a letter of its own.
struct NameFoldTable {
  uint8_t map[256];
  NameFoldTable() {
    for (int c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(c);
    for (int c = 'A'; c <= 'Z'; ++c) map[c] = static_cast<uint8_t>(c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7 && c != 0xDD) map[c] = static_cast<uint8_t>(c + 32);
    map[0xDD] = 'i';  // İ
    map[0x8A] = 0x9A;  // Š
    map[0x8C] = 0x9C;  // Œ
    map[0x9F] = 0xFF;  // Ÿ
  }
};

const NameFoldTable& NameFold() {
  static const NameFoldTable table;
  return table;
}

}  // namespace

char FoldNameChar(char c) {
  return static_cast<char>(NameFold().map[static_cast<uint8_t>(c)]);
}

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldNameChar(c);
  return folded;
}

bool DifferInDottedI(std::string_view a, std::string_view b) {
  constexpr char kDottedI = '\xDD';
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i)
    if ((a[i] == kDottedI) != (b[i] == kDottedI)) return true;
  return false;
}

int CompareShortTextNoCase(std::string_view a, std::string_view b) {
  const auto& fold = NameFold();
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const uint8_t x = fold.map[static_cast<uint8_t>(a[i])];
    const uint8_t y = fold.map[static_cast<uint8_t>(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace tavrix
