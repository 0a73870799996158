// The Windows-1254 (Turkish) code page: the engine keeps every text as these single bytes and
// converts to and from UTF-8 only at its edges (Qt, files meant for people, the network).
// The table is our own. The seven bytes the code page leaves unassigned (81 8D 8E 8F 90 9D 9E)
// map to the C1 control of the same value, as Windows does, so every byte survives a round trip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix {

// Code point of one byte.
char32_t Win1254ToUnicode(uint8_t byte);

// False for the seven bytes the code page leaves unassigned.
bool IsAssignedWin1254Byte(uint8_t byte);

// The byte of a code point, or nothing when the code page has no such character.
std::optional<uint8_t> UnicodeToWin1254(char32_t codePoint);

// Every byte becomes its character; never fails.
std::string Win1254ToUtf8(std::string_view text);

// Strict form: false on malformed UTF-8 or on a character the code page lacks; `out` is then
// left empty. Use it where losing a character must be reported.
bool TryUtf8ToWin1254(std::string_view utf8, std::string& out);

// Lenient form: each malformed sequence and each character the code page lacks becomes '?'.
std::string Utf8ToWin1254(std::string_view utf8);

}  // namespace tavrix
