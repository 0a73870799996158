// Name and address patterns of the server configuration: file-style wildcards ('*' any run,
// no escape, without regard to case) matched against a whole user name or client address.
//
// Where several patterns match, the closest one decides: an entry without '*' (the name or
// address itself) beats every wildcard entry, and among wildcard entries the one with more
// literal characters wins ("adm*" before "*"). Entries of equal rank keep their list order.
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

bool MatchConfigPattern(std::string_view value, std::string_view pattern);

// How closely `pattern` names what it matches; higher is closer.
int PatternRank(std::string_view pattern);

// The entry of a name-keyed list whose pattern matches `value` most closely, walking the list
// in its order; nullptr when none matches. `List` maps pattern text to entries.
template <typename List>
const typename List::mapped_type* FindClosestPattern(const List& list, std::string_view value) {
  const typename List::mapped_type* best = nullptr;
  int best_rank = -1;
  for (const auto& [pattern, entry] : list) {
    if (!MatchConfigPattern(value, pattern)) continue;
    const int rank = PatternRank(pattern);
    if (rank > best_rank) {
      best = &entry;
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace tavrix
