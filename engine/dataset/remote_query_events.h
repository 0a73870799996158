// The events a query component raises while its statement runs on a database server: the
// server relays the statement's progress, log lines and questions about lost data, and they
// go to the query's events for the statement's kind, as when the statement runs here.
#pragma once

#include <cstdint>

#include "engine/dataset/query_component.h"

namespace tavrix {

class TRemoteStatement;

// The events of a query that a statement of one kind raises, wherever it runs.
struct TStatementEvents {
  const TProgressEvent* Progress = nullptr;
  const TSteppedProgressEvent* Steps = nullptr;
  const TLogEvent* Log = nullptr;
  bool QueryProgress = false;  // OnQueryProgress, with its abort answer
  bool DataLost = false;       // OnDataLost
};

// What `query` has assigned for a statement of `kind`; events not assigned stay null or false.
TStatementEvents EventsOfKind(const TTavrixQuery& query, uint8_t kind);

// Sets on the prepared `statement` the callbacks of the events `query` has assigned for the
// statement's kind; the server is asked only for what has an event.
void RelayQueryEvents(TTavrixQuery& query, TRemoteStatement& statement);

}  // namespace tavrix
