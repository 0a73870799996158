#include "engine/cursor/text/text_word_spellings.h"

#include <cstring>

#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// `count` (< 8) bytes as a little-endian number, without a call: loads that may overlap.
uint64_t Tail(const char* bytes, size_t count) {
  const auto byte = [&](size_t at) { return uint64_t(uint8_t(bytes[at])); };
  if (count >= 4) {
    const auto* at = reinterpret_cast<const uint8_t*>(bytes);
    return uint64_t(LoadLE32(at)) | uint64_t(LoadLE32(at + count - 4)) << (8 * (count - 4));
  }
  if (count == 0) return 0;
  return byte(0) | byte(count / 2) << (8 * (count / 2)) | byte(count - 1) << (8 * (count - 1));
}

// Whether two spellings of one length are the same bytes, eight at a time.
bool SameBytes(const char* a, const char* b, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  return Tail(a + i, count - i) == Tail(b + i, count - i);
}

}  // namespace

uint64_t TWordSpellings::HashOf(uint16_t field, std::string_view word) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ (uint64_t(field) << 48 | word.size());
  size_t i = 0;
  for (; i + 8 <= word.size(); i += 8) {
    uint64_t part = 0;
    std::memcpy(&part, word.data() + i, 8);
    hash = (hash ^ part) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  hash = (hash ^ Tail(word.data() + i, word.size() - i)) * 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 29);
}

size_t TWordSpellings::FindSlot(uint64_t hash, uint16_t field, std::string_view word) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
    const uint32_t held = slots_[at];
    if (held == 0) return at;
    const TEntry& entry = entries_[held - 1];
    if (entry.Hash == hash && entry.Field == field && entry.Length == word.size() &&
        SameBytes(bytes_.data() + entry.At, word.data(), word.size()))
      return at;
  }
}

TWordSpellings::TSpelling* TWordSpellings::Find(uint16_t field, std::string_view word) {
  if (slots_.empty()) return nullptr;
  const uint32_t held = slots_[FindSlot(HashOf(field, word), field, word)];
  return held == 0 ? nullptr : &entries_[held - 1].Spelling;
}

void TWordSpellings::Grow() {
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
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = HashOf(field, word);
  const size_t slot = FindSlot(hash, field, word);
  const auto [known, added] = classes_.try_emplace(std::string(class_key), uint32_t(classes_.size()));
  if (added) class_text_.push_back(0);
  TEntry entry{hash, uint32_t(bytes_.size()), field, uint8_t(word.size()), {known->second, kUnnumbered, stop}};
  bytes_.append(word);
  entries_.push_back(entry);
  slots_[slot] = uint32_t(entries_.size());
  return entries_.back().Spelling;
}

void TWordSpellings::StartText() {
  if (entries_.size() >= kMaxSpellings) Clear();
  ++text_;
}

bool TWordSpellings::FirstInText(uint32_t word_class) {
  if (class_text_[word_class] == text_) return false;
  class_text_[word_class] = text_;
  return true;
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
