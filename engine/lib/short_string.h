// Short strings: a length byte followed by at most 255 bytes, the form in which the engine
// keeps names, paths and error context in its files and messages. In memory they are plain
// std::string; these routines move them in and out of the stored form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrix {

inline constexpr size_t kMaxShortStringLength = 255;

// The stored size of a short string field: the length byte plus 255 bytes.
inline constexpr size_t kShortStringFieldSize = kMaxShortStringLength + 1;

// True when `text` fits a short string.
constexpr bool FitsShortString(std::string_view text) { return text.size() <= kMaxShortStringLength; }

// The first 255 bytes of `text`.
std::string ToShortString(std::string_view text);

// Writes the length byte and the bytes of `text` at the start of `field`, zero-filling the
// rest. False, with `field` untouched, when the text does not fit the field or a short string.
bool WriteShortString(std::span<uint8_t> field, std::string_view text);

// Reads a short string stored at the start of `field`. No value when the field is empty or its
// length byte claims more bytes than the field holds (a damaged field).
std::optional<std::string> ReadShortString(std::span<const uint8_t> field);

}  // namespace tavrix
