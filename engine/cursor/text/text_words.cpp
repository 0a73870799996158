#include "engine/cursor/text/text_words.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/collation.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/locale_list.h"

namespace tavrix {

namespace {

// Header and upper-cased word; the rest of the key zero.
void StartWordKey(uint8_t* key, uint16_t field_id, std::string_view word, uint32_t locale_id) {
  std::memset(key, 0, kTextKeySize);
  key[0] = 1;
  EncodeWordKey(field_id, key + 1);
  const size_t length = std::min(word.size(), kMaxTextWordLength);
  std::memcpy(key + kTextKeyWordAt, word.data(), length);
  UpperCaseLocale(locale_id, reinterpret_cast<char*>(key + kTextKeyWordAt));
}

}  // namespace

void BuildWordKey(uint8_t* key, uint16_t field_id, std::string_view word, uint32_t record_id, uint32_t locale_id) {
  StartWordKey(key, field_id, word, locale_id);
  EncodeIntegerKey(int32_t(record_id), key + kTextKeyIdAt);
}

void BuildWordRange(uint8_t* low, uint8_t* high, uint16_t field_id, std::string_view word, bool prefix,
                    uint32_t locale_id) {
  StartWordKey(low, field_id, word, locale_id);
  StartWordKey(high, field_id, word, locale_id);
  // The lowest RecordID suffix is 0x00 bytes, the highest 0xFF (the suffix compares as bytes).
  std::memset(high + kTextKeyIdAt, 0xFF, 4);
  if (!prefix) return;
  // The low key is the prefix itself, which sorts before every longer word; the high key
  // continues it with the highest character of the collation up to the end of the word bytes.
  const uint8_t highest = LocaleSortOrder(locale_id)[255];
  const size_t length = std::min(word.size(), kMaxTextWordLength);
  std::memset(high + kTextKeyWordAt + length, highest, size_t(kTextKeyWordBytes) - length);
}

uint16_t FieldIdOfWordKey(const uint8_t* key) { return DecodeWordKey(key + 1); }

std::string WordOfWordKey(const uint8_t* key) {
  const char* word = reinterpret_cast<const char*>(key + kTextKeyWordAt);
  return std::string(word, strnlen(word, kTextKeyWordBytes));
}

uint32_t RecordIDOfWordKey(const uint8_t* key) { return uint32_t(DecodeIntegerKey(key + kTextKeyIdAt)); }

}  // namespace tavrix
