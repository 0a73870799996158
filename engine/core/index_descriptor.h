// TIndexDescriptor: the 768-byte record that describes one index of a table. The same bytes
// are kept in memory, in the index file (32 slots after its header), in table streams and in
// remote messages. Numbers are little-endian.
//
//   offset  size      field
//   0       61        name: a length byte and up to 60 characters; empty for the primary index
//   61      i16       key length: bytes of one key (with the 4-byte RecordID suffix of a
//                     non-unique index)
//   63      63        reserved, 0
//   126     1         descending (the whole index)
//   127     1         case-insensitive
//   128     1         unique (always 1 for the primary index)
//   129     1         compression: TIndexCompression
//   130     1         key field count, 1..128
//   131     128       descending flag of each key field
//   259     128 x i16 key field numbers in key order; -1 RecordID, -2 RecordHash
//   515     1         full-text mark (the full-text index: its nodes keep no record counts)
//   516     1         rebuild mark (a structure change's working mark; 0 in files)
//   517     251       reserved, 0
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

inline constexpr size_t kIndexDescriptorSize = 768;
inline constexpr int32_t kMaxKeyFieldCount = 128;
inline constexpr int32_t kMaxSecondaryIndexCount = 30;
inline constexpr int32_t kIndexSlotCount = 32;
inline constexpr int32_t kFullTextIndexNumber = 31;
inline constexpr int32_t kMaxIndexNameLength = 60;
inline constexpr int32_t kMaxKeySize = 4106;
// Bytes of the RecordID suffix that makes every key of a non-unique index unique.
inline constexpr int32_t kRecordIDSuffixSize = 4;
inline constexpr std::string_view kFullTextIndexName = "Sys Text";
inline constexpr int16_t kFullTextKeyLength = 68;

enum TIndexCompression : uint8_t { icNone = 0, icDuplicateByte = 1, icTrailingByte = 2, icFull = 3 };

struct TIndexDescriptor {
  std::array<uint8_t, kIndexDescriptorSize> Bytes{};

  std::string Name() const;
  void SetName(std::string_view name);  // cut to 60 characters
  int16_t KeyLength() const;
  void SetKeyLength(int16_t length);
  bool Descending() const { return Bytes[126] != 0; }
  void SetDescending(bool on) { Bytes[126] = on ? 1 : 0; }
  bool CaseInsensitive() const { return Bytes[127] != 0; }
  void SetCaseInsensitive(bool on) { Bytes[127] = on ? 1 : 0; }
  bool Unique() const { return Bytes[128] != 0; }
  void SetUnique(bool on) { Bytes[128] = on ? 1 : 0; }
  uint8_t Compression() const { return Bytes[129]; }
  void SetCompression(uint8_t compression) { Bytes[129] = compression; }
  uint8_t KeyFieldCount() const { return Bytes[130]; }
  void SetKeyFieldCount(uint8_t count) { Bytes[130] = count; }
  // Key field i, 0-based (0..127).
  bool FieldDescending(int32_t i) const { return Bytes[131 + size_t(i)] != 0; }
  void SetFieldDescending(int32_t i, bool on) { Bytes[131 + size_t(i)] = on ? 1 : 0; }
  int16_t FieldNumber(int32_t i) const;
  void SetFieldNumber(int32_t i, int16_t number);
  bool FullText() const { return Bytes[515] != 0; }
  void SetFullText(bool on) { Bytes[515] = on ? 1 : 0; }
  bool RebuildMark() const { return Bytes[516] != 0; }
  void SetRebuildMark(bool on) { Bytes[516] = on ? 1 : 0; }

  // Copies the definition parts (name, key length, flags, compression, key fields) of
  // `other`; the reserved bytes and the rebuild mark are cleared.
  void AssignDefinition(const TIndexDescriptor& other);
  // Copies only the name, the key field numbers and their descending flags.
  void AssignNameAndFields(const TIndexDescriptor& other);

  // The index a table has when no primary index was defined: no name, key length 5, unique,
  // one key field: RecordID.
  static TIndexDescriptor DefaultPrimary();
  // The full-text index every table carries in slot 31: "Sys Text", no key fields yet.
  static TIndexDescriptor DefaultFullText();
};

}  // namespace tavrix
