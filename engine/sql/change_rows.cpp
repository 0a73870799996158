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

namespace {

// The BLOB column tokens of `table` in the tree.
void BlobColumnsOf(TExpToken* node, const TSourceTable* table, const TDataCursor& cursor,
                   std::vector<TExpToken*>& found) {
  if (node == nullptr) return;
  if (node->Kind == EXP_COLUMN && node->SourceTable == table) {
    const TFieldDefinition* field = cursor.GetTableFieldDef(node->FieldNumber);
    if (field != nullptr && field->Type() == FLD_BLOB) found.push_back(node);
  }
  BlobColumnsOf(node->Left, table, cursor, found);
  BlobColumnsOf(node->Right, table, cursor, found);
  for (TExpToken* arg : node->Args) BlobColumnsOf(arg, table, cursor, found);
}

}  // namespace

// A joined copy of the changed table holds its records as they were, but a record names its
// BLOBs only, and a change rewrites or frees them in place: the values the statement reads
// are read before the first change.
void TSelectExecution::KeepBlobsOfChangedCopies() {
  std::vector<TExpToken*> trees = {query_.Where.get(), query_.ScanCondition.get(), query_.ResidualCondition.get()};
  for (const auto& value : query_.Values) trees.push_back(value->Expression.get());
  for (const auto& run : tables_)
    if (run->Source->Join != nullptr) trees.push_back(run->Source->Join->Condition.get());
  for (size_t t = 1; t < tables_.size(); ++t) {
    TTableRun& run = *tables_[t];
    if (run.Streamed || run.Cursor->Table() != tables_.front()->Cursor->Table()) continue;
    std::vector<TExpToken*> columns;
    for (TExpToken* tree : trees) BlobColumnsOf(tree, run.Source, *run.Cursor, columns);
    for (TExpToken* column : columns)
      for (size_t r = 0; r < run.Records.size(); ++r) {
        const std::pair<int32_t, uint16_t> at{int32_t(r), column->FieldNumber};
        if (run.KeptBlobs.count(at) != 0) continue;
        run.Cursor->ReadFieldForExpression(run.Records[r], *column);
        run.KeptBlobs[at] = {std::vector<uint8_t>(column->Data(), column->Data() + column->Size), column->NullFlag};
      }
  }
}

bool TSelectExecution::WalkChangedRows(const std::function<void(std::vector<uint8_t>& target_record)>& row) {
  Prepare();
  sub_results_.clear();
  counters_ = {};
  changing_ = true;
  TDataCursor* driver = nullptr;
  const auto done = [&] {
    changing_ = false;
    for (auto& run : tables_) run->KeptBlobs.clear();
    if (driver != nullptr) driver->HoldResync = false;
  };
  try {
    ReadTables();
    driver = tables_.front()->Cursor.get();
    driver->HoldResync = true;
    tables_.front()->CountBeforeChange = driver->GetRecordCount();
    KeepBlobsOfChangedCopies();
    const bool where_tested = WhereTestedByFilters();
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
      if (target >= 0 && (where_tested || Holds(query_.Where.get()))) row(tables_.front()->Records[size_t(target)]);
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
