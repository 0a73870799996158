// The file layouts of table versions 0 to 5 ("1.00" to "3.00"), read when an old table's
// header is asked for and when it is upgraded to version 6. All integers are little-endian.
//
// Data file: a 512-byte header area of which the first 127 bytes are used, the field
// definitions from offset 512, then the record slots of the old record size.
//   0    u32   change counter            35   51    description, length byte + 50
//   4    u32   BLOB block size           86   u8    encrypted
//   8    u8    version, 0..5             87   16    password, length byte + 15
//   9    u32   first free slot           103  u16   locale: primary language
//   13   u32   next slot                 105  u16   locale: sub-language
//   17   u32   last RecordID (and the    107  u16   user major version
//              last auto-increment)      109  u16   user minor version
//   21   u16   record size               112  u32   last BLOB number
//   23   u16   field count
//   25   u16   BLOB field count
//   27   f64   last update (date-time, days since 1899-12-30)
// In an encrypted table the description and the password are scrambled.
//
// Field definition: 265 bytes (versions 0-2) or 768 bytes (3-5):
//   0 u16 number, 2 name (length + 30), 33 description (length + 50), 84 type, 85 subtype,
//   86 size, 87 scale; versions 0-2: 88 u16 offset, 90 required, 92/143/194 minimum, maximum,
//   default (length + 50 each); versions 3-5: 89 decimal places, 90 u16 offset, 92 required,
//   93 case (4-5 only), 94/145/196 minimum, maximum, default.
//
// Record slot: status, link and RecordID as in version 6 (no RecordHash); fields at their old
// offsets. A BLOB field is a has-value byte and a u32 first block (versions 0-3), then a u32
// revision (4-5); a DECIMAL (0-4) a has-value byte and an 8-byte old decimal; an
// auto-increment field its u32 value without a has-value byte.
//
// Index file: pages of 4096 bytes, page n at n x 4096, a page's next link the u32 at 7; the
// header is 2560 bytes (versions 0-2) or 4096 (3-5): 0 u32 change counter, 13 secondary
// count, from 14 the descriptors, primary first, 76 or 120 bytes each:
//                       76-byte form   120-byte form
//   name (length + 30)  0              0
//   key length          31 (u8)        31 (u16)
//   descending          32             33
//   case-insensitive    33             34
//   unique              34             35
//   compression         -              36
//   key field count     35             37
//   16 u16 field nos.   36             54
// Versions 3-5 also: 3891 full-text key field count, 3908 16 u16 full-text key fields, 3950
// u32 first full-text parameter page (version 5), 3978 the primary index is the RecordID one.
//
// BLOB file: a 512-byte header (0 change counter, 9 first free block, 13 next block), blocks of
// the old block size from 512 with an 18-byte header starting with the u32 previous and next
// links. In versions 0-4 the links, the header's block numbers and the records' BLOB
// references are byte offsets into the BLOB file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/buffered_file.h"
#include "engine/core/index_descriptor.h"
#include "engine/cursor/table_errors.h"

namespace tavrix {

inline constexpr uint32_t kOldDataHeaderSize = 127;
inline constexpr uint32_t kOldDataDefinitionsStart = 512;
inline constexpr uint32_t kOldIndexPageSize = 4096;
inline constexpr uint32_t kOldBlobHeaderSize = 512;
// Index page size of every upgraded table.
inline constexpr uint32_t kUpgradedIndexPageSize = 4096;

struct TOldDataHeader {
  uint8_t Version = 0;
  uint32_t ChangeCounter = 0;
  uint32_t BlobBlockSize = 0;
  uint32_t FirstFreeSlot = 0;
  uint32_t NextSlot = 0;
  uint32_t LastRecordID = 0;
  uint16_t RecordSize = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  double LastUpdate = 0;
  std::string Description;  // as stored: scrambled in an encrypted table
  bool Encrypted = false;
  uint32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  uint32_t LastBlobNumber = 0;

  uint32_t SlotCount() const { return NextSlot > 0 ? NextSlot - 1 : 0; }
  // Versions 0 to 4 keep BLOB links and references as byte offsets.
  bool BlobLinksAreOffsets() const { return Version <= 4; }
};

struct TOldFieldDefinition {
  uint16_t Number = 0;
  std::string Name;
  std::string Description;
  uint8_t Type = 0;
  uint8_t Subtype = 0;
  uint8_t Size = 0;
  uint8_t Scale = 0;
  uint8_t DecimalPlaces = 0;
  uint16_t Offset = 0;
  bool Required = false;
  uint8_t CharCase = 0;
  std::string Minimum;
  std::string Maximum;
  std::string Default;
};

struct TOldIndexHeader {
  uint32_t ChangeCounter = 0;
  uint8_t SecondaryCount = 0;
  // Primary first, then the secondary indexes, in the current descriptor form.
  std::vector<TIndexDescriptor> Descriptors;
  uint8_t TextFieldCount = 0;
  std::array<int16_t, 16> TextFields{};
  uint32_t TextParamsPage = 0;
  bool RecordIDPrimary = false;
};

struct TOldBlobHeader {
  uint32_t ChangeCounter = 0;
  uint32_t FirstFreeBlock = 0;
  uint32_t NextBlock = 0;
};

// The old header; false when `bytes` is not an old header (a version above 5).
bool ParseOldDataHeader(std::span<const uint8_t, kOldDataHeaderSize> bytes, TOldDataHeader& header);
uint32_t OldFieldDefinitionSize(uint8_t version);
TOldFieldDefinition ParseOldFieldDefinition(std::span<const uint8_t> bytes, uint8_t version);
uint32_t OldIndexHeaderSize(uint8_t version);
// False when the secondary count is above 30.
bool ParseOldIndexHeader(std::span<const uint8_t> bytes, uint8_t version, TOldIndexHeader& header);
TOldBlobHeader ParseOldBlobHeader(std::span<const uint8_t, kOldBlobHeaderSize> bytes);

// A block number from an old BLOB link: byte offset x becomes (x - 512) / block size + 1 in
// versions 0 to 4 (0 stays 0, and so does an offset inside the header); later versions keep it.
uint32_t OldBlobLinkToBlock(uint32_t link, uint32_t old_block_size, bool links_are_offsets);

// The current 512-byte header built from an old one: the engine's signature digest, record
// count 0, index page size 4096, the old version, the description unscrambled (the caller
// passes it), a zero password check value and no last auto-increment beyond the RecordID.
std::array<uint8_t, kTableHeaderSize> BuildCurrentDataHeader(const TOldDataHeader& old, const TMD5Digest& signature,
                                                             const std::string& description);

// The current-format header of the old table whose data file starts with `first_bytes` (at
// least 127 bytes), with the engine's signature digest. Refused: a version above 5 (12036)
// and an encrypted table (12035), whose scrambled texts and data cannot be read here.
std::array<uint8_t, kTableHeaderSize> CurrentHeaderOfOldTable(std::span<const uint8_t> first_bytes,
                                                              TDataEngine& engine, const TTableErrors& errors);
// The old header of an old table; the same refusals.
TOldDataHeader ReadableOldDataHeader(std::span<const uint8_t> first_bytes, const TTableErrors& errors);

}  // namespace tavrix
