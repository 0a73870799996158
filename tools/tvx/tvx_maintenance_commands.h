// The tvx commands that make, delete and rename tables: `create`, `drop` and `rename`. They
// work through a cursor, as the engine's own callers do, and print nothing when they succeed.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kCreateOptions;
extern const TOptionArity kDropOptions;
extern const TOptionArity kRenameOptions;

// create DIR TABLE "COLUMNS" [--index SPEC]... [--page-size N] [--blob-block N] [--locale ID]
//        [--password P]: the first index named PRIMARY is the primary index.
void RunCreate(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// drop DIR TABLE
void RunDrop(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// rename DIR TABLE NEWNAME
void RunRename(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
