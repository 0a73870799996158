// The tvx commands that make, delete, rename, optimize, copy and empty tables. They work
// through a cursor, as the engine's own callers do; `optimize` prints the number of records
// written, the others print nothing when they succeed.
#pragma once

#include <ostream>
#include <string>

#include "engine/cursor/table_structure.h"

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kCreateOptions;
extern const TOptionArity kDropOptions;
extern const TOptionArity kRenameOptions;
extern const TOptionArity kOptimizeOptions;
extern const TOptionArity kCopyOptions;
extern const TOptionArity kEmptyOptions;

inline constexpr const char* kCreateForm = "tvx create DIR TABLE \"COLUMNS\" [--index SPEC]...";
// The structure `create` gives COLUMNS (engine text) and the options: the column parser's
// complaints are bad usage.
TTableStructure CreateStructure(const TCommandLine& line, const std::string& columns);
// create DIR TABLE "COLUMNS" [--index SPEC]... [--page-size N] [--blob-block N] [--locale ID]
//        [--password P]: the first index named PRIMARY is the primary index.
void RunCreate(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// drop DIR TABLE
void RunDrop(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// rename DIR TABLE NEWNAME
void RunRename(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// optimize DIR TABLE [--index NAME] [--no-backup]. For tests of interrupted runs, the
// environment variable TVX_STOP_AFTER names a point where the process ends at once with exit
// status 86: "walk" (the first progress report), "1" (work table written), "2" (old files set
// aside), "3" (new table in place).
void RunOptimize(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// copy DIR TABLE NEWTABLE [--to DIR2] [--filter EXPR] [--no-indexes]
void RunCopy(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// empty DIR TABLE
void RunEmpty(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
