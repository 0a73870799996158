/*
 * Splits text by repeatedly taking its first item, and compares lists pair by pair, so order
 * matters.
 */
#include "engine/lib/string_lists.h"

#include "engine/lib/collation.h"

namespace tavrix {

namespace {

// Item comparison of SameStringListsText; locale 0 folds only 'a'..'z'.
bool SameLocaleTextNoCase(uint32_t locale_id, std::string_view a, std::string_view b) {
  return CompareLocaleStrings(locale_id, a, b, true) == 0;
}

}  // namespace

std::string ExtractNextItem(std::string& text, char separator) {
  const size_t at = text.find(separator);
  std::string item;
  if (at == std::string::npos) {
    // The item is still empty, so the swap also empties the text, which ends the loop in
    // SplitToStringList.
    item.swap(text);
  } else {
    item = text.substr(0, at);
    text.erase(0, at + 1);
  }
  return item;
}

void SplitToStringList(std::string_view text, char separator, std::vector<std::string>& list) {
  list.clear();
  // A copy is needed because ExtractNextItem consumes its argument.
  std::string rest(text);
  while (!rest.empty()) list.push_back(ExtractNextItem(rest, separator));
}

bool SameStringListsText(uint32_t locale_id, const std::vector<std::string>* a,
                         const std::vector<std::string>* b) {
  // Reached with at least one null, so the pointers are equal only when both are null.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    if (!SameLocaleTextNoCase(locale_id, (*a)[i], (*b)[i])) return false;
  }
  return true;
}

}  // namespace tavrix
