// The main port's server procedure request (1251): the procedure must be one the configuration
// knows and the user may run (an administrator, or right 0 on it); otherwise the answer is the
// same as for an unknown one (11300), so a user learns nothing of procedures he may not run.
// The engine's server-procedure event runs it with the input parameters; its progress goes to
// the client as call-backs of kind 7, and its output parameters are the reply.
#pragma once

#include <cstdint>

namespace tavrix {

class TServerThread;

inline constexpr uint16_t REQUEST_PROCEDURE = 1251;
inline constexpr uint16_t kUnknownProcedureError = 11300;

// Errors are left to the caller.
void HandleProcedure(TServerThread& thread);

}  // namespace tavrix
