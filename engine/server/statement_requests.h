// The main port's SQL statement requests: create, prepare, execute and free a statement of one
// of the session's databases. A SELECT's result is a cursor of the session that the client
// reads with the cursor requests; it belongs to its statement and goes with it.
#pragma once

#include <cstdint>
#include <functional>

namespace tavrix {

class TServerThread;

// Runs one request's handler, answering its failure; while a record test waits for the
// client, nothing the engine works through may change, and the request is refused.
void RunGuardedRequest(TServerThread& thread, const std::function<void()>& handle);

// False for a code that is none of these requests. Errors are answered here.
bool DispatchStatementRequest(TServerThread& thread, uint16_t code);

}  // namespace tavrix
