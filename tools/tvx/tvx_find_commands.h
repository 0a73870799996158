// tvx commands that read by an index: `find` (the record an index finds for some leading key
// values, or the nearest one) and the --index and --range options of `dump`.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix {
class TDataCursor;
}

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kFindOptions;

void RunFind(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

// The index with that name (engine text; names compare trimmed and without case; "PRIMARY"
// or an empty name is the primary index). A usage error names an unknown index.
// A record whose first key fields of the cursor's current index hold the values given
// (command-line text, UTF-8); an empty value is NULL.
std::vector<uint8_t> KeyRecord(TDataCursor& cursor, const std::vector<std::string>& values);
uint8_t IndexNumberByName(TDataCursor& cursor, const std::string& name);

// --index NAME puts the open cursor in that index's order; --range LOW HIGH (which needs
// --index) restricts it to the keys whose first field lies between the two values.
void ApplyIndexAndRange(TDataCursor& cursor, const TCommandLine& line);

}  // namespace tavrix::tvx
