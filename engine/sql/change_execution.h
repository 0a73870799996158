// Running INSERT, UPDATE and DELETE: the target is the statement's first table; INSERT adds
// the row of its VALUES or the rows of its SELECT, UPDATE and DELETE change the target's row of
// every qualifying joined row. The changes run in the caller's transaction when the database
// has one (committed only at its COMMIT INTERVAL), else in one of the statement's own that is
// committed every commit interval and at the end, and rolled back on an error or abort.
#pragma once

#include <cstdint>

namespace tavrix {

class TDataQuery;
class TDataCursor;

// Runs the prepared INSERT, UPDATE or DELETE once and answers the rows it changed;
// `target_rows` receives the target table's row count before the change.
int32_t ExecuteChange(TDataQuery& query, int64_t* target_rows = nullptr);

// The commit interval of a statement without COMMIT INTERVAL: the rows whose records fill about
// twice the engine's table data buffer, at most its buffer count.
int32_t DefaultCommitInterval(const TDataCursor& target);

}  // namespace tavrix
