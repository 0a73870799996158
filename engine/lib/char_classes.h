// Character classes of the expression lexer and the full-text word splitter, and the
// wrapping sequence counter of record identifiers, auto-increment values and BLOB numbers.
#pragma once

#include <cstdint>

namespace tavrix {

// x + 1, except that 2147483647 is followed by 1.
int32_t NextSequenceValue(int32_t x);

// 'A'-'Z', 'a'-'z', '_' and the bytes 128..254 (255 is not one).
constexpr bool IsIdentStartChar(char c) {
  const auto b = static_cast<uint8_t>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

constexpr bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }

// '!', '$' and '@': allowed inside identifiers.
constexpr bool IsExtraIdentChar(char c) { return c == '!' || c == '$' || c == '@'; }

// Word breaks of the full-text index: '*'..'/', ':'..'>', '\' and '`'.
constexpr bool IsWordSeparatorChar(char c) {
  return (c >= '*' && c <= '/') || (c >= ':' && c <= '>') || c == '\\' || c == '`';
}

}  // namespace tavrix
