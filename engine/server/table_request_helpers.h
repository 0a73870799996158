// Pieces the table requests share: the cursor a table request names, the closed table a
// whole-table operation works on, and the cursor's relays of one request's callbacks.
#pragma once

#include <string>

namespace tavrix {

class TBaseThread;
class TDataCursor;
class TDataDirectory;
class TServerThread;

// A cursor of the thread's session, open or not; a statement's result is never one to work on.
TDataCursor& ReadTableCursor(TServerThread& thread);

// A cursor of a request that works on the records a cursor sees (text import and export, table
// streams), which may be a statement's result as well as a table's cursor.
struct TRecordsCursor {
  TDataCursor& Cursor;
  // The database whose folder the request's files are named in: the cursor's, or for a
  // statement's result its statement's (a result table lies in the session's private folder).
  TDataDirectory& Files;
  bool StatementResult = false;
};
TRecordsCursor ReadRecordsCursor(TServerThread& thread);

// A whole-table operation works on a table the cursor does not hold open, alone.
void NameClosedTable(TDataCursor& cursor, const std::string& name);

// The cursor's relays for one request, cleared again when it ends: progress (call-back kind 2),
// step progress (kind 4), log lines (kind 5), lost data (kind 6, answered by the client;
// an answer to stop ends the operation with an error, the table unchanged) and a stream
// load's record errors (kind 8, answered with the action to take).
class TCursorRelays {
 public:
  TCursorRelays(TBaseThread& thread, TDataCursor& cursor, bool progress, bool step_progress, bool log,
                bool data_lost = false, bool record_errors = false);
  ~TCursorRelays();
  TCursorRelays(const TCursorRelays&) = delete;
  TCursorRelays& operator=(const TCursorRelays&) = delete;

 private:
  TDataCursor& cursor_;
};

}  // namespace tavrix
