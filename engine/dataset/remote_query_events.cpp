/*
 * Chooses by a statement's kind which events of the query hear its reports, and connects them to a
 * statement on a server. EventsOfKind makes the choice for local statements too, so both places
 * report alike; RelayQueryEvents turns it into callbacks.
 */
#include "engine/dataset/remote_query_events.h"

#include <string>

#include "engine/cursor/remote_statement.h"
#include "engine/dataset/query_component.h"
#include "engine/sql/statement_kinds.h"

namespace tavrix {

// Pointers in the answer lead into the query itself, so they must not outlive it. No kind sets
// both Progress and Steps; the local wiring relies on that.
TStatementEvents EventsOfKind(const TTavrixQuery& query, uint8_t kind) {
  TStatementEvents events;
  switch (kind) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete: events.QueryProgress = bool(query.OnQueryProgress); break;
    case skAlterTable:
      events.Progress = &query.OnAlterProgress;
      events.DataLost = bool(query.OnDataLost);
      break;
    case skOptimizeTable: events.Progress = &query.OnOptimizeProgress; break;
    case skExportTable: events.Progress = &query.OnExportProgress; break;
    case skImportTable: events.Progress = &query.OnImportProgress; break;
    case skVerifyTable:
      events.Steps = &query.OnVerifyProgress;
      events.Log = &query.OnVerifyLog;
      break;
    case skRepairTable:
      events.Steps = &query.OnRepairProgress;
      events.Log = &query.OnRepairLog;
      break;
    case skUpgradeTable:
      events.Steps = &query.OnUpgradeProgress;
      events.Log = &query.OnUpgradeLog;
      break;
    case skCreateIndex: events.Progress = &query.OnIndexProgress; break;
    default: break;
  }
  // An unassigned event becomes null, so callers test just the pointer. ALTER TABLE without
  // OnAlterProgress gives a null Progress, while DataLost can still be true.
  if (events.Progress != nullptr && !*events.Progress) events.Progress = nullptr;
  if (events.Steps != nullptr && !*events.Steps) events.Steps = nullptr;
  if (events.Log != nullptr && !*events.Log) events.Log = nullptr;
  return events;
}

void RelayQueryEvents(TTavrixQuery& query, TRemoteStatement& statement) {
  const TStatementEvents events = EventsOfKind(query, statement.Kind());
  if (events.QueryProgress)
    statement.SetQueryProgressCallback(
        [&query](int32_t percent, bool& abort) { query.OnQueryProgress(query, percent, abort); });
  if (events.DataLost)
    statement.SetDataLostCallback(
        [&query](uint8_t cause, const std::string& context, bool& continue_work, bool& stop_asking) {
          query.OnDataLost(query, TDataLossCause(cause), context, continue_work, stop_asking);
        });
  // The lambda copies the event pointer because events is gone when the reports arrive. The query
  // is held by reference and must outlive the callbacks.
  if (const TProgressEvent* progress = events.Progress)
    statement.SetProgressCallback([&query, progress](int32_t percent) { (*progress)(query, percent); });
  if (const TSteppedProgressEvent* steps = events.Steps)
    statement.SetStepProgressCallback(
        [&query, steps](const std::string& step, int32_t percent) { (*steps)(query, step, percent); });
  if (const TLogEvent* log = events.Log)
    statement.SetLogCallback([&query, log](const std::string& text) { (*log)(query, text); });
}

}  // namespace tavrix
