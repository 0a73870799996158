// A live SELECT result: the source table's own records through a cursor of its own,
// restricted by WHERE as a cursor filter, in the ORDER BY index's order, showing the select
// list as the cursor's fields (bare columns as the table's fields, the rest computed per
// record). Changes made through it go to the table.
#include <algorithm>

#include "engine/core/data_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_filter_prep.h"
#include "engine/expr/expr_tree.h"
#include "engine/lib/field_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

namespace {

bool IsBareColumn(const TExpToken* e) { return e->Kind == EXP_COLUMN && e->SourceTable != nullptr; }

// A stored field of the table: RecordID and RecordHash live outside the fields and are computed.
bool IsStoredField(const TExpToken* e) {
  return IsBareColumn(e) && e->FieldNumber != uint16_t(kRecordIDFieldNumber) &&
         e->FieldNumber != uint16_t(kRecordHashFieldNumber);
}

}  // namespace

TExpTreePtr TSelectExecution::FilterTree(const TExpToken& condition) const {
  TExpTreePtr copy = CopyExpressionTree(&condition);
  TDataCursor::PrepareFilterComparisons(copy.get());
  TFilterPreparation with;
  with.LocaleId = locale_;
  with.NoPartial = true;  // '=' against a text ending in '*' compares the whole text
  TExpTreePtr prepared = PrepareFilterTree(copy.get(), with);
  if (!prepared) Fail("Internal error: table filter error");
  return prepared;
}

TFilter* TSelectExecution::AddConditionFilter(TDataCursor& cursor, const TExpToken& condition) const {
  TFilter* filter = cursor.AddFilter(nullptr, nullptr, FilterTree(condition).release(), true, nullptr, false, false,
                                     false, false);
  cursor.ActivateFilter(filter);
  return filter;
}

// The ORDER BY index test: the first index of the table (primary, then secondaries) whose
// leading fields are the ORDER BY columns in order, each with its DESC flag, and, with text
// among them, the NOCASE option. The index-wide descending flag orders nothing (the fields'
// flags do; CREATE INDEX sets it when any field is DESC), so it is not compared. Only bare
// columns of the first table can be served, texts only in the statement's locale; without
// ORDER BY the primary index serves.
bool TSelectExecution::OrderByIndex(TDataCursor& cursor, uint8_t& index) const {
  if (order_columns_.empty()) {
    index = 0;
    return true;
  }
  if (tables_.empty() || order_columns_.size() > size_t(kMaxKeyFieldCount)) return false;
  TIndexDescriptor wanted{};
  int32_t n = 0;
  for (const auto& [at, descending] : order_columns_) {
    const TExpToken* e = columns_[size_t(at)]->Expression;
    if (!IsBareColumn(e) || e->SourceTable != tables_.front()->Source || aggregate_nodes_.count(e) != 0) return false;
    if (!IndexOrdersLikeStatement(cursor, e->Type)) return false;
    wanted.SetFieldNumber(n, int16_t(e->FieldNumber));
    wanted.SetFieldDescending(n++, descending);
  }
  wanted.SetKeyFieldCount(uint8_t(n));
  wanted.SetCaseInsensitive(query_.OrderByNoCase);
  for (int32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
    const TIndexDescriptor& candidate = cursor.GetIndexDefinition(uint8_t(i));
    wanted.SetDescending(candidate.Descending());
    if (cursor.IndexMatchesFields(wanted, candidate, true, true)) {
      index = uint8_t(i);
      return true;
    }
  }
  return false;
}

bool TSelectExecution::CanBeLive() {
  Prepare();
  if (!query_.Statement.RequestLive || query_.Nesting != kOutermostQuery || query_.IsSetOperand) return false;
  if (tables_.size() != 1 || !query_.JoinExpressions.empty() || query_.Distinct || aggregated_ || query_.HavingGiven ||
      query_.Top >= 0 || !query_.SetOperands.empty() || !query_.SubQueries.empty() || !query_.TableName.empty())
    return false;
  for (const auto& column : columns_)
    if (column->Column.Type == FLD_BLOB && !IsBareColumn(column->Expression)) return false;
  // The cursor filters a WHERE in the table's locale.
  if (query_.Where && tables_.front()->Cursor->GetLocaleID() != locale_) return false;
  uint8_t index = 0;
  return OrderByIndex(*tables_.front()->Cursor, index);
}

std::unique_ptr<TDataCursor> TSelectExecution::OpenLiveCursor() {
  const TTableRun& run = *tables_.front();
  auto cursor = std::make_unique<TDataCursor>(run.Cursor->Directory());
  cursor->SetTableName(run.Cursor->GetTableName());
  cursor->Exclusive = run.Source->Exclusive;
  cursor->Open();
  uint8_t index = 0;
  OrderByIndex(*cursor, index);
  cursor->SelectIndex(index);
  if (query_.Where) AddConditionFilter(*cursor, *query_.Where);
  // The select list as the cursor's fields, numbered in result order.
  std::vector<TFieldDefinition> fields;
  live_expressions_.clear();
  for (size_t i = 0; i < columns_.size(); ++i) {
    const TOutputColumn& column = *columns_[i];
    const TExpToken* e = column.Expression;
    TFieldDefinition field;
    if (IsStoredField(e)) {
      field = *run.Cursor->GetTableFieldDef(e->FieldNumber);
      field.SetOriginFieldNumber(int16_t(e->FieldNumber));
      field.SetOrigin(run.Cursor->GetTableName() + "." + field.Name());
      field.SetOriginDatabase(run.Cursor->GetDatabaseDirectory());
    } else {
      const TSelectColumn& c = column.Column;
      const bool sized = c.Type == FLD_STRING || c.Type == FLD_BYTES || c.Type == FLD_VARBYTES;
      field =
          TFieldDefinition::Make(1, "", c.Type, c.SubType,
                                 sized ? uint16_t(std::clamp(c.Type == FLD_STRING ? c.Size - 1 : c.Size, 1, 512)) : 0,
                                 c.Type == FLD_DECIMAL ? c.Scale : 0);
      field.SetComputed(true);
      live_expressions_.push_back(CopyExpressionTree(e));
      field.Expression = live_expressions_.back().get();
    }
    field.SetNumber(int16_t(i + 1));
    field.SetName(column.Column.DisplayName);
    fields.push_back(field);
  }
  cursor->InstallFieldDefinitions(fields);
  cursor->Resync();
  return cursor;
}

}  // namespace tavrix
