/*
 * Answers a client's request to run a server procedure by name. The handler reads the name and
 * input parameters, checks the user's right, runs the procedure on the connection's engine session
 * and sends back the output parameters. A scoped relay ties progress reports to the requesting
 * thread for the length of the run.
 */
#include "engine/server/procedure_requests.h"

#include "engine/core/data_session.h"
#include "engine/core/remote_params.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/statement_relays.h"

namespace tavrix {

namespace {

// Longest procedure name taken from a client.
constexpr int32_t kMaxProcedureName = 255;

// The procedure's progress reaches this request's client only while it runs.
class TProcedureRelay {
 public:
  TProcedureRelay(TDataSession& session, TServerThread& thread) : session_(session) {
    session.SetRemoteProcedureProgressCallback(static_cast<TBaseThread*>(&thread), &RelayProcedureProgress);
  }
  // Runs on an exception too, so a failed procedure does not leave the session pointing at this
  // request's thread.
  ~TProcedureRelay() { session_.SetRemoteProcedureProgressCallback(nullptr, nullptr); }
  TProcedureRelay(const TProcedureRelay&) = delete;
  TProcedureRelay& operator=(const TProcedureRelay&) = delete;

 private:
  TDataSession& session_;
};

}  // namespace

void HandleProcedure(TServerThread& thread) {
  TRemoteMessage& request = thread.Request();
  const std::string name = request.ReadText(kMaxProcedureName);
  TParamBlock input = ReadParams(request, TAVRIX_REMOTEINVREQUEST);
  if (name.empty() || !thread.Server().Configuration().GetUserProcedureRights(name, thread.GetUserName())) {
    TEngineErrorContext context;
    context.ErrorProcedureName = name;
    RaiseEngineError(kUnknownProcedureError, context);
  }
  TDataSession& session = *thread.Session()->EngineSession;
  TProcedureParams output;
  {
    const TProcedureRelay relay(session, thread);
    session.RunServerProcedure(name, ToProcedureParams(std::move(input)), output);
  }
  // Converted before the reply is begun, so an error from the procedure or from this conversion is
  // raised with no success reply half written.
  const TParamBlock block = FromProcedureParams(output, TAVRIX_REMOTEINVREQUEST);
  thread.BeginOkReply();
  WriteParams(thread.Reply(), block, TAVRIX_REMOTEINVREQUEST);
  thread.EncodeReply();
}

}  // namespace tavrix
