// TIndexDescription: what a cursor knows of its current index, and the key format built on it.
//
// A key of an ordinary index is, field after field in key order, with no padding:
//
//   1 byte    has-value: 1 value, 0 null (a null field's bytes are the key of zeros)
//   w bytes   the field's key bytes (FieldDataToKey), w = FieldKeyDataSize
//   ...       next key field
//   4 bytes   only in a non-unique index: the RecordID (EncodeIntegerKey), so every key is unique
//
// The RecordID pseudo-field (-1) always has a value and takes 5 bytes; the RecordHash
// pseudo-field (-2) takes 17 (its 16 raw bytes). The full-text index (31) keys are
// 68 bytes: 1, the field number (2 bytes, big-endian), the word upper-cased and zero-padded to 61
// bytes, the RecordID. Keys are stored verbatim in index pages: this layout is file format.
//
// Comparison: text fields compare under the table's locale (byte order for locale 0), other
// fields as unsigned bytes; a descending field inverts its sign; bytes after the last field
// (the RecordID suffix) always ascend. A shorter compared length compares a key prefix: whole
// fields, or the first bytes of a text.
//
// In natural order (index 255) every field is clear and a "key" is a 4-byte slot number.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/index_descriptor.h"

namespace tavrix {

inline constexpr uint8_t kNaturalOrderIndex = 255;
// Bytes a key buffer must hold: the longest key plus the RecordID suffix of a non-unique index.
inline constexpr int32_t kKeyBufferSize = kMaxKeySize + kRecordIDSuffixSize;
// Key size in natural order: the slot number.
inline constexpr uint16_t kNaturalOrderKeySize = 4;

// One key field as the key code needs it.
struct TKeyField {
  int16_t Number = 0;        // field number; -1 RecordID, -2 RecordHash
  uint8_t Type = 0;          // FLD_...
  int32_t StorageSize = 0;   // stored value bytes
  int32_t Offset = 0;        // the has-value byte in the record (a pseudo-field: its value)
  int32_t KeyWidth = 0;      // key bytes after the has-value byte
  bool Descending = false;
  bool Pseudo = false;       // RecordID or RecordHash: always has a value
};

// -1, 0 or 1: the first `length` bytes of a against those of b as unsigned bytes, eight or
// four at a time.
inline int CompareKeyBytes(const uint8_t* a, const uint8_t* b, int32_t length) {
  int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    return x < y ? -1 : 1;
  }
  if (i + 4 <= length) {
    uint32_t x = 0, y = 0;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap32(x);
        y = __builtin_bswap32(y);
      }
      return x < y ? -1 : 1;
    }
    i += 4;
  }
  for (; i < length; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Record bytes a key is built from: `Size` bytes at `Offset`.
struct TKeyByteRange {
  uint32_t Offset = 0;
  uint32_t Size = 0;
};

// True when the range holds the same bytes in `a` and `b`, or lies past the end of both (a
// range past a record's end is not read by BuildKey).
inline bool SameRangeBytes(TKeyByteRange range, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t end = size_t(range.Offset) + range.Size;
  const bool in_a = end <= a.size();
  if (in_a != (end <= b.size())) return false;
  if (!in_a) return true;
  // A key range is a few bytes: compared in place, in words that may overlap at its end.
  const uint8_t* x = a.data() + range.Offset;
  const uint8_t* y = b.data() + range.Offset;
  const uint32_t size = range.Size;
  const auto same = [&](uint32_t at, auto word) {
    std::memcpy(&word, x + at, sizeof word);
    decltype(word) other{};
    std::memcpy(&other, y + at, sizeof other);
    return word == other;
  };
  if (size >= 8) {
    for (uint32_t at = 0; at + 8 <= size; at += 8)
      if (!same(at, uint64_t{})) return false;
    return same(size - 8, uint64_t{});
  }
  if (size >= 4) return same(0, uint32_t{}) && same(size - 4, uint32_t{});
  for (uint32_t at = 0; at < size; ++at)
    if (x[at] != y[at]) return false;
  return true;
}

// -1, 0 or 1: two keys of the full-text index (index 31) under the table's locale.
int CompareFullTextKeyBytes(uint32_t locale_id, const uint8_t* a, const uint8_t* b);

class TIndexDescription {
 public:
  // The table's definition of a field number (pseudo-fields need none); nullptr when unknown.
  using TFieldLookup = std::function<const TFieldDefinition*(int16_t number)>;

  TIndexDescription() { Clear(); }
  TIndexDescription(const TIndexDescription&) = default;
  // Copies only the key fields in use (the others stay cleared in every description), so
  // that a switch to a resolved index copies a few fields, not the whole key field table.
  TIndexDescription& operator=(const TIndexDescription& other);

  // Natural order: everything cleared.
  void Clear();
  // Copies the descriptor of index `number` and resolves its key fields. A key field the
  // lookup does not know keys as a null field of no width.
  void Load(uint8_t number, const TIndexDescriptor& descriptor, const TFieldLookup& lookup);
  // The table's locale (0 = byte order); kept across Load and Clear.
  void SetLocaleID(uint32_t locale_id) { locale_id_ = locale_id; }
  uint32_t GetLocaleID() const { return locale_id_; }

  // 4 in natural order, else the index's key length.
  uint16_t GetKeySize() const;
  // Writes the record's key for this index into `key`, which holds GetKeySize() bytes. Fields
  // are read from `record` (the record is not changed); bytes outside it read as null.
  void BuildKey(std::span<const uint8_t> record, uint8_t* key) const;
  // True when every byte BuildKey reads is the same in `a` and `b` (so are their keys): a write
  // that leaves an index's fields alone needs neither key built.
  bool SameKeyBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) const;
  // Appends the ranges of record bytes BuildKey reads (those SameKeyBytes compares): each key
  // field's has-value byte and value (a pseudo-field's value), and a non-unique index's RecordID.
  void AppendKeyByteRanges(std::vector<TKeyByteRange>& ranges) const;
  // -1, 0 or 1: key a against key b over their first `length` bytes.
  int CompareKeys(const uint8_t* a, const uint8_t* b, int32_t length) const;
  // -1, 0 or 1 as signed 32-bit numbers.
  static int CompareSlots(int32_t a, int32_t b);
  // The key length an index over the descriptor's key fields needs: each field's key width + 1
  // (RecordID 5, RecordHash 17), + 4 when not unique. A field the lookup does not know counts 1.
  static int32_t KeyLengthFor(const TIndexDescriptor& descriptor, const TFieldLookup& lookup);

  const std::string& IndexName() const { return name_; }
  uint8_t IndexNumber() const { return number_; }
  bool IsNaturalOrder() const { return number_ == kNaturalOrderIndex; }
  uint16_t KeyLength() const { return key_length_; }
  uint8_t KeyFieldCount() const { return field_count_; }
  const TKeyField& KeyField(int32_t i) const { return fields_[size_t(i)]; }  // 0-based
  uint8_t Compression() const { return compression_; }
  bool Descending() const { return descending_; }
  bool Unique() const { return unique_; }
  bool CaseInsensitive() const { return case_insensitive_; }
  bool FullText() const { return full_text_; }
  // No descending field, and no text field or texts in byte order (locale 0): CompareKeys is
  // CompareKeyBytes.
  bool PlainBytes() const { return plain_bytes_ && (!has_text_ || locale_id_ == 0); }

 private:
  int CompareFullTextKeys(const uint8_t* a, const uint8_t* b) const;
  static TKeyField ResolveKeyField(int16_t number, const TFieldLookup& lookup);

  std::string name_;
  uint8_t number_ = kNaturalOrderIndex;
  uint16_t key_length_ = 0;
  uint8_t field_count_ = 0;
  std::array<TKeyField, kMaxKeyFieldCount> fields_{};
  uint8_t compression_ = 0;
  bool descending_ = false;
  bool unique_ = false;
  bool case_insensitive_ = false;
  bool full_text_ = false;
  // Not full-text and no descending field: keys compare as unsigned bytes unless a text field
  // has a locale's order.
  bool plain_bytes_ = true;
  bool has_text_ = false;
  uint32_t locale_id_ = 0;
};

}  // namespace tavrix
