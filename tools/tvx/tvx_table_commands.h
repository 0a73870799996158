// The tvx commands over a database's tables: `tables`, `info` and `lock`. Each writes its
// output only when it has all of it, so nothing reaches standard output after an error.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/index_descriptor.h"

#include "tools/tvx/tvx_command_line.h"

namespace tavrix {
class TDataTable;
}

namespace tavrix::tvx {

class TTvxDatabase;

// Option arities of these commands.
extern const TOptionArity kTablesOptions;
extern const TOptionArity kInfoOptions;
extern const TOptionArity kLockOptions;

// The table's name as the database's list spells it (as `tables` lists it); the name given
// when the list has none.
std::string StoredTableName(const std::vector<std::string>& names, const std::string& name);
// Table names, one a line, ordered without regard to case.
void RunTables(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// The table's header facts as `key: value` lines.
void RunInfo(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// Takes the lock, prints "locked", holds it for the seconds given, lets go.
void RunLock(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

// What `info` tells of a table.
struct TTableFacts {
  std::string Name;
  int Version = 0;
  uint32_t RecordCount = 0;
  int32_t RecordSize = 0;
  int32_t RecordSlots = 0;
  uint32_t PageSize = 0;
  uint32_t BlobBlockSize = 0;
  uint32_t Locale = 0;
  bool Encrypted = false;
  std::string Description;
  uint16_t UserMajor = 0;
  uint16_t UserMinor = 0;
  double LastUpdated = 0;
  uint32_t LastRecordID = 0;
  uint32_t LastAutoInc = 0;
  uint32_t LastBlobRevision = 0;
  uint32_t DataChangeCounter = 0;
  uint32_t IndexChangeCounter = 0;
  uint32_t BlobChangeCounter = 0;
  int32_t IndexPages = 0;
  int32_t BlobBlocks = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  std::vector<TFieldDefinition> Fields;
  std::vector<TIndexDescriptor> Indexes;  // 0..n
  TIndexDescriptor TextIndex;
  bool IndexRecreated = false;
};

// The facts of an open table; `header_only` for one of which only the data header was read
// (OpenHeaderOnly).
TTableFacts TableFacts(TDataTable& table, bool header_only);
// The facts the file headers and definitions tell (a table on a server): without the index
// and BLOB headers only the data header's. `indexes`: 0..n, then the full-text index's.
TTableFacts TableFacts(const std::array<uint8_t, 512>& data_header, const std::array<uint8_t, 512>* index_header,
                       const std::array<uint8_t, 512>* blob_header, std::span<const TFieldDefinition> fields,
                       std::span<const TIndexDescriptor> indexes);
// The `key: value` lines of `info`; `header_only`: the data header's facts, and that the rest
// needs the password.
std::string TableInfoText(const TTableFacts& table, bool header_only);
// The table's name as the database's list spells it (as `tables` lists it); the name given
// when the list has none.
std::string StoredTableName(const std::vector<std::string>& names, const std::string& name);
// Table names, one a line, ordered without regard to case.
std::string TableListText(std::vector<std::string> names);

}  // namespace tavrix::tvx
