// The main port's SQL statement requests: create, prepare, execute and free a statement of one
// of the session's databases. A SELECT's result is a cursor of the session that the client
// reads with the cursor requests; it belongs to its statement and goes with it.
#pragma once

#include <cstdint>

namespace tavrix {

class TServerThread;

// False for a code that is none of these requests. Errors are answered here.
bool DispatchStatementRequest(TServerThread& thread, uint16_t code);

}  // namespace tavrix
