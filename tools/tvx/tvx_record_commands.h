// The tvx commands that write records: `insert` (rows of a CSV file appended), `update` and
// `delete` (one record by its RecordID). They write through a cursor as the engine's own
// callers do: triggers, constraints, duplicate checks and every index kept.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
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
// The value of --id N (EUsage when missing or no count).
uint32_t RecordIdOption(const TCommandLine& line);
// One FIELD=VALUE of update: the field's number in the cursor and the value's text (UTF-8).
struct TAssignment {
  int32_t Number;
  std::string Value;
};
// EUsage unless a FIELD=VALUE follows DIR and TABLE.
void RequireAssignments(const TCommandLine& line);
// The FIELD=VALUE words after DIR and TABLE, by the cursor's fields (EUsage for a word that is
// none; a field the table lacks is named in the error).
std::vector<TAssignment> ReadAssignments(const TDataCursor& cursor, const TCommandLine& line);
// Writes the assigned value into `record` (an empty value is NULL); a BLOB through the
// cursor's open BLOB of the record.
void SetAssignedField(TDataCursor& cursor, std::vector<uint8_t>& record, const TAssignment& assignment);
// update DIR TABLE --id N FIELD=VALUE...: an empty VALUE is NULL.
void RunUpdate(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// delete DIR TABLE --id N
void RunDelete(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
