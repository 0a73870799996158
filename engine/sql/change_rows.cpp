// The rows UPDATE and DELETE change: the qualifying joined rows of their source tables, the
// changed table driving. It is read in physical order, a batch of records at a time, and its
// cursor keeps the set of rows that qualified when the walk began: a change never brings a row
// back into the walk, and a changed row stays in its slot, behind the walk. A joined table that
// is the changed table itself is read whole before the first change.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/select_execution.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

bool TSelectExecution::WalkChangedRows(const std::function<void(std::vector<uint8_t>& target_record)>& row) {
  Prepare();
  sub_results_.clear();
  counters_ = {};
  changing_ = true;
  TDataCursor* driver = nullptr;
  const auto done = [&] {
    changing_ = false;
    if (driver != nullptr) driver->HoldResync = false;
  };
  try {
    ReadTables(true);
    driver = tables_.front()->Cursor.get();
    driver->HoldResync = true;
    tables_.front()->CountBeforeChange = driver->GetRecordCount();
    const int32_t step = std::max<int32_t>(1, query_.GetProgressStepPercent());
    int32_t reported = 0;
    bool aborted = false;
    TJoinWalk walk;
    walk.DriverRow = [&](int32_t r, int32_t count) {
      const int32_t percent = int32_t(int64_t(r + 1) * 100 / count);
      if (percent >= reported + step) {
        reported = percent;
        query_.DoQueryProgress(percent, aborted);
      }
      return !aborted;
    };
    walk.Row = [&] {
      // A right outer join's row without a target row has nothing to change.
      const int32_t target = tables_.front()->Current;
      if (target >= 0 && Holds(query_.Where.get())) row(tables_.front()->Records[size_t(target)]);
      return true;
    };
    WalkJoinedRows(walk);
    if (!aborted && reported != 100) query_.DoQueryProgress(100, aborted);
    done();
    return aborted;
  } catch (...) {
    done();
    throw;
  }
}

}  // namespace tavrix
