// Pattern matching: the SQL LIKE matcher over zero-terminated texts, and the wildcard matcher
// of name lists (file style '*', or SQL style '%' and '_'), with an optional escape character.
// Matching time is bounded by value length x pattern length; no pattern makes it explode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

// LIKE: '%' matches any run, '_' one character, `escape` (0 = none) makes the next pattern
// character literal. Characters compare case-sensitively under the locale; case-insensitive
// LIKE upper-cases both texts first. A value that has ended matches a rest of only '%'.
bool MatchLikePattern(uint32_t locale_id, const char* value, const char* pattern, char escape);

struct TWildcardOptions {
  bool SqlStyle = false;      // true: '%' any run, '_' one character; false: '*' any run
  bool CaseSensitive = false;
  std::string Escape;         // a one-character text; empty = no escape
};

// -1, 0 or 1: one character of each side in ANSI order; unless case-sensitive both are first
// folded as names are (ASCII letters and the code page's Latin letter pairs).
int CompareWildcardChars(char a, char b, const TWildcardOptions& options);

// Wildcard match of a whole value against a pattern.
bool MatchWildcardPattern(std::string_view value, std::string_view pattern,
                          const TWildcardOptions& options);

// MatchWildcardPattern with the options given one by one.
bool MatchWildcard(std::string_view value, std::string_view pattern, bool sql_style,
                   bool case_sensitive, std::string_view escape);

}  // namespace tavrix
