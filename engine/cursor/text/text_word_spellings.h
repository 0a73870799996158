// TWordSpellings: what a sorted build of the full-text index has learnt about each spelling of
// a word it met (per field): the word's collation class (spellings of one class are one word
// to a record, the first one met standing for it), whether it is a stop word, and the number
// the noted words gave its key. A record's words then cost a hash of their own bytes each,
// instead of collation keys made and searched per word.
//
// At most kMaxSpellings are kept; past that, the next text starts from an empty set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/lib/little_endian.h"

namespace tavrix {

class TWordSpellings {
 public:
  static constexpr uint32_t kUnnumbered = UINT32_MAX;
  static constexpr size_t kMaxSpellings = size_t(1) << 14;

  struct TSpelling {
    uint32_t Class = 0;
    uint32_t Number = kUnnumbered;
    bool Stop = false;
  };

  // The spelling `word` of field `field`, or nullptr when it was not met yet.
  TSpelling* Find(uint16_t field, std::string_view word) {
    if (slots_.empty()) return nullptr;
    const THead head = HeadOf(word);
    const uint32_t held = slots_[FindSlot(HashOf(field, word, head), field, word, head)];
    return held == 0 ? nullptr : &entries_[held - 1].Spelling;
  }
  // Learns a spelling not met yet: `class_key` names its collation class.
  TSpelling& Add(uint16_t field, std::string_view word, std::string_view class_key, bool stop);
  // A new text begins: each class counts once in it.
  void StartText();
  // True the first time a text meets the class.
  bool FirstInText(uint32_t word_class) {
    if (class_text_[word_class] == text_) return false;
    class_text_[word_class] = text_;
    return true;
  }
  void Clear();

 private:
  // A spelling's first 16 bytes as two little-endian numbers, zero past its end: most words
  // are told apart by them alone, without a look at the bytes kept.
  struct THead {
    uint64_t First = 0;
    uint64_t Second = 0;
    bool operator==(const THead&) const = default;
  };
  struct TEntry {
    uint64_t Hash;
    THead Head;
    uint32_t At;  // bytes in bytes_
    uint16_t Field;
    uint8_t Length;
    TSpelling Spelling;
  };
  // `count` (< 8) bytes as a little-endian number, without a call: loads that may overlap.
  static uint64_t Tail(const char* bytes, size_t count) {
    const auto byte = [&](size_t at) { return uint64_t(uint8_t(bytes[at])); };
    if (count >= 4) {
      const auto* at = reinterpret_cast<const uint8_t*>(bytes);
      return uint64_t(LoadLE32(at)) | uint64_t(LoadLE32(at + count - 4)) << (8 * (count - 4));
    }
    if (count == 0) return 0;
    return byte(0) | byte(count / 2) << (8 * (count / 2)) | byte(count - 1) << (8 * (count - 1));
  }
  static uint64_t Eight(const char* bytes) { return LoadLE64(reinterpret_cast<const uint8_t*>(bytes)); }
  static THead HeadOf(std::string_view word) {
    const char* bytes = word.data();
    const size_t size = word.size();
    if (size >= 16) return {Eight(bytes), Eight(bytes + 8)};
    if (size >= 8) return {Eight(bytes), Tail(bytes + 8, size - 8)};
    return {Tail(bytes, size), 0};
  }
  static uint64_t HashOf(uint16_t field, std::string_view word, const THead& head) {
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ (uint64_t(field) << 48 | word.size());
    hash = (hash ^ head.First) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
    if (word.size() > 8) {
      hash = (hash ^ head.Second) * 0xFF51AFD7ED558CCDull;
      hash ^= hash >> 32;
    }
    if (word.size() > 16) hash ^= LongTailHash(word.substr(16));
    hash *= 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 29);
  }
  // The bytes past a long spelling's first 16.
  static uint64_t LongTailHash(std::string_view rest);
  // Whether two spellings of one length are the same bytes past their first 16.
  static bool SameRest(const char* a, const char* b, size_t count);
  size_t FindSlot(uint64_t hash, uint16_t field, std::string_view word, const THead& head) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
      const uint32_t held = slots_[at];
      if (held == 0) return at;
      const TEntry& entry = entries_[held - 1];
      if (entry.Hash == hash && entry.Head == head && entry.Field == field && entry.Length == word.size() &&
          (word.size() <= 16 || SameRest(bytes_.data() + entry.At + 16, word.data() + 16, word.size() - 16)))
        return at;
    }
  }
  void Grow();

  std::vector<TEntry> entries_;
  std::vector<uint32_t> slots_;  // entry + 1 by hash (open addressing, at most half full)
  std::string bytes_;
  std::unordered_map<std::string, uint32_t> classes_;
  std::vector<uint32_t> class_text_;  // per class the last text that met it
  uint32_t text_ = 0;
};

}  // namespace tavrix
