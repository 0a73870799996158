#include "engine/lib/like_match.h"

#include <vector>

#include "engine/lib/collation.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// One character of LIKE under the locale. Windows-1254 has no multi-byte characters, so
// every character is one byte.
bool SameLikeChar(uint32_t locale_id, char a, char b) {
  return CompareLocaleCharsMbcs(locale_id, &a, &b) == 0;
}

// True when the rest of the pattern is nothing but unescaped '%'.
bool OnlyPercentLeft(const char* pattern, char escape) {
  if (escape == '%') return pattern[0] == '\0' || (pattern[0] == '%' && pattern[1] == '\0');
  while (*pattern == '%') ++pattern;
  return *pattern == '\0';
}

// A pattern read as tokens: any run, one character, or a literal character.
struct TWildcardToken {
  enum Kind { kAnyRun, kAnyOne, kLiteral } kind;
  char c;
};

std::vector<TWildcardToken> ReadWildcardPattern(std::string_view pattern,
                                                const TWildcardOptions& options) {
  const char any_run = options.SqlStyle ? '%' : '*';
  const bool has_escape = options.Escape.size() == 1;
  std::vector<TWildcardToken> tokens;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (has_escape && c == options.Escape[0] && i + 1 < pattern.size()) {
      tokens.push_back({TWildcardToken::kLiteral, pattern[i + 1]});
      i += 2;
      continue;
    }
    if (c == any_run) {
      tokens.push_back({TWildcardToken::kAnyRun, c});
    } else if (options.SqlStyle && c == '_') {
      tokens.push_back({TWildcardToken::kAnyOne, c});
    } else {
      tokens.push_back({TWildcardToken::kLiteral, c});
    }
    ++i;
  }
  return tokens;
}

}  // namespace

bool MatchLikePattern(uint32_t locale_id, const char* value, const char* pattern, char escape) {
  const char* v = value;
  const char* p = pattern;
  // The last '%' seen: where the value stood and where the '%' is.
  const char* back_value = nullptr;
  const char* back_pattern = nullptr;
  for (;;) {
    if (p[0] == '%' && p[1] == '\0') return true;
    bool mismatch = false;
    if (*v == '\0') {
      if (OnlyPercentLeft(p, escape)) return true;
      mismatch = true;
    } else {
      bool literal = false;
      if (escape != '\0' && *p == escape) {
        ++p;
        literal = true;
      } else if (*p == '%') {
        back_value = v;
        back_pattern = p;
        ++p;
        continue;
      }
      if (*p != '\0' && ((!literal && *p == '_') || SameLikeChar(locale_id, *p, *v))) {
        ++p;
        ++v;
        continue;
      }
      mismatch = true;
    }
    if (mismatch) {
      if (back_pattern == nullptr) return false;
      p = back_pattern;
      v = back_value + 1;
      back_pattern = nullptr;
      back_value = nullptr;
    }
  }
}

int CompareWildcardChars(char a, char b, const TWildcardOptions& options) {
  if (!options.CaseSensitive) {
    a = FoldNameChar(a);
    b = FoldNameChar(b);
  }
  const auto x = static_cast<uint8_t>(a);
  const auto y = static_cast<uint8_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool MatchWildcardPattern(std::string_view value, std::string_view pattern,
                          const TWildcardOptions& options) {
  const std::vector<TWildcardToken> tokens = ReadWildcardPattern(pattern, options);
  // matched[i]: the tokens so far match the first i characters of the value. One row per
  // token keeps the work at value length x token count.
  std::vector<char> matched(value.size() + 1, 0);
  matched[0] = 1;
  for (const TWildcardToken& token : tokens) {
    std::vector<char> next(value.size() + 1, 0);
    for (size_t i = 0; i <= value.size(); ++i) {
      switch (token.kind) {
        case TWildcardToken::kAnyRun:
          next[i] = matched[i] || (i > 0 && next[i - 1]);
          break;
        case TWildcardToken::kAnyOne:
          next[i] = i > 0 && matched[i - 1];
          break;
        case TWildcardToken::kLiteral:
          next[i] = i > 0 && matched[i - 1] &&
                    CompareWildcardChars(token.c, value[i - 1], options) == 0;
          break;
      }
    }
    matched.swap(next);
  }
  return matched[value.size()] != 0;
}

bool MatchWildcard(std::string_view value, std::string_view pattern, bool sql_style,
                   bool case_sensitive, std::string_view escape) {
  TWildcardOptions options;
  options.SqlStyle = sql_style;
  options.CaseSensitive = case_sensitive;
  options.Escape = std::string(escape);
  return MatchWildcardPattern(value, pattern, options);
}

}  // namespace tavrix
