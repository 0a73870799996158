/*
 * Sends a procedure's name and input parameters over a locked connection and decodes the output
 * parameters from the reply.
 */
#include "engine/core/remote_procedure.h"

#include "engine/core/remote_connection.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

TParamBlock RemoteRunProcedure(TRemoteConnection& connection, const std::string& procedure_name,
                               std::span<const TFieldDefinition> definitions, std::span<const uint8_t> record) {
  auto guard = connection.Lock();
  TRemoteMessage& request = connection.BeginRequest();
  request.WriteText(procedure_name);
  WriteParams(request, definitions, record, TAVRIX_REMOTEINVREQUEST);
  const uint16_t status = connection.SendAndReceive(1251, TResend::Never);
  connection.CheckReplyError(status);
  // Read only once the status has passed, and before the buffers are trimmed; the block keeps its
  // own copies.
  TParamBlock output = ReadParams(connection.Reply(), TAVRIX_UNCOMPRESS);
  connection.TrimBuffers();
  return output;
}

}  // namespace tavrix
