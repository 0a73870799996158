// TOP n with an ORDER BY that the rows do not come in: only the n rows that go first are kept
// while the rows come, in a heap whose top is the kept row that goes last. Without ORDER BY
// the first n rows read are kept.
#include <algorithm>
#include <cstring>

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
    ValueOfTopColumn(top, size_t(at), value);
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
    if (!ordered) ValueOfTopColumn(top, at, row.Values[at]);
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

void TSelectExecution::ValueOfTopColumn(TTopRows& top, size_t at, TSelectValue& value) {
  // The value FetchColumnValue and ValueInto would give: the stored bytes and the NULL flag.
  if (top.Stored.empty()) {
    top.Stored.resize(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
      const TExpToken* expression = columns_[c]->Expression;
      const TTableRun* run = expression->Kind == EXP_COLUMN && expression->Type != FLD_STRING &&
                                     aggregate_nodes_.empty()
                                 ? RunOf(expression->SourceTable)
                                 : nullptr;
      const TFieldDefinition* field = run != nullptr ? run->Cursor->GetTableFieldDef(expression->FieldNumber) : nullptr;
      if (field != nullptr && field->Type() != FLD_BLOB && field->Type() != FLD_STRING)
        top.Stored[c] = {run, field, field->Offset(), size_t(field->StorageSize()), field->Number() < 0};
    }
  }
  const TTopRows::TStoredColumn& stored = top.Stored[at];
  if (stored.Field == nullptr || stored.Run->Current < 0 || !stored.Run->KeptBlobs.empty()) {
    EvaluateInto(columns_[at]->Expression, value);
    return;
  }
  const std::vector<uint8_t>& record = stored.Run->Records[size_t(stored.Run->Current)];
  bool is_null = true;
  value.Bytes.resize(stored.Size);
  if (stored.Pseudo) {
    TDataCursor::ReadFieldValue(*stored.Field, record, is_null, value.Bytes.data());
  } else {
    is_null = record[stored.Offset] == 0;
    if (!is_null) std::memcpy(value.Bytes.data(), record.data() + stored.Offset + 1, stored.Size);
  }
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
