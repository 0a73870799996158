// The word list that the full-text splitter fills: in counting mode one entry per distinct
// word with its number of occurrences, kept sorted by the list's comparison (the table
// locale's); in position mode one entry per word in text order with its 0-based position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

struct TTextIndexWord {
  std::string Word;
  uint16_t Count = 0;     // counting mode; at most 65,535
  int32_t Position = -1;  // position mode
};

class TTextIndexWordList {
 public:
  // -1, 0 or 1 as the first word sorts before, equal to or after the second.
  using TCompare = std::function<int(std::string_view, std::string_view)>;

  explicit TTextIndexWordList(TCompare compare) : compare_(std::move(compare)) {}

  void Clear() { words_.clear(); }
  size_t Count() const { return words_.size(); }
  const TTextIndexWord& operator[](size_t i) const { return words_[i]; }

  // Whether an equal word is listed; `index` is where it is, or where it would go.
  bool Find(std::string_view word, size_t& index) const;
  // Counting mode: raises the count of an equal word up to 65,535, else adds it with count 1.
  void CountWord(std::string_view word);
  // Position mode: appends the word with its position.
  void AddWordAt(std::string_view word, int32_t position);

 private:
  TCompare compare_;
  std::vector<TTextIndexWord> words_;
};

}  // namespace tavrix
