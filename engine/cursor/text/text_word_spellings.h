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
  TSpelling* Find(uint16_t field, std::string_view word);
  // Learns a spelling not met yet: `class_key` names its collation class.
  TSpelling& Add(uint16_t field, std::string_view word, std::string_view class_key, bool stop);
  // A new text begins: each class counts once in it.
  void StartText();
  // True the first time a text meets the class.
  bool FirstInText(uint32_t word_class);
  void Clear();

 private:
  struct TEntry {
    uint64_t Hash;
    uint32_t At;  // bytes in bytes_
    uint16_t Field;
    uint8_t Length;
    TSpelling Spelling;
  };
  static uint64_t HashOf(uint16_t field, std::string_view word);
  size_t FindSlot(uint64_t hash, uint16_t field, std::string_view word) const;
  void Grow();

  std::vector<TEntry> entries_;
  std::vector<uint32_t> slots_;  // entry + 1 by hash (open addressing, at most half full)
  std::string bytes_;
  std::unordered_map<std::string, uint32_t> classes_;
  std::vector<uint32_t> class_text_;  // per class the last text that met it
  uint32_t text_ = 0;
};

}  // namespace tavrix
