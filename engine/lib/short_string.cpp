/*
 * Converts between text and fixed-size fields led by a length byte, checking sizes before any byte
 * is copied.
 */
#include "engine/lib/short_string.h"

#include <algorithm>

namespace tavrix {

std::string ToShortString(std::string_view text) {
  return std::string(text.substr(0, kMaxShortStringLength));
}

bool WriteShortString(std::span<uint8_t> field, std::string_view text) {
  // The empty test comes first because size() - 1 would wrap to a huge value.
  if (!FitsShortString(text) || field.empty() || text.size() > field.size() - 1) return false;
  field[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), field.begin() + 1);
  std::fill(field.begin() + 1 + text.size(), field.end(), uint8_t{0});
  return true;
}

std::optional<std::string> ReadShortString(std::span<const uint8_t> field) {
  if (field.empty()) return std::nullopt;
  const size_t length = field[0];
  // In a 4-byte field a length of 3 is read; 4 gives no value.
  if (length > field.size() - 1) return std::nullopt;
  return std::string(field.begin() + 1, field.begin() + 1 + length);
}

}  // namespace tavrix
