// The tvx commands that move a table's records in and out through the engine's own
// transfers: `import` and `export` (delimited text with a field-names line and CR LF line
// ends; the file is UTF-8, converted at tvx's boundary, or with --raw the engine's own
// Windows-1254 bytes) and `stream-save` and `stream-load` (table streams, BLOBs included).
// The delimited text carries no memo or BLOB values: import and export name those fields and
// count their values on standard error.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kImportOptions;
extern const TOptionArity kExportOptions;
extern const TOptionArity kStreamSaveOptions;
extern const TOptionArity kStreamLoadOptions;

// import DIR TABLE FILE [--delimiter C] [--raw]: prints the number of records appended.
void RunImport(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// export DIR TABLE FILE [--delimiter C] [--raw]: every field, slot order; prints the records
// written.
void RunExport(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// stream-save DIR TABLE FILE [--mode N]
void RunStreamSave(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// stream-load DIR TABLE FILE [--mode N]: N must be the mode the stream was saved with.
void RunStreamLoad(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

// ---- shared with the commands on a server ----
// Tells on standard error which fields the text did not carry and how many values that was.
void TellNotCarried(const std::vector<std::string>& names, uint64_t values, const char* what_became);
// --mode N (0 without it).
uint8_t StreamMode(const TCommandLine& line);
// A stream file's bytes; EWork when it cannot be read or is empty.
std::vector<uint8_t> ReadStreamFile(const std::string& file_name);
void WriteStreamFile(const std::string& file_name, std::span<const uint8_t> bytes);

}  // namespace tavrix::tvx
