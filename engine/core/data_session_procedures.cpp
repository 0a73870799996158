// A session's server procedures: the engine's procedure event runs them, and their progress
// goes to whoever the session's procedure progress callback serves.
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"

namespace tavrix {

void TDataSession::SetRemoteProcedureProgressCallback(void* owner, TProcedureProgressRoutine* routine) {
  procedure_progress_callback_ = {owner, routine};
}

void TDataSession::RunServerProcedure(const std::string& procedure_name, const TProcedureParams& input,
                                      TProcedureParams& output) {
  engine_.DoServerProcedure(this, procedure_name, input, output);
}

void TDataSession::SendProcedureProgress(const std::string& text, int32_t percent, bool& abort) {
  const THook<TProcedureProgressRoutine> callback = procedure_progress_callback_;
  if (callback) callback.Call(callback.Owner, text, percent, abort);
}

}  // namespace tavrix
