// TFieldDefinition: the 768-byte record that describes one field of a table. The same bytes
// are kept in memory, in the data file (after its header), in table streams and in remote
// messages. Numbers are little-endian; texts are a length byte and up to N characters.
//
//   offset  size  field
//   0       u16   number (1-based; 65535 = -1 RecordID, 65534 = -2 RecordHash)
//   2       61    name (60)
//   63      101   description (100)
//   164     1     type (FLD_...; 0 is invalid)
//   165     1     subtype (SUB_...)
//   166     u16   declared size (strings: characters; bytes: bytes; other types 0)
//   168     1     scale (DECIMAL only)
//   169     u16   storage size (value bytes in a record, not counting the has-value byte)
//   171     1     storage scale
//   172     u16   offset of the has-value byte in the record
//   174     1     required
//   175     1     character case: 0 as written, 1 lower, 2 upper
//   176     101   minimum (100)
//   277     101   maximum (100)
//   378     101   default (100)
//   479     1     BLOB compression level 0..9
//   480     1     computed mark (in memory only; 0 in files)
//   481     4     expression (in memory only; 0 in files)
//   485     1     hidden mark
//   486     101   origin "table.field" (100)
//   587     i16   origin field number
//   589     u16   position (in-memory scratch)
//   591     101   origin database (100)
//   692     76    reserved, 0
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrix {

inline constexpr size_t kFieldDefinitionSize = 768;
inline constexpr int16_t kRecordIDFieldNumber = -1;
inline constexpr int16_t kRecordHashFieldNumber = -2;
inline constexpr uint8_t kRecordHashSubtype = 100;

struct TFieldDefinition {
  std::array<uint8_t, kFieldDefinitionSize> Bytes{};
  // A computed field's compiled expression; never stored.
  void* Expression = nullptr;

  int16_t Number() const;
  void SetNumber(int16_t number);
  std::string Name() const;
  void SetName(std::string_view name);  // cut to 60 characters
  std::string Description() const;
  void SetDescription(std::string_view text);
  uint8_t Type() const { return Bytes[164]; }
  void SetType(uint8_t type) { Bytes[164] = type; }
  uint8_t Subtype() const { return Bytes[165]; }
  void SetSubtype(uint8_t subtype) { Bytes[165] = subtype; }
  uint16_t Size() const;
  void SetSize(uint16_t size);
  uint8_t Scale() const { return Bytes[168]; }
  void SetScale(uint8_t scale) { Bytes[168] = scale; }
  uint16_t StorageSize() const;
  void SetStorageSize(uint16_t size);
  uint8_t StorageScale() const { return Bytes[171]; }
  void SetStorageScale(uint8_t scale) { Bytes[171] = scale; }
  uint16_t Offset() const;
  void SetOffset(uint16_t offset);
  bool Required() const { return Bytes[174] != 0; }
  void SetRequired(bool required) { Bytes[174] = required ? 1 : 0; }
  uint8_t CharCase() const { return Bytes[175]; }
  void SetCharCase(uint8_t char_case) { Bytes[175] = char_case; }
  std::string Minimum() const;
  void SetMinimum(std::string_view text);
  std::string Maximum() const;
  void SetMaximum(std::string_view text);
  std::string Default() const;
  void SetDefault(std::string_view text);
  uint8_t Compression() const { return Bytes[479]; }
  void SetCompression(uint8_t level) { Bytes[479] = level; }
  bool Computed() const { return Bytes[480] != 0; }
  void SetComputed(bool computed) { Bytes[480] = computed ? 1 : 0; }
  bool HiddenMark() const { return Bytes[485] != 0; }
  void SetHiddenMark(bool hidden) { Bytes[485] = hidden ? 1 : 0; }
  std::string Origin() const;
  void SetOrigin(std::string_view text);
  int16_t OriginFieldNumber() const;
  void SetOriginFieldNumber(int16_t number);
  uint16_t Position() const;
  void SetPosition(uint16_t position);
  std::string OriginDatabase() const;
  void SetOriginDatabase(std::string_view text);

  // A field of the type with its storage size and scale computed (offset 0: see
  // AssignFieldOffsets).
  static TFieldDefinition Make(int16_t number, std::string_view name, uint8_t type, uint8_t subtype = 0,
                               uint16_t size = 0, uint8_t scale = 0);
};

// Lays the stored fields out in order from offset 25 (the record header's end): each takes
// its has-value byte and its storage size. Computed fields take no room. Returns the end.
int32_t AssignFieldOffsets(std::span<TFieldDefinition> fields);

}  // namespace tavrix
