// Relays of a statement's callbacks to the remote client while request 810 runs, installed by
// the statement's kind and the flags the client sent, and cleared again when the relays go:
// progress (call-back kind 2), a query's progress with its abort flag (kind 3, answered), a
// maintenance statement's step progress and log lines (kinds 4 and 5) and lost data (kind 6,
// answered); and a server procedure's progress (kind 7, answered).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/server/directory_relays.h"

namespace tavrix {

class TBaseThread;
class TRemoteMessage;
class TQueryStatement;

// Progress (call-back kind 2, no answer); `owner` is the thread.
void RelayProgress(void* owner, int32_t percent);
// A server procedure's progress (call-back kind 7): the status text, the percent and the flag
// that the procedure goes on; the client answers 1 to let it go on, 0 to stop it. Without an
// answer `abort` stays as it was; a thread being ended sets it without asking. `owner` is the
// thread.
void RelayProcedureProgress(void* owner, const std::string& text, int32_t percent, bool& abort);
// Lost data (call-back kind 6): the client answers whether to go on and whether to stop asking;
// without an answer the work stops. `owner` is the thread.
void RelayDataLost(void* owner, TDataLossCause cause, const std::string& context, bool& continue_work,
                   bool& stop_asking);

class TStatementRelays {
 public:
  TStatementRelays(TBaseThread& thread, TQueryStatement& statement, bool progress, bool data_lost, bool log);
  // While the result is saved as a table: its progress (kind 2) when asked.
  TStatementRelays(TBaseThread& thread, TQueryStatement& statement, bool progress);
  ~TStatementRelays();
  TStatementRelays(const TStatementRelays&) = delete;
  TStatementRelays& operator=(const TStatementRelays&) = delete;

 private:
  TQueryStatement& statement_;
};

}  // namespace tavrix
