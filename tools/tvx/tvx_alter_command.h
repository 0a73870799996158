// The tvx command that gives a table a new structure: `alter`. It works through an exclusive
// cursor's AlterTable, as the engine's own callers do.
#pragma once

#include <ostream>
#include <vector>

#include "engine/cursor/table_structure.h"

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kAlterOptions;

// The table as it is: options, fields and the full-text index, which the new structure keeps
// unless told otherwise.
struct TCurrentTable {
  TTableStructure Options;
  std::vector<TFieldDefinition> Fields;
  TIndexDescriptor TextIndex;
};

// The structure `alter` gives the table: COLUMNS, --index, --rename and the options over what
// the table has.
TTableStructure AlteredStructure(const TCurrentTable& current, const TCommandLine& line);

// alter DIR TABLE "COLUMNS" [--index SPEC]... [--rename OLD=NEW]... [--page-size N]
//       [--blob-block N] [--locale ID] [--description TEXT] [--new-password P] [--no-backup]
//       [--continue | --stop-asking]
// COLUMNS and --index as `create` takes them: the whole new definition. A column keeps the
// data of the field of its name (or of OLD for a column renamed from OLD); other columns are
// new. Options not given keep the table's values; --new-password "" removes the encryption.
// A record that would lose data stops the run with the engine's error, the table unchanged,
// unless --continue accepts every loss or --stop-asking accepts the first and every later one
// unasked; each report is printed as "lost: CAUSE: CONTEXT".
void RunAlter(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
