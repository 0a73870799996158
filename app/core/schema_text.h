// A database folder's tables as stable text: per table (by name) its version, locale, page and
// block sizes, then its fields in order with types, sizes and options, then its indexes. The
// schema tool prints it; tests compare it with what the layouts should give.
#pragma once

#include <ostream>
#include <string>

namespace pirlev {

// The SQL type name of a field: AUTOINC, INTEGER, VARCHAR(30), MONEY, ...
std::string SqlTypeName(int field_type, int32_t size);

// Writes the schema of every table in `folder` (UTF-8 path). The dataset library must be
// started. Throws on a table the engine cannot open.
void WriteSchemaText(const std::string& folder, std::ostream& out);

}  // namespace pirlev
