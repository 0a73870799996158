// The tvx commands that add and delete indexes of a table: `index-add` and `index-drop`. They
// work through an exclusive cursor, as the engine's own callers do.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kIndexAddOptions;
extern const TOptionArity kIndexDropOptions;

// index-add DIR TABLE "NAME(F1 [DESC], F2) [UNIQUE] [NOCASE]" [--drop-duplicates]: builds the
// index over every record; the name PRIMARY adds the primary index. A record with a duplicate
// key in a unique index stops the build with the engine's error, the table unchanged; with
// --drop-duplicates each later duplicate is removed and the count printed ("removed N").
void RunIndexAdd(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// index-drop DIR TABLE NAME: deletes the index; PRIMARY names the primary index unless a
// secondary index has that name.
void RunIndexDrop(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
