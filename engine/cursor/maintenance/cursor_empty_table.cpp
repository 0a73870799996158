// TDataCursor::EmptyTable: every record removed by resetting the table's three files.
#include "engine/cursor/data_cursor.h"

namespace tavrix {

void TDataCursor::EmptyTable() {
  CommitPendingTransaction();
  CheckExclusive();
  CheckWritable();
  // Loaded first (9217 on a closed cursor): the emptied index file gets them back at Close.
  GetTextIndexParams();
  table_->Empty();
  table_->WriteBuffers(false, true, true, true, false);
  text_params_changed_ = true;
  SaveChangeCounters();
  RecalcRangeAndFilters();
  SetToBegin();
}

}  // namespace tavrix
