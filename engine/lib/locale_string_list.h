// A string list that sorts and searches by a locale: the engine's lists of names and words
// (stop words and word lists of text indexes, lists of table-name patterns). Comparisons ignore
// case and take the whole texts, under the list's locale (CompareLocaleStrings). Each item
// carries one integer of the owner's (a word's count of occurrences, for instance).
// The owner guards a list; it takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

enum class TDuplicates {
  dupIgnore,  // adding an equal item keeps the one present
  dupAccept,  // equal items are kept side by side
  dupError,   // adding an equal item is refused (Add answers -1)
};

class TLocaleStringList {
 public:
  explicit TLocaleStringList(uint32_t locale_id = 0) : locale_(locale_id) {}

  uint32_t GetLocale() const { return locale_; }
  // A sorted list is sorted again under the new locale.
  void SetLocale(uint32_t locale_id);

  bool GetSorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates GetDuplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const { return items_.at(index).text; }
  int64_t Data(int index) const { return items_.at(index).data; }
  void SetData(int index, int64_t data) { items_.at(index).data = data; }

  // Sorted: the item goes to its place; an equal item present is handled by the duplicates
  // policy (dupIgnore answers the present item's index). Unsorted: appended. Answers the
  // item's index, or -1 when dupError refused it.
  int Add(std::string_view text, int64_t data = 0);
  void Delete(int index);
  void Clear() { items_.clear(); }

  // Index of an item equal to the text, or -1.
  int IndexOf(std::string_view text) const;

  // Sorts with LocaleStringListCompare; equal items keep their order.
  void Sort();

  // Binary search of a sorted list. The out index is the match (with dupAccept the first of
  // the equal items) or, when none matches, the position where the text would go.
  bool Find(std::string_view text, int& index) const;

  // As Find, but an item ending in '*' equals every text that starts with the characters
  // before the '*' ("temp*" finds "tempfile"; "*" finds everything).
  bool FindPattern(std::string_view text, int& index) const;

  // As Find, starting from the low bound `index` and comparing only the first `n` characters
  // (whole texts when `n` is 0); the out index is the first matching item at or after the
  // low bound, whatever the duplicates policy: enumerates the items that start with a prefix.
  bool FindPrefix(std::string_view text, int& index, size_t n) const;

 private:
  struct Item {
    std::string text;
    int64_t data;
  };
  enum class Mode { kWhole, kPattern, kPrefix };

  bool Search(std::string_view text, int low, Mode mode, size_t n, int& index) const;
  int CompareItem(const Item& item, std::string_view text, Mode mode, size_t n) const;

  uint32_t locale_;
  bool sorted_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  std::vector<Item> items_;
};

// The order of a list: its items i and j under its locale, ignoring case, whole texts.
int LocaleStringListCompare(const TLocaleStringList& list, int i, int j);

}  // namespace tavrix
