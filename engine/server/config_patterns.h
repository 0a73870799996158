// Name and address patterns of the server configuration: file-style wildcards ('*' any run,
// no escape, without regard to case) matched against a whole user name or client address.
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

bool MatchConfigPattern(std::string_view value, std::string_view pattern);

// True when some pattern of `patterns` matches `value`.
template <typename Patterns>
bool AnyPatternMatches(const Patterns& patterns, std::string_view value) {
  for (const auto& pattern : patterns)
    if (MatchConfigPattern(value, pattern)) return true;
  return false;
}

// The entry of a name-keyed rights list that decides for `user_name`: the user's own entry
// (a name without '*' equal to it without regard to case) when there is one, else the first
// wildcard entry in list order that matches; nullptr when none does. So "*", which sorts
// before every name, cannot override what a user's own entry gives.
template <typename List>
const typename List::mapped_type* FindRightsEntry(const List& list, std::string_view user_name) {
  const typename List::mapped_type* first = nullptr;
  for (const auto& [pattern, entry] : list) {
    if (!MatchConfigPattern(user_name, pattern)) continue;
    if (pattern.find('*') == std::string::npos) return &entry;
    if (!first) first = &entry;
  }
  return first;
}

}  // namespace tavrix
