// The events a query component raises while its statement runs on a database server: the
// server relays the statement's progress, log lines and questions about lost data, and they
// go to the query's events for the statement's kind, as when the statement runs here.
#pragma once

namespace tavrix {

class TRemoteStatement;
class TTavrixQuery;

// Sets on the prepared `statement` the callbacks of the events `query` has assigned for the
// statement's kind; the server is asked only for what has an event.
void RelayQueryEvents(TTavrixQuery& query, TRemoteStatement& statement);

}  // namespace tavrix
