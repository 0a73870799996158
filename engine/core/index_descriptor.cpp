// TIndexDescriptor: field accessors by offset.
#include "engine/core/index_descriptor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/field_definition.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Reads and writes the fields of an index descriptor straight in its byte array, so the record in
// memory already has its stored form. Two-byte numbers pass through the little-endian helpers,
// which makes the bytes independent of the machine's own order. The assign methods copy chosen
// byte ranges from another record, while the two factories start from a zeroed record and fill it
// through the same setters.
constexpr size_t kKeyLengthAt = 61, kFlagsAt = 126, kFieldNumbersAt = 259, kFullTextAt = 515;

}  // namespace

std::string TIndexDescriptor::Name() const {
  // A length byte above the capacity (a damaged record) reads as the capacity.
  const size_t length = std::min<size_t>(Bytes[0], kMaxIndexNameLength);
  return std::string(reinterpret_cast<const char*>(Bytes.data() + 1), length);
}

// All 61 name bytes are cleared first, so a shorter name leaves no old characters behind; name
// must therefore not point into Bytes.
void TIndexDescriptor::SetName(std::string_view name) {
  const size_t length = std::min<size_t>(name.size(), kMaxIndexNameLength);
  std::memset(Bytes.data(), 0, kMaxIndexNameLength + 1);
  Bytes[0] = uint8_t(length);
  std::memcpy(Bytes.data() + 1, name.data(), length);
}

int16_t TIndexDescriptor::KeyLength() const { return int16_t(LoadLE16(Bytes.data() + kKeyLengthAt)); }
void TIndexDescriptor::SetKeyLength(int16_t length) { StoreLE16(Bytes.data() + kKeyLengthAt, uint16_t(length)); }

int16_t TIndexDescriptor::FieldNumber(int32_t i) const {
  return int16_t(LoadLE16(Bytes.data() + kFieldNumbersAt + 2 * size_t(i)));
}

void TIndexDescriptor::SetFieldNumber(int32_t i, int16_t number) {
  StoreLE16(Bytes.data() + kFieldNumbersAt + 2 * size_t(i), uint16_t(number));
}

// The other record must be a different object, because this one is zeroed before the copy. The
// second copy takes bytes 126 to 514; byte 516, the rebuild mark, stays 0.
void TIndexDescriptor::AssignDefinition(const TIndexDescriptor& other) {
  Bytes.fill(0);
  std::memcpy(Bytes.data(), other.Bytes.data(), kKeyLengthAt + 2);
  std::memcpy(Bytes.data() + kFlagsAt, other.Bytes.data() + kFlagsAt, kFieldNumbersAt + 2 * kMaxKeyFieldCount - kFlagsAt);
  Bytes[kFullTextAt] = other.Bytes[kFullTextAt];
}

// Key length, key field count, compression and the whole-index flags keep their present values.
void TIndexDescriptor::AssignNameAndFields(const TIndexDescriptor& other) {
  std::memcpy(Bytes.data(), other.Bytes.data(), kMaxIndexNameLength + 1);
  std::memcpy(Bytes.data() + 131, other.Bytes.data() + 131, kMaxKeyFieldCount);
  std::memcpy(Bytes.data() + kFieldNumbersAt, other.Bytes.data() + kFieldNumbersAt, 2 * kMaxKeyFieldCount);
}

TIndexDescriptor TIndexDescriptor::DefaultPrimary() {
  TIndexDescriptor descriptor;
  descriptor.SetKeyLength(5);
  descriptor.SetUnique(true);
  descriptor.SetKeyFieldCount(1);
  descriptor.SetFieldNumber(0, kRecordIDFieldNumber);
  return descriptor;
}

TIndexDescriptor TIndexDescriptor::DefaultFullText() {
  TIndexDescriptor text;
  text.SetName(kFullTextIndexName);
  text.SetKeyLength(kFullTextKeyLength);
  text.SetCompression(icFull);
  text.SetFullText(true);
  return text;
}

}  // namespace tavrix
