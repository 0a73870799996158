#include "engine/server/config_patterns.h"

#include <algorithm>

#include "engine/lib/like_match.h"

namespace tavrix {

bool MatchConfigPattern(std::string_view value, std::string_view pattern) {
  return MatchWildcard(value, pattern, false, false, {});
}

int PatternRank(std::string_view pattern) {
  const auto stars = std::count(pattern.begin(), pattern.end(), '*');
  const int literals = static_cast<int>(pattern.size() - static_cast<size_t>(stars));
  // Texts hold at most 255 characters, so an exact entry always ranks above a wildcard one.
  return stars == 0 ? 1000 + literals : literals;
}

}  // namespace tavrix
