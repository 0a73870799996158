// Keys of the full-text index (index 31). One key stands for one distinct word of one field of
// one record; its layout is file format:
//
//   byte 0       1 (has value)
//   bytes 1-2    the field identifier, big-endian (EncodeWordKey)
//   bytes 3-63   the word, upper-cased with the table locale, zero-padded (at most 60
//                characters, so a word always ends with a zero byte)
//   bytes 64-67  the record's RecordID (EncodeIntegerKey)
//
// The index entry's reference is the record's slot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

inline constexpr int32_t kTextKeySize = 68;
inline constexpr int32_t kTextKeyWordAt = 3;
inline constexpr int32_t kTextKeyWordBytes = 61;
inline constexpr int32_t kTextKeyIdAt = kTextKeyWordAt + kTextKeyWordBytes;
// Longer words keep their first 60 characters (the word splitter cuts them).
inline constexpr size_t kMaxTextWordLength = 60;

// The key of `word` (cut to 60 characters) of field `field_id` of the record `record_id`;
// writes kTextKeySize bytes.
void BuildWordKey(uint8_t* key, uint16_t field_id, std::string_view word, uint32_t record_id, uint32_t locale_id);

// The keys between which the entries of `word` in field `field_id` lie, over every RecordID.
// With `prefix` the range covers every word that begins with `word` (an empty prefix: every
// word of the field).
void BuildWordRange(uint8_t* low, uint8_t* high, uint16_t field_id, std::string_view word, bool prefix,
                    uint32_t locale_id);

// A search word ending in '*' stands for every word that begins with the characters before it.
inline bool IsPrefixWord(std::string_view word) { return !word.empty() && word.back() == '*'; }

// The parts of a key.
uint16_t FieldIdOfWordKey(const uint8_t* key);
std::string WordOfWordKey(const uint8_t* key);
uint32_t RecordIDOfWordKey(const uint8_t* key);

}  // namespace tavrix
