// Routines on owned texts (Windows-1254 bytes in std::string): padding, slicing, searching,
// quote handling and the SQL literal form used when statements are generated as text.
// Positions are 1-based with 0 meaning "not found", as the SQL string functions count.
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

// Prepends `fill` until the text is `length` long; a longer text is returned unchanged.
std::string PadLeft(std::string_view text, int length, char fill);

// n copies of `text`; none for n <= 0.
std::string RepeatString(std::string_view text, int n);

// First n characters (all when the text is shorter; none for n <= 0).
std::string StrLeft(std::string_view text, int n);

// Last n characters (all when the text is shorter; none for n <= 0).
std::string StrRight(std::string_view text, int n);

// `count` characters from the 1-based `start`; a start below 1 counts from 1.
std::string StrMid(std::string_view text, int start, int count);

// 1-based position of the first occurrence of `sub` in `text`; 0 when absent or `sub` is empty.
int StrPos(std::string_view sub, std::string_view text);

// 1-based start of the last occurrence of `sub` in `text`; 0 when absent or `sub` is empty.
int StrLastPos(std::string_view sub, std::string_view text);

// Deletes every CR and every LF.
std::string RemoveLineBreaks(std::string_view text);

// Collapses each pair of adjacent equal quote characters into one, pairing from the end.
// `quote` '\'' collapses only doubled single quotes, '"' only doubled double quotes, any
// other value both kinds.
std::string UndoubleQuotes(char quote, std::string_view text);

// The SQL literal of `text`: quoted with single quotes, a quote doubled, and each control
// character (code below 32) written as '+#code+' so that no raw control byte reaches the
// statement: "ab\rc" gives 'ab'+#13+'c'.
std::string QuoteSqlString(std::string_view text);

// Removes leading and trailing blanks and control characters (codes 0..32).
std::string TrimBlanks(std::string_view text);

// Plain ANSI case change of 'a'..'z' only; every other byte is unchanged.
constexpr char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Equal texts after `UpperAsciiChar` of every byte.
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace tavrix
