// The structure of a table as it is created, and the checks that validate and complete it
// before anything is written: the table options, every field definition and every index
// descriptor. The checks change what they are given (trimmed names, storage sizes, offsets,
// key lengths, the default primary index, the full-text descriptor); callers write the
// completed definitions. Each check raises the first rule broken through `errors`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/index_descriptor.h"
#include "engine/cursor/table_errors.h"
#include "engine/lib/bit_sets.h"

namespace tavrix {

// Marks "no last auto-increment value given"; stored as 0.
inline constexpr uint32_t kNoLastAutoInc = 0xFFFFFFFFu;
inline constexpr int32_t kMaxPasswordLength = 128;

// Descriptor slots: 0 the primary index, 1..30 the secondary indexes, 31 the full-text index.
using TIndexDescriptors = std::array<TIndexDescriptor, kIndexSlotCount>;

struct TTableStructure {
  uint32_t LocaleID = 0;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;  // kept to 100 characters
  uint32_t IndexPageSize = 4096;
  uint32_t BlobBlockSize = 512;
  uint32_t LastAutoInc = kNoLastAutoInc;
  // None: the engine's default stop words. An empty set below: the engine's default set.
  std::optional<std::vector<std::string>> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
  bool Overwrite = false;
  // The data file of the name is there, empty, made to hold the name: a failed creation leaves
  // it for the caller to delete (local tables only).
  bool NameClaimed = false;
  std::vector<TFieldDefinition> Fields;
  TIndexDescriptors Indexes{};
  int32_t SecondaryCount = 0;
};

// Every rule in order: password (10015), locale (15878), field count (9492), index page size
// 1024..16384 and at most 30 secondary indexes (9487), BLOB block size 64..65536 (9498), then
// the fields with offsets assigned and the indexes.
void CheckTableStructure(const TTableErrors& errors, uint32_t locale_id, bool encrypted, const std::string& password,
                         uint32_t index_page_size, uint32_t blob_block_size, std::span<TFieldDefinition> fields,
                         int32_t secondary_count, TIndexDescriptors& indexes, bool computed_fields_allowed);

// Names (10038), numbers, types, sizes, compression and computed marks (10000), default and
// limit texts (10006); completes sizes, scales and, when `assign_offsets`, the offsets from
// the record header on. A record that would reach 65,535 bytes raises 9477.
void CheckFieldDefinitions(const TTableErrors& errors, bool assign_offsets, std::span<TFieldDefinition> fields,
                           bool computed_fields_allowed);

// Completes the primary index (the RecordID index when it has no key fields), checks the
// secondary names (10022, 10027), the key fields (10023, 12292) and the key length with the
// RecordID suffix of a non-unique index (10026: 1..4106 and at most a third of the page's
// data area); stores key field counts and key lengths; completes the full-text descriptor.
void CheckIndexDefinitions(const TTableErrors& errors, uint32_t index_page_size, int32_t secondary_count,
                           TIndexDescriptors& indexes, std::span<const TFieldDefinition> fields);

// The key of one index: counts its key fields (10023 for a field number the table lacks, 12292
// for a BLOB field), stores the count and the key length with the RecordID suffix of a
// non-unique index, and raises 10026 naming `index_name` when that length is not 1..4106 or
// exceeds a third of the page's data area.
void CompleteIndexKey(const TTableErrors& errors, uint32_t index_page_size, TIndexDescriptor& descriptor,
                      const std::string& index_name, std::span<const TFieldDefinition> fields);

// Completes the primary descriptor as CheckIndexDefinitions does and returns the index page
// size that the longest key needs (4096 up to 256 bytes, 8192 up to 512, else 16384). Raises
// nothing; key field numbers that name no field add nothing.
uint32_t BuildIndexDescriptors(std::span<const TFieldDefinition> fields, int32_t secondary_count,
                               TIndexDescriptors& indexes);

// A record of `size` bytes (rounded up to a multiple of 8) that 16-bit offsets cannot reach.
bool RecordSizeTooLarge(uint32_t size);

// Rounds a page or block size up to the next multiple of 8.
uint32_t RoundUpToEight(uint32_t size);

}  // namespace tavrix
