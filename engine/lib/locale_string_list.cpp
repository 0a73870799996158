/*
 * Keeps texts with their integers in one vector and, when sorted, finds them by a single binary
 * search that serves whole texts, patterns and prefixes. The public finders differ only in the
 * mode, low bound and length they hand to Search, which leaves each comparison to CompareItem. The
 * searches rely on the vector being in the order of the current locale.
 */
#include "engine/lib/locale_string_list.h"

#include <algorithm>

#include "engine/lib/collation.h"

namespace tavrix {

void TLocaleStringList::SetLocale(uint32_t locale_id) {
  if (locale_id == locale_) return;
  // The new locale is stored before sorting because the comparison in Sort reads it.
  locale_ = locale_id;
  if (sorted_) Sort();
}

void TLocaleStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

int TLocaleStringList::Add(std::string_view text, int64_t data) {
  int index = Count();
  // A failed Find still sets the index to the insertion place; an unsorted list keeps Count(),
  // which appends. Under dupAccept a new item lands before its equals.
  if (sorted_ && Find(text, index)) {
    if (duplicates_ == TDuplicates::dupIgnore) return index;
    if (duplicates_ == TDuplicates::dupError) return -1;
  }
  items_.insert(items_.begin() + index, Item{std::string(text), data});
  return index;
}

void TLocaleStringList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

int TLocaleStringList::IndexOf(std::string_view text) const {
  int index;
  if (sorted_) return Find(text, index) ? index : -1;
  for (int i = 0; i < Count(); ++i)
    if (CompareLocaleStrings(locale_, items_[i].text, text, true) == 0) return i;
  return -1;
}

void TLocaleStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareLocaleStrings(locale_, a.text, b.text, true) < 0;
  });
}

int TLocaleStringList::CompareItem(const Item& item, std::string_view text, Mode mode,
                                   size_t n) const {
  if (mode == Mode::kPattern && !item.text.empty() && item.text.back() == '*') {
    const size_t stem = item.text.size() - 1;
    // A bare "*" is answered here because a length of 0 passed on would compare whole texts.
    if (stem == 0) return 0;
    return CompareLocaleStrings(locale_, item.text, text, true, stem);
  }
  return CompareLocaleStrings(locale_, item.text, text, true, mode == Mode::kPrefix ? n : 0);
}

bool TLocaleStringList::Search(std::string_view text, int low, Mode mode, size_t n,
                               int& index) const {
  bool found = false;
  int high = Count() - 1;
  if (low < 0) low = 0;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int c = CompareItem(items_[mid], text, mode, n);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // A prefix matches a run of items: go on to the first of them, so that enumerating
        // from the answer misses none.
        if (duplicates_ != TDuplicates::dupAccept && mode != Mode::kPrefix) low = mid;
      }
    }
  }
  index = low;
  return found;
}

bool TLocaleStringList::Find(std::string_view text, int& index) const {
  return Search(text, 0, Mode::kWhole, 0, index);
}

bool TLocaleStringList::FindPattern(std::string_view text, int& index) const {
  return Search(text, 0, Mode::kPattern, 0, index);
}

bool TLocaleStringList::FindPrefix(std::string_view text, int& index, size_t n) const {
  // The index goes in by value as the low bound before it is overwritten as the result, so passing
  // the last match plus one continues the enumeration.
  return Search(text, index, Mode::kPrefix, n, index);
}

int LocaleStringListCompare(const TLocaleStringList& list, int i, int j) {
  return CompareLocaleStrings(list.GetLocale(), list.Strings(i), list.Strings(j), true);
}

}  // namespace tavrix
