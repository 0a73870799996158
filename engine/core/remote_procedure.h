// The client side of a server procedure (request 1251): the procedure runs in the server's
// session with the input parameters; its progress reaches the connection's procedure progress
// call-back, which may stop it; its output parameters come back.
#pragma once

#include <span>
#include <string>

#include "engine/core/remote_params.h"

namespace tavrix {

class TRemoteConnection;

// Raises the server's error: 11300 for a procedure the user may not run or that is unknown.
// The input's values lie in `record` at the definitions' offsets.
TParamBlock RemoteRunProcedure(TRemoteConnection& connection, const std::string& procedure_name,
                               std::span<const TFieldDefinition> definitions, std::span<const uint8_t> record);
inline TParamBlock RemoteRunProcedure(TRemoteConnection& connection, const std::string& procedure_name,
                                      const TParamBlock& input) {
  return RemoteRunProcedure(connection, procedure_name, input.Definitions, input.Record);
}

}  // namespace tavrix
