/*
 * Fixes the wildcard options shared by all user name and address patterns.
 */
#include "engine/server/config_patterns.h"

#include "engine/lib/like_match.h"

namespace tavrix {

bool MatchConfigPattern(std::string_view value, std::string_view pattern) {
  return MatchWildcard(value, pattern, false, false, {});
}

}  // namespace tavrix
