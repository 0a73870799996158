// How the table component's field and index definitions become the engine's 768-byte field
// records and index descriptors, the map from dataset field types to engine type codes, and
// the table structure a create or alter hands the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/index_descriptor.h"
#include "engine/cursor/table_structure.h"
#include "engine/dataset/tavrix_defs.h"

namespace tavrix {

inline constexpr int32_t kMaxTableFieldDefs = 1024;

struct TEngineTypeCode {
  uint8_t Type = 0;
  uint8_t Subtype = 0;
};

// The engine type and subtype of a dataset field type (EngineFieldType maps back).
TEngineTypeCode EngineTypeCode(TFieldType type);

// A field record with what the component sets: number, name, description, type, subtype,
// size, scale, required, character case, limits, default and BLOB compression. The engine
// completes storage sizes and offsets when the table is installed.
TFieldDefinition MakeFieldDefinition(const TTavrixFieldDef& def);

// An index descriptor: name, the three option flags, compression and up to 128 key fields
// from the ';' list ("RecordID" and "RecordHash" as the two system numbers, any other name
// through `fields`: "Field '%s' not found"), with the descending flags of `DescFields`.
TIndexDescriptor MakeIndexDescriptor(const TTavrixIndexDef& def, const TTavrixFieldDefs& fields);

// What a create or alter tells the engine besides the definitions. The defaults are the
// applications' (Turkish locale, version 1.0, no encryption, 4 KB pages, 512-byte blocks).
struct TTableCreateOptions {
  uint32_t LocaleID = 1055;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint32_t IndexPageSize = 4096;
  uint32_t BlobBlockSize = 512;
  // -1: none (a create stores 0, an alter keeps the table's).
  int64_t LastAutoIncValue = -1;
  // ';' list of the full-text index's fields.
  std::string TextIndexFields;
  // None: the engine's default stop words.
  const std::vector<std::string>* TextIndexStopWords = nullptr;
  std::string TextIndexSpaceChars;
  std::string TextIndexIncludeChars;
};

// The table structure of `fields` and `indexes`. More than 1024 field definitions, or more
// index definitions than the 30 secondary slots (31 with a primary), are refused before any
// record is built; a primary index anywhere in the list goes to slot 0 ("Only one primary
// index allowed per table" for a second one), else slot 0 asks for the engine's own primary.
TTableStructure BuildTableStructure(const TTableCreateOptions& options, const TTavrixFieldDefs& fields,
                                    const TTavrixIndexDefs& indexes);

}  // namespace tavrix
