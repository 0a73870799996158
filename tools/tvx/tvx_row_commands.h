// The tvx commands that read rows through a cursor: `dump` (rows as CSV in slot order, or in
// an index's order with --index, within --range), `count` (the number of visible records) and
// `ids` (the RecordIDs of the records a filter lets through, ascending). `--filter EXPR`
// makes the filter text an active filter.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/visible_record_walk.h"
#include "tools/tvx/tvx_command_line.h"

namespace tavrix {
class TDataCursor;
class TFieldDefinition;
}

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kDumpOptions;
extern const TOptionArity kCountOptions;
extern const TOptionArity kIdsOptions;

void RunDump(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
void RunCount(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
void RunIds(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

// One field of a record as a CSV cell: empty for NULL, `""` for an empty text, texts quoted
// when they need it, numbers with '.', dates and times in ISO form, bytes as 0x hex.
std::string FieldCell(const TFieldDefinition& field, std::span<const uint8_t> record);
// The CSV header line of the cursor's fields and one record as a CSV line (no line ends),
// with the RecordID first when asked.
std::string CsvHeader(const TDataCursor& cursor, bool with_id);
std::string CsvHeader(std::span<const TFieldDefinition> fields, bool with_id);
std::string CsvRow(TDataCursor& cursor, std::span<const uint8_t> record, bool with_id);
// The same over field definitions; `blob` gives a BLOB field's content (fields with a value only).
std::string CsvRow(std::span<const TFieldDefinition> fields, std::span<const uint8_t> record, bool with_id,
                   const std::function<std::vector<uint8_t>(int32_t number)>& blob);

// Calls `row` with each visible record in the cursor's order (the engine's walk).
using tavrix::ForEachVisibleRecord;

}  // namespace tavrix::tvx
