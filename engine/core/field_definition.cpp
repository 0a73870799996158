// TFieldDefinition: field accessors by offset.
#include "engine/core/field_definition.h"

#include <algorithm>
#include <cstring>

#include "engine/core/field_routines.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Each constant is the position of a text's length byte; its characters start one byte later. A
// text of capacity N therefore fills N + 1 bytes: the name at 2 with capacity 60 ends before 63,
// where the description begins. These positions are the stored format, so moving one would misread
// existing records.
constexpr size_t kNameAt = 2, kDescriptionAt = 63, kMinimumAt = 176, kMaximumAt = 277, kDefaultAt = 378,
                 kOriginAt = 486, kOriginDatabaseAt = 591;

// A length byte and up to `capacity` characters; a length byte above the capacity (a damaged
// record) reads as the capacity.
std::string ReadText(const std::array<uint8_t, kFieldDefinitionSize>& bytes, size_t at, size_t capacity) {
  const size_t length = std::min<size_t>(bytes[at], capacity);
  // The characters are copied out, so the result stays valid after the record changes or is freed.
  return std::string(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
}

// Stores the text cut to `capacity` bytes. `text` must not view the bytes of the field being
// written, because they are cleared before the copy; the string returned by a getter is a separate
// copy and can be passed.
void WriteText(std::array<uint8_t, kFieldDefinitionSize>& bytes, size_t at, size_t capacity, std::string_view text) {
  const size_t length = std::min(text.size(), capacity);
  // Clears the length byte and the full capacity first, so a shorter text leaves no remains of a
  // longer one. Writing "ab" over "abcdef" leaves 2, 'a', 'b' and then zeros.
  std::memset(bytes.data() + at, 0, capacity + 1);
  // The capacities used here are 60 and 100, so the length fits in one byte.
  bytes[at] = uint8_t(length);
  std::memcpy(bytes.data() + at + 1, text.data(), length);
}

}  // namespace

// The cast restores the sign: stored 65535 reads as -1, the RecordID number.
int16_t TFieldDefinition::Number() const { return int16_t(LoadLE16(Bytes.data())); }
void TFieldDefinition::SetNumber(int16_t number) { StoreLE16(Bytes.data(), uint16_t(number)); }
std::string TFieldDefinition::Name() const { return ReadText(Bytes, kNameAt, 60); }
void TFieldDefinition::SetName(std::string_view name) { WriteText(Bytes, kNameAt, 60, name); }
std::string TFieldDefinition::Description() const { return ReadText(Bytes, kDescriptionAt, 100); }
void TFieldDefinition::SetDescription(std::string_view text) { WriteText(Bytes, kDescriptionAt, 100, text); }
uint16_t TFieldDefinition::Size() const { return LoadLE16(Bytes.data() + 166); }
void TFieldDefinition::SetSize(uint16_t size) { StoreLE16(Bytes.data() + 166, size); }
uint16_t TFieldDefinition::StorageSize() const { return LoadLE16(Bytes.data() + 169); }
void TFieldDefinition::SetStorageSize(uint16_t size) { StoreLE16(Bytes.data() + 169, size); }
uint16_t TFieldDefinition::Offset() const { return LoadLE16(Bytes.data() + 172); }
void TFieldDefinition::SetOffset(uint16_t offset) { StoreLE16(Bytes.data() + 172, offset); }
std::string TFieldDefinition::Minimum() const { return ReadText(Bytes, kMinimumAt, 100); }
void TFieldDefinition::SetMinimum(std::string_view text) { WriteText(Bytes, kMinimumAt, 100, text); }
std::string TFieldDefinition::Maximum() const { return ReadText(Bytes, kMaximumAt, 100); }
void TFieldDefinition::SetMaximum(std::string_view text) { WriteText(Bytes, kMaximumAt, 100, text); }
std::string TFieldDefinition::Default() const { return ReadText(Bytes, kDefaultAt, 100); }
void TFieldDefinition::SetDefault(std::string_view text) { WriteText(Bytes, kDefaultAt, 100, text); }
std::string TFieldDefinition::Origin() const { return ReadText(Bytes, kOriginAt, 100); }
void TFieldDefinition::SetOrigin(std::string_view text) { WriteText(Bytes, kOriginAt, 100, text); }
// Signed like Number(), whereas the position two bytes further on is unsigned.
int16_t TFieldDefinition::OriginFieldNumber() const { return int16_t(LoadLE16(Bytes.data() + 587)); }
void TFieldDefinition::SetOriginFieldNumber(int16_t number) { StoreLE16(Bytes.data() + 587, uint16_t(number)); }
uint16_t TFieldDefinition::Position() const { return LoadLE16(Bytes.data() + 589); }
void TFieldDefinition::SetPosition(uint16_t position) { StoreLE16(Bytes.data() + 589, position); }
std::string TFieldDefinition::OriginDatabase() const { return ReadText(Bytes, kOriginDatabaseAt, 100); }
void TFieldDefinition::SetOriginDatabase(std::string_view text) { WriteText(Bytes, kOriginDatabaseAt, 100, text); }

// Starts from a zeroed record, so what is not set here, such as the offset, the required mark and
// the texts other than the name, stays 0 or empty.
TFieldDefinition TFieldDefinition::Make(int16_t number, std::string_view name, uint8_t type, uint8_t subtype,
                                        uint16_t size, uint8_t scale) {
  TFieldDefinition field;
  field.SetNumber(number);
  field.SetName(name);
  field.SetType(type);
  field.SetSubtype(subtype);
  field.SetSize(size);
  field.SetScale(scale);
  // Derived from type, subtype and declared size together, so a later SetType, SetSubtype or
  // SetSize does not update it. A wide string of size 20 gets 20 * 2 + 1 = 41.
  field.SetStorageSize(uint16_t(FieldStorageSize(type, subtype, size)));
  field.SetStorageScale(scale);
  return field;
}

// Needs the storage sizes to be set already. Storage sizes 4 and 21 get offsets 25 and 30, and the
// result is 52. An empty span gives 25.
int32_t AssignFieldOffsets(std::span<TFieldDefinition> fields) {
  int32_t offset = 25;
  for (TFieldDefinition& field : fields) {
    // A computed field keeps whatever offset it had.
    if (field.Computed()) continue;
    field.SetOffset(uint16_t(offset));
    // The extra 1 is the has-value byte, which stands at the offset itself; the value follows it.
    offset += field.StorageSize() + 1;
  }
  return offset;
}

}  // namespace tavrix
