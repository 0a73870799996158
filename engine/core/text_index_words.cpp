/*
 * Keeps counted words sorted through a binary search that yields either the match or the insertion
 * point, which CountWord uses directly. AddWordAt appends without sorting, so Find is meaningful
 * only on a list filled by CountWord.
 */
#include "engine/core/text_index_words.h"

namespace tavrix {

bool TTextIndexWordList::Find(std::string_view word, size_t& index) const {
  size_t low = 0, high = words_.size();
  while (low < high) {
    const size_t mid = (low + high) / 2;
    const int order = compare_(words_[mid].Word, word);
    if (order == 0) {
      index = mid;
      return true;
    }
    if (order < 0)
      low = mid + 1;
    else
      high = mid;
  }
  // Entries before low sort before the word and those from low on sort after it.
  index = low;
  return false;
}

void TTextIndexWordList::CountWord(std::string_view word) {
  size_t index = 0;
  if (Find(word, index)) {
    if (words_[index].Count < UINT16_MAX) ++words_[index].Count;
    return;
  }
  words_.insert(words_.begin() + long(index), TTextIndexWord{std::string(word), 1, -1});
}

void TTextIndexWordList::AddWordAt(std::string_view word, int32_t position) {
  words_.push_back(TTextIndexWord{std::string(word), 0, position});
}

}  // namespace tavrix
