// The tvx commands that write records: `insert` (rows of a CSV file appended), `update` and
// `delete` (one record by its RecordID). They write through a cursor as the engine's own
// callers do: triggers, constraints, duplicate checks and every index kept.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kInsertOptions;
extern const TOptionArity kUpdateOptions;
extern const TOptionArity kDeleteOptions;

// insert DIR TABLE FILE.csv [--transaction]: the header line names the fields, `-` reads
// standard input; prints the number of rows appended. With --transaction all rows or none.
void RunInsert(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// update DIR TABLE --id N FIELD=VALUE...: an empty VALUE is NULL.
void RunUpdate(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// delete DIR TABLE --id N
void RunDelete(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
