// TIndexDescription: loading the current index, building and comparing keys.
#include "engine/cursor/index/index_keys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/data_file.h"
#include "engine/core/field_routines.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_types.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Full-text key: header (has-value byte and field number), word, RecordID.
constexpr int32_t kTextHeaderBytes = 3;
constexpr int32_t kTextWordBytes = 61;
// 3 + 61 = 64, so the four RecordID bytes fill 64 to 67 and end the 68-byte key.
constexpr int32_t kTextIdAt = kTextHeaderBytes + kTextWordBytes;
constexpr uint32_t kRecordHashSize = 16;

// Any number other than the RecordID's is laid out as the RecordHash, so the caller must already
// know it has a pseudo-field; ResolveKeyField tests for both first. Offset points at the value
// itself because the record holds no has-value byte for these two.
TKeyField PseudoKeyField(int16_t number) {
  TKeyField field;
  field.Number = number;
  field.Pseudo = true;
  if (number == kRecordIDFieldNumber) {
    field.Type = FLD_INTEGER;
    field.StorageSize = 4;
    field.Offset = int32_t(record_slot::kRecordID);
  } else {
    field.Type = FLD_BYTES;
    field.StorageSize = int32_t(kRecordHashSize);
    field.Offset = int32_t(record_slot::kRecordHash);
  }
  field.KeyWidth = FieldKeyDataSize(field.Type, field.StorageSize);
  return field;
}

}  // namespace

void TIndexDescription::Clear() {
  name_.clear();
  number_ = kNaturalOrderIndex;
  key_length_ = 0;
  // Only the entries in use are reset, which relies on every entry past field_count_ being in its
  // default state already. It has to run before field_count_ drops to 0, or old fields would stay
  // behind.
  std::fill_n(fields_.begin(), field_count_, TKeyField{});
  field_count_ = 0;
  compression_ = 0;
  descending_ = unique_ = case_insensitive_ = full_text_ = has_text_ = false;
  plain_bytes_ = true;
}

TIndexDescription& TIndexDescription::operator=(const TIndexDescription& other) {
  if (this == &other) return *this;
  std::copy_n(other.fields_.begin(), other.field_count_, fields_.begin());
  // Going from three fields to one clears entries 1 and 2, keeping unused entries at their
  // defaults as Clear expects. field_count_ must still hold the old count here, so it is assigned
  // further down.
  if (field_count_ > other.field_count_)
    std::fill(fields_.begin() + other.field_count_, fields_.begin() + field_count_, TKeyField{});
  name_ = other.name_;
  number_ = other.number_;
  key_length_ = other.key_length_;
  field_count_ = other.field_count_;
  compression_ = other.compression_;
  descending_ = other.descending_;
  unique_ = other.unique_;
  case_insensitive_ = other.case_insensitive_;
  full_text_ = other.full_text_;
  plain_bytes_ = other.plain_bytes_;
  has_text_ = other.has_text_;
  // The locale travels with an assignment, although Load and Clear leave it alone.
  locale_id_ = other.locale_id_;
  return *this;
}

void TIndexDescription::Load(uint8_t number, const TIndexDescriptor& descriptor, const TFieldLookup& lookup) {
  if (number == kNaturalOrderIndex) {
    Clear();
    return;
  }
  name_ = descriptor.Name();
  number_ = number;
  // The clamp bounds what BuildKey copies out: however large the descriptor's length, a buffer of
  // kKeyBufferSize bytes holds the key.
  key_length_ = uint16_t(std::clamp<int32_t>(descriptor.KeyLength(), 0, kKeyBufferSize));
  // Capped at the size of fields_, since every loop over the key fields trusts this count.
  field_count_ = uint8_t(std::min<int32_t>(descriptor.KeyFieldCount(), kMaxKeyFieldCount));
  compression_ = descriptor.Compression();
  descending_ = descriptor.Descending();
  unique_ = descriptor.Unique();
  case_insensitive_ = descriptor.CaseInsensitive();
  full_text_ = number == kFullTextIndexNumber;
  fields_.fill(TKeyField{});
  plain_bytes_ = !full_text_;
  has_text_ = false;
  for (int32_t i = 0; i < field_count_; ++i) {
    TKeyField field = ResolveKeyField(descriptor.FieldNumber(i), lookup);
    field.Descending = descriptor.FieldDescending(i);
    fields_[size_t(i)] = field;
    if (field.Descending) plain_bytes_ = false;
    // Kept apart from plain_bytes_ because the locale can be set after loading; PlainBytes
    // combines the two each time it is asked.
    if (field.Type == FLD_STRING) has_text_ = true;
  }
}

TKeyField TIndexDescription::ResolveKeyField(int16_t number, const TFieldLookup& lookup) {
  if (number == kRecordIDFieldNumber || number == kRecordHashFieldNumber) return PseudoKeyField(number);
  TKeyField field;
  field.Number = number;
  // An empty lookup is tested first because calling an empty std::function throws. With no
  // definition the field keeps KeyWidth 0 and adds just a zero has-value byte to the key.
  if (const TFieldDefinition* definition = lookup ? lookup(number) : nullptr) {
    field.Type = definition->Type();
    field.StorageSize = definition->StorageSize();
    field.Offset = definition->Offset();
    field.KeyWidth = FieldKeyDataSize(field.Type, field.StorageSize);
  }
  return field;
}

// Uses the same sum as the layout in BuildKey, and the two must stay in step. A non-unique index
// over the RecordHash alone needs 16 + 1 + 4 = 21 bytes; a unique one over the RecordID needs 4 +
// 1 = 5.
int32_t TIndexDescription::KeyLengthFor(const TIndexDescriptor& descriptor, const TFieldLookup& lookup) {
  int32_t length = descriptor.Unique() ? 0 : kRecordIDSuffixSize;
  const int32_t count = std::min<int32_t>(descriptor.KeyFieldCount(), kMaxKeyFieldCount);
  for (int32_t i = 0; i < count; ++i) length += ResolveKeyField(descriptor.FieldNumber(i), lookup).KeyWidth + 1;
  return length;
}

uint16_t TIndexDescription::GetKeySize() const { return IsNaturalOrder() ? kNaturalOrderKeySize : key_length_; }

void TIndexDescription::BuildKey(std::span<const uint8_t> record, uint8_t* key) const {
  // Built in a scratch area as long as the fields need, so that a key length shorter than the
  // fields (a damaged definition) never writes past the caller's key.
  int32_t layout = unique_ ? 0 : kRecordIDSuffixSize;
  for (int32_t i = 0; i < field_count_; ++i) layout += fields_[size_t(i)].KeyWidth + 1;
  int32_t widest = 0;
  for (int32_t i = 0; i < field_count_; ++i) widest = std::max(widest, fields_[size_t(i)].StorageSize);
  // Both areas on the stack when they fit (every key a write changes is built here).
  constexpr size_t kOnStack = 1024;
  std::array<uint8_t, kOnStack> scratch_room;
  std::array<uint8_t, kOnStack> value_room;
  std::vector<uint8_t> scratch_heap, value_heap;
  // Takes the larger of the two because the final copy reads key_length_ bytes: when that exceeds
  // what the fields fill, the rest of the key is the zeros set below.
  const size_t scratch_size = size_t(std::max<int32_t>(layout, key_length_));
  uint8_t* const scratch = scratch_size <= kOnStack ? scratch_room.data() : (scratch_heap.resize(scratch_size), scratch_heap.data());
  uint8_t* const value = size_t(widest) <= kOnStack ? value_room.data() : (value_heap.resize(size_t(widest)), value_heap.data());
  std::memset(scratch, 0, scratch_size);
  int32_t at = 0;
  for (int32_t i = 0; i < field_count_; ++i) {
    const TKeyField& field = fields_[size_t(i)];
    // An ordinary field has its has-value byte at Offset and the value after it. With Offset 20
    // and StorageSize 4 the value is bytes 21 to 24, so the record must have at least 25 bytes;
    // otherwise the field keys as null.
    const size_t value_at = size_t(field.Offset) + (field.Pseudo ? 0 : 1);
    const bool inside = field.KeyWidth > 0 && value_at + size_t(field.StorageSize) <= record.size();
    const bool has_value = inside && (field.Pseudo || record[size_t(field.Offset)] != 0);
    // A null field's stored bytes are zeros, and its key is the key of those zeros.
    const size_t value_size = size_t(std::max(field.StorageSize, 0));
    if (has_value)
      std::memcpy(value, record.data() + value_at, value_size);
    else
      std::memset(value, 0, value_size);
    scratch[size_t(at)] = has_value ? 1 : 0;
    if (field.KeyWidth > 0)
      FieldDataToKey(field.Type, field.StorageSize, value, scratch + at + 1, locale_id_, case_insensitive_);
    // Advances by one even for a field of no width, matching the layout sum above.
    at += field.KeyWidth + 1;
  }
  if (!unique_) {
    // A record too short to hold a RecordID gets the suffix for 0.
    const uint32_t id =
        record.size() >= record_slot::kRecordID + 4 ? LoadLE32(record.data() + record_slot::kRecordID) : 0;
    EncodeIntegerKey(int32_t(id), scratch + at);
  }
  std::memcpy(key, scratch, key_length_);
}

namespace {

// Visits the record bytes that BuildKey depends on, so a change to what BuildKey reads must be
// made here too. Fields of no width are skipped because BuildKey treats them as null without
// looking at the record.
template <typename F>
void ForEachKeyByteRange(const TIndexDescription& index, F&& f) {
  for (int32_t i = 0; i < index.KeyFieldCount(); ++i) {
    const TKeyField& field = index.KeyField(i);
    if (field.KeyWidth <= 0) continue;
    f(TKeyByteRange{uint32_t(field.Offset), uint32_t(std::max(field.StorageSize, 0)) + (field.Pseudo ? 0u : 1u)});
  }
  if (!index.Unique()) f(TKeyByteRange{record_slot::kRecordID, 4});
}

}  // namespace

// False does not prove that the keys differ: value bytes behind a zero has-value byte are compared
// here, while BuildKey replaces them with zeros.
bool TIndexDescription::SameKeyBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  bool same = true;
  ForEachKeyByteRange(*this, [&](TKeyByteRange range) { same = same && SameRangeBytes(range, a, b); });
  return same;
}

// Ranges are added after those already in the vector and are not merged. A non-unique index with
// the RecordID as a key field yields that range twice.
void TIndexDescription::AppendKeyByteRanges(std::vector<TKeyByteRange>& ranges) const {
  ForEachKeyByteRange(*this, [&](TKeyByteRange range) { ranges.push_back(range); });
}

namespace {

// -1, 0 or 1: two zero-padded texts of `width` key bytes under the locale. Bytes both share, up
// to a zero that ends both, compare equal in any collation (equal bytes weigh alike at every
// level): they are passed over eight at a time, and only the rest goes to the collation.
int CompareKeyTexts(uint32_t locale_id, const uint8_t* a, const uint8_t* b, int32_t width) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  int32_t same = 0;
  for (; same + 8 <= width; same += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + same, sizeof x);
    std::memcpy(&y, b + same, sizeof y);
    if (x != y) break;
    // Subtracting 1 from a zero byte sets its high bit, and ~x keeps that bit only where x had it
    // clear. Byte 0x00 gives 0xFF & 0xFF & 0x80 = 0x80, while 0x41 gives 0x40 & 0xBE & 0x80 = 0. A
    // borrow can mark a byte wrongly only above a real zero, so the test for any zero is exact.
    if (((x - kOnes) & ~x & kHighBits) != 0) return 0;  // a zero among them ends both texts
  }
  // Finds the exact byte where a differing word parts, and also covers the tail shorter than a
  // word: a 61-byte text leaves 5 bytes after seven words.
  for (; same < width && a[same] == b[same]; ++same)
    if (a[same] == 0) return 0;
  if (same == width) return 0;
  const std::string_view rest_a(reinterpret_cast<const char*>(a + same), size_t(width - same));
  const std::string_view rest_b(reinterpret_cast<const char*>(b + same), size_t(width - same));
  return CompareLocaleStrings(locale_id, rest_a, rest_b, false);
}

}  // namespace

int CompareFullTextKeyBytes(uint32_t locale_id, const uint8_t* a, const uint8_t* b) {
  // The field number is big-endian, so comparing byte by byte gives numeric order: 0x00FF comes
  // before 0x0100.
  for (int32_t i = 0; i < kTextHeaderBytes; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (const int r = CompareKeyTexts(locale_id, a + kTextHeaderBytes, b + kTextHeaderBytes, kTextWordBytes)) return r;
  return CompareKeyBytes(a + kTextIdAt, b + kTextIdAt, kRecordIDSuffixSize);
}

int TIndexDescription::CompareFullTextKeys(const uint8_t* a, const uint8_t* b) const {
  return CompareFullTextKeyBytes(locale_id_, a, b);
}

int TIndexDescription::CompareKeys(const uint8_t* a, const uint8_t* b, int32_t length) const {
  // The length is ignored here, so both pointers must lead to complete 68-byte keys; prefixes
  // cannot be compared this way.
  if (number_ == kFullTextIndexNumber) return CompareFullTextKeys(a, b);
  if (PlainBytes()) {
    // A null key sorts after a present one, and two null keys give 1. With length 0 neither
    // pointer is read.
    if (length > 0 && (!a || !b)) return !a ? 1 : -1;
    // Every field ascends byte-wise (texts too in byte order): the fields' comparisons one
    // after another are one comparison of the bytes.
    return CompareKeyBytes(a, b, length);
  }
  if (length > 0 && (!a || !b)) return !a ? 1 : -1;
  int32_t t = 0;
  for (int32_t j = 0; j < field_count_ && t < length; ++j) {
    const TKeyField& field = fields_[size_t(j)];
    int r = 0;
    int32_t taken = 0;
    if (locale_id_ != 0 && field.Type == FLD_STRING) {
      // The has-value byte stays out of the collation. Null (0) sorts before a value (1), and a
      // descending field turns that round: for 0 against 1, true != true is false, so the result
      // is 1.
      if (a[t] != b[t]) return (a[t] < b[t]) != field.Descending ? -1 : 1;
      const int32_t text = std::min(field.KeyWidth, length - t - 1);
      if (text > 0) r = CompareKeyTexts(locale_id_, a + t + 1, b + t + 1, text);
      taken = std::max(text, 0) + 1;
    } else {
      // Cut to what is left of the compared length: a field of width 4 reached with 3 bytes
      // remaining compares its has-value byte and the first two key bytes.
      taken = std::min(field.KeyWidth + 1, length - t);
      r = CompareKeyBytes(a + t, b + t, taken);
    }
    if (r != 0) return field.Descending ? -r : r;
    t += taken;
  }
  if (t < length) return CompareKeyBytes(a + t, b + t, length - t);
  return 0;
}

// Compares rather than subtracts, because a - b can overflow for numbers of opposite sign.
int TIndexDescription::CompareSlots(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace tavrix
