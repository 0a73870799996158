/*
 * Carries an SQL statement's progress, data-loss and log callbacks to the client whose connection
 * thread runs the statement. A TStatementRelays object registers plain functions on the statement,
 * with the thread as their `owner`; when the engine calls one, it turns `owner` back into the
 * thread and sends the items. Functions that ask a question hand the client's answer back through
 * reference parameters. The object must be made before the statement runs, and the statement must
 * outlive it, since the destructor clears the callbacks.
 */
#include "engine/server/statement_relays.h"

#include <algorithm>
#include <functional>

#include "engine/core/remote_message.h"
#include "engine/server/base_thread.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/directory_relays.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_kinds.h"

namespace tavrix {

namespace {

constexpr int16_t kProgressKind = 2;
constexpr int16_t kQueryProgressKind = 3;
constexpr int16_t kDataLostKind = 6;

// Values outside 0 to 100 are pinned before the cast to 16 bits: 130 becomes 100 and -5 becomes 0.
int16_t Percent(int32_t percent) { return static_cast<int16_t>(std::clamp(percent, 0, 100)); }

// Asks the client whether work goes on: the answer byte is the abort flag, or with
// `continue_answer` the continue flag. A thread that is being ended stops the work without
// asking; without an answer the flag stays.
void AskAbort(void* owner, int16_t kind, const std::function<void(TRemoteMessage&)>& items, bool continue_answer,
              bool& abort) {
  auto& thread = *static_cast<TBaseThread*>(owner);
  if (thread.Terminated()) {
    abort = true;
    return;
  }
  bool answer = false;
  // An answer byte of 1 makes `abort` true in the plain sense and false with `continue_answer`; 0
  // does the reverse.
  if (AskClient(thread, kind, items, [&](TRemoteMessage& request) { answer = request.ReadByte() != 0; }))
    abort = continue_answer ? !answer : answer;
}

void RelayQueryProgress(void* owner, int32_t percent, bool& abort) {
  AskAbort(
      owner, kQueryProgressKind,
      [&](TRemoteMessage& reply) {
        reply.WriteInt16(Percent(percent));
        reply.WriteByte(abort ? 1 : 0);
      },
      false, abort);
}

}  // namespace

void RelayProcedureProgress(void* owner, const std::string& text, int32_t percent, bool& abort) {
  AskAbort(
      owner, kProcedureProgressCallbackKind,
      [&](TRemoteMessage& reply) {
        reply.WriteText(text);
        reply.WriteInt16(Percent(percent));
        // The flag goes out in the continue sense, to match the `true` passed below: with `abort`
        // false the client receives 1.
        reply.WriteByte(abort ? 0 : 1);
      },
      true, abort);
}


void RelayDataLost(void* owner, TDataLossCause cause, const std::string& context, bool& continue_work,
                   bool& stop_asking) {
  auto& thread = *static_cast<TBaseThread*>(owner);
  // The answers land in locals first, so an exchange that fails leaves `stop_asking` as it was.
  bool go_on = false, quiet = stop_asking;
  const bool answered = AskClient(
      thread, kDataLostKind,
      [&](TRemoteMessage& reply) {
        reply.WriteByte(static_cast<uint8_t>(cause));
        reply.WriteText(context);
        reply.WriteByte(continue_work ? 1 : 0);
        reply.WriteByte(stop_asking ? 1 : 0);
      },
      [&](TRemoteMessage& request) {
        go_on = request.ReadByte() != 0;
        quiet = request.ReadByte() != 0;
      });
  // Without an answer nothing is lost: the work stops.
  continue_work = answered && go_on;
  if (answered) stop_asking = quiet;
}

// Progress of this kind only informs: there is no flag through which the client could stop the
// work.
void RelayProgress(void* owner, int32_t percent) {
  SendCallback(*static_cast<TBaseThread*>(owner), kProgressKind,
               [&](TRemoteMessage& reply) { reply.WriteInt16(Percent(percent)); });
}

TStatementRelays::TStatementRelays(TBaseThread& thread, TQueryStatement& statement, bool progress, bool data_lost,
                                   bool log)
    : statement_(statement) {
  void* owner = &thread;
  const uint8_t kind = statement.Kind();
  // The range test relies on the order of the kind values: a kind added between skSelect and
  // skDelete would get query progress too.
  if (kind >= skSelect && kind <= skDelete && progress) statement.SetOnQueryProgress(owner, &RelayQueryProgress);
  if ((kind == skAlterTable || kind == skOptimizeTable || kind == skExportTable || kind == skImportTable ||
       kind == skCreateIndex) &&
      progress)
    statement.SetOnProgress(owner, &RelayProgress);
  if (kind == skAlterTable && data_lost) statement.SetOnDataLost(owner, &RelayDataLost);
  if (kind == skVerifyTable || kind == skRepairTable || kind == skUpgradeTable) {
    if (progress) statement.SetOnSteppedProgress(owner, &TDirectoryRelays::RelaySteppedProgress);
    if (log) statement.SetOnLog(owner, &TDirectoryRelays::RelayLog);
  }
}

// This form registers progress whatever the statement's kind, and no other callback.
TStatementRelays::TStatementRelays(TBaseThread& thread, TQueryStatement& statement, bool progress)
    : statement_(statement) {
  if (progress) statement.SetOnProgress(&thread, &RelayProgress);
}

// Clears all five callbacks, including those that were not set, because the object keeps no record
// of which ones it registered.
TStatementRelays::~TStatementRelays() {
  statement_.SetOnQueryProgress(nullptr, nullptr);
  statement_.SetOnProgress(nullptr, nullptr);
  statement_.SetOnSteppedProgress(nullptr, nullptr);
  statement_.SetOnDataLost(nullptr, nullptr);
  statement_.SetOnLog(nullptr, nullptr);
}

}  // namespace tavrix
