// TOP n with an ORDER BY that the rows do not come in: only the n rows that go first are kept
// while the rows come, in a heap whose top is the kept row that goes last. Without ORDER BY
// the first n rows read are kept.
#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

bool TSelectExecution::KeepsTopRowsWhileFilling() const {
  return query_.Top >= 0 && !aggregated_ && !query_.Distinct && operands_.empty() && !order_columns_.empty();
}

bool TSelectExecution::StopsAtTop() const {
  return query_.Top >= 0 && !aggregated_ && !query_.Distinct && operands_.empty() && order_columns_.empty();
}

// Whether row a goes before row b in the ORDER BY, the earlier added first among equal keys.
bool TSelectExecution::GoesBefore(const std::vector<TSelectValue>& a, uint64_t a_added,
                                  const std::vector<TSelectValue>& b, uint64_t b_added) const {
  for (const auto& [at, descending] : order_columns_) {
    const int c = CompareSelectValues(columns_[size_t(at)]->Column, a[size_t(at)], b[size_t(at)], locale_,
                                      query_.OrderByNoCase);
    if (c != 0) return descending ? c > 0 : c < 0;
  }
  return a_added < b_added;
}

void TSelectExecution::AddTopRow(TTopRows& top) {
  if (top.Limit == 0) return;
  const auto later = [this](const TTopRows::TRow& a, const TTopRows::TRow& b) {
    return GoesBefore(a.Values, a.Added, b.Values, b.Added);
  };
  TTopRows::TRow& row = top.Spare;
  // Read in physical order, a single table's rows rank by RecordID, the order they were added.
  row.Added = rows_by_record_id_ ? DriverRecordID() : top.Added++;
  row.Values.resize(columns_.size());
  // The ORDER BY columns first, each compared with the kept row that goes last as it comes: a
  // row that goes after that one is dropped unbuilt, often after its first column.
  const bool full = top.Heap.size() >= top.Limit;
  bool before = !full;
  for (const auto& [at, descending] : order_columns_) {
    TSelectValue& value = row.Values[size_t(at)];
    ValueOfTopColumn(columns_[size_t(at)]->Expression, value);
    if (before) continue;
    const int c = CompareSelectValues(columns_[size_t(at)]->Column, value, top.Heap.front().Values[size_t(at)],
                                      locale_, query_.OrderByNoCase);
    if (c == 0) continue;
    if (descending ? c < 0 : c > 0) return;
    before = true;
  }
  if (!before && row.Added >= top.Heap.front().Added) return;
  for (size_t at = 0; at < columns_.size(); ++at) {
    const bool ordered = std::any_of(order_columns_.begin(), order_columns_.end(),
                                     [&](const auto& item) { return size_t(item.first) == at; });
    if (!ordered) ValueOfTopColumn(columns_[at]->Expression, row.Values[at]);
  }
  if (full) {
    // The row that went last leaves; its buffers build the next row.
    std::pop_heap(top.Heap.begin(), top.Heap.end(), later);
    std::swap(top.Heap.back(), row);
  } else {
    top.Heap.push_back(std::move(row));
    row = TTopRows::TRow();
  }
  std::push_heap(top.Heap.begin(), top.Heap.end(), later);
}

void TSelectExecution::ValueOfTopColumn(TExpToken* expression, TSelectValue& value) {
  // The value FetchColumnValue and ValueInto would give: the stored bytes and the NULL flag.
  const TTableRun* run = expression->Kind == EXP_COLUMN && expression->Type != FLD_STRING && aggregate_nodes_.empty()
                             ? RunOf(expression->SourceTable)
                             : nullptr;
  const TFieldDefinition* field = run != nullptr && run->Current >= 0 && run->KeptBlobs.empty()
                                      ? run->Cursor->GetTableFieldDef(expression->FieldNumber)
                                      : nullptr;
  if (field == nullptr || field->Type() == FLD_BLOB || field->Type() == FLD_STRING) {
    EvaluateInto(expression, value);
    return;
  }
  bool is_null = true;
  value.Bytes.resize(size_t(field->StorageSize()));
  TDataCursor::ReadFieldValue(*field, run->Records[size_t(run->Current)], is_null, value.Bytes.data());
  value.Null = is_null;
  if (is_null) value.Bytes.clear();
}

// The kept rows in the order they were added, as a plain fill would have them.
void TSelectExecution::TakeTopRows(TTopRows& top, TSelectResult& result) {
  std::sort(top.Heap.begin(), top.Heap.end(), [](const auto& a, const auto& b) { return a.Added < b.Added; });
  for (auto& row : top.Heap) result.Rows.push_back(std::move(row.Values));
  top.Heap.clear();
}

}  // namespace tavrix
