// The tvx commands that write records: `insert` (rows of a CSV file appended), `update` and
// `delete` (one record by its RecordID). They write through a cursor as the engine's own
// callers do: triggers, constraints, duplicate checks and every index kept.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix {
class TDataCursor;
}

namespace tavrix::tvx {

class TCsvReader;

class TTvxDatabase;

extern const TOptionArity kInsertOptions;
extern const TOptionArity kUpdateOptions;
extern const TOptionArity kDeleteOptions;

// insert DIR TABLE FILE.csv [--transaction]: the header line names the fields, `-` reads
// standard input; prints the number of rows appended. With --transaction all rows or none.
// The rows of a CSV file appended through `cursor`, or handed to `append` when given (the
// cursor then only builds them). Blank lines before the header are skipped. After it, a blank
// line is a row of one NULL when the header names one field (NULL is an empty unquoted field,
// and tvx dump writes a NULL of a one-field table so); with more fields it cannot be a row and
// is skipped. An error names its line and how many rows were appended before it. Prints the
// number of rows appended.
void AppendRows(TDataCursor& cursor, TCsvReader& reader, std::ostream& out, bool in_transaction,
                const std::function<void(std::vector<uint8_t>& record)>& append = {});
void RunInsert(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// update DIR TABLE --id N FIELD=VALUE...: an empty VALUE is NULL.
void RunUpdate(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// delete DIR TABLE --id N
void RunDelete(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
