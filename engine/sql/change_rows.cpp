// The rows UPDATE and DELETE change: the qualifying joined rows of their source tables, read
// before the first change so that a change never brings a row back into the walk.
#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/select_execution.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

bool TSelectExecution::WalkChangedRows(const std::function<void(std::vector<uint8_t>& target_record)>& row) {
  Prepare();
  sub_results_.clear();
  ReadTables();
  std::vector<std::vector<int32_t>> combos;
  JoinRows(combos);
  const int32_t step = std::max<int32_t>(1, query_.GetProgressStepPercent());
  int32_t reported = 0;
  bool aborted = false;
  for (size_t i = 0; i < combos.size() && !aborted; ++i) {
    SetCurrent(combos[i]);
    // A right outer join's row without a target row has nothing to change.
    if (!combos[i].empty() && combos[i][0] >= 0 && Holds(query_.Where.get()))
      row(tables_.front()->Records[size_t(combos[i][0])]);
    const int32_t percent = int32_t((i + 1) * 100 / combos.size());
    if (percent >= reported + step) {
      reported = percent;
      query_.DoQueryProgress(percent, aborted);
    }
  }
  if (!aborted && reported != 100) query_.DoQueryProgress(100, aborted);
  return aborted;
}

}  // namespace tavrix
