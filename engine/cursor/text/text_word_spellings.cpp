/*
 * Maintains the hash table behind the spelling lookups. Add appends a word's bytes and entry and
 * points a free slot at it, growing the table first when needed; StartText numbers the texts that
 * FirstInText compares against. References returned by Add or Find last only until the next Add or
 * Clear, which may move or drop the entries.
 */
#include "engine/cursor/text/text_word_spellings.h"

#include <algorithm>

namespace tavrix {

uint64_t TWordSpellings::LongTailHash(std::string_view rest) {
  uint64_t hash = 0;
  size_t i = 0;
  for (; i + 8 <= rest.size(); i += 8) {
    hash = (hash ^ Eight(rest.data() + i)) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  return (hash ^ Tail(rest.data() + i, rest.size() - i)) * 0xFF51AFD7ED558CCDull;
}

bool TWordSpellings::SameRest(const char* a, const char* b, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8)
    if (Eight(a + i) != Eight(b + i)) return false;
  return Tail(a + i, count - i) == Tail(b + i, count - i);
}

void TWordSpellings::Grow() {
  // Sizes run 256, 512, 1024 and so on; they must stay powers of two for the mask to work.
  std::vector<uint32_t> slots(std::max<size_t>(slots_.size() * 2, 256), 0);
  const size_t mask = slots.size() - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    size_t at = size_t(entries_[e].Hash) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = uint32_t(e + 1);
  }
  slots_.swap(slots);
}

TWordSpellings::TSpelling& TWordSpellings::Add(uint16_t field, std::string_view word, std::string_view class_key,
                                               bool stop) {
  // At 256 slots the 129th spelling triggers growth (258 > 256). The empty slots left over are
  // what ends FindSlot's probing.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const THead head = HeadOf(word);
  const uint64_t hash = HashOf(field, word, head);
  const size_t slot = FindSlot(hash, field, word, head);
  const auto [known, added] = classes_.try_emplace(std::string(class_key), uint32_t(classes_.size()));
  // Texts count from 1, so 0 marks a class not yet met in any text.
  if (added) class_text_.push_back(0);
  TEntry entry{hash, head, uint32_t(bytes_.size()), field, uint8_t(word.size()), {known->second, kUnnumbered, stop}};
  bytes_.append(word);
  entries_.push_back(entry);
  slots_[slot] = uint32_t(entries_.size());
  return entries_.back().Spelling;
}

void TWordSpellings::StartText() {
  if (entries_.size() >= kMaxSpellings) Clear();
  ++text_;
}

void TWordSpellings::Clear() {
  std::vector<TEntry>().swap(entries_);
  std::vector<uint32_t>().swap(slots_);
  std::string().swap(bytes_);
  classes_.clear();
  std::vector<uint32_t>().swap(class_text_);
  text_ = 0;
}

}  // namespace tavrix
