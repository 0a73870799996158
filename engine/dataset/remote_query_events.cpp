#include "engine/dataset/remote_query_events.h"

#include <string>

#include "engine/cursor/remote_statement.h"
#include "engine/dataset/query_component.h"
#include "engine/sql/statement_kinds.h"

namespace tavrix {

void RelayQueryEvents(TTavrixQuery& query, TRemoteStatement& statement) {
  const TProgressEvent* progress = nullptr;
  const TSteppedProgressEvent* steps = nullptr;
  const TLogEvent* log = nullptr;
  switch (statement.Kind()) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      if (query.OnQueryProgress)
        statement.SetQueryProgressCallback(
            [&query](int32_t percent, bool& abort) { query.OnQueryProgress(query, percent, abort); });
      break;
    case skAlterTable:
      progress = &query.OnAlterProgress;
      if (query.OnDataLost)
        statement.SetDataLostCallback(
            [&query](uint8_t cause, const std::string& context, bool& continue_work, bool& stop_asking) {
              query.OnDataLost(query, TDataLossCause(cause), context, continue_work, stop_asking);
            });
      break;
    case skOptimizeTable: progress = &query.OnOptimizeProgress; break;
    case skExportTable: progress = &query.OnExportProgress; break;
    case skImportTable: progress = &query.OnImportProgress; break;
    case skVerifyTable:
      steps = &query.OnVerifyProgress;
      log = &query.OnVerifyLog;
      break;
    case skRepairTable:
      steps = &query.OnRepairProgress;
      log = &query.OnRepairLog;
      break;
    case skUpgradeTable:
      steps = &query.OnUpgradeProgress;
      log = &query.OnUpgradeLog;
      break;
    case skCreateIndex: progress = &query.OnIndexProgress; break;
    default: break;
  }
  if (progress != nullptr && *progress)
    statement.SetProgressCallback([&query, progress](int32_t percent) { (*progress)(query, percent); });
  if (steps != nullptr && *steps)
    statement.SetStepProgressCallback(
        [&query, steps](const std::string& step, int32_t percent) { (*steps)(query, step, percent); });
  if (log != nullptr && *log)
    statement.SetLogCallback([&query, log](const std::string& text) { (*log)(query, text); });
}

}  // namespace tavrix
