// Item lists: splitting a separated text, shallow list copies, and comparing two name lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

// Takes the first item off `text`: the part before the first `separator`, leaving the part
// after it in `text`; with no separator the whole text is the item and `text` becomes empty.
std::string ExtractNextItem(std::string& text, char separator);

// Clears `list`, then adds items until the text is used up: "a,,b" gives a, (empty), b; a
// trailing separator adds no empty item; an empty text gives no item.
void SplitToStringList(std::string_view text, char separator, std::vector<std::string>& list);

// Target cleared, then given the source's capacity and items (a shallow copy for pointer lists).
template <typename T>
void CopyList(const std::vector<T>& source, std::vector<T>& target) {
  target.clear();
  target.reserve(source.capacity());
  target.assign(source.begin(), source.end());
}

// Two absent lists are equal; exactly one absent is not; else equal counts and every pair of
// items equal without case over the whole text under the locale's comparison.
bool SameStringListsText(uint32_t locale_id, const std::vector<std::string>* a,
                         const std::vector<std::string>* b);

}  // namespace tavrix
