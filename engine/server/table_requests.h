// The main port's table requests on a cursor that was created but need not be open: flush,
// existence and size, repair, upgrade, delete, rename and optimise. Long ones relay their
// progress and log lines to the client when it asks.
//
// A table name a client sends names a table of the cursor's database only: a name with a
// path separator (which could reach a file outside the database folder) is refused.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix {

class TServerThread;

// Raises 11308 for a table name that holds a path separator or is empty.
void CheckClientTableName(const std::string& name);

// False for a code that is none of these requests. Errors are answered here.
bool DispatchTableRequest(TServerThread& thread, uint16_t code);

}  // namespace tavrix
