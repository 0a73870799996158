/*
 * Carries out INSERT, UPDATE and DELETE against one target table, the query's first source table.
 * ExecuteChange builds a TChangeRun, whose Run opens the target cursor, prepares the selects,
 * pairs target columns with values, checks counts and types, and then changes the rows one by one.
 * Values are evaluated through TValueSource, which reads joined rows from the statement's
 * TSelectExecution and autoinc values from cursors of its own. UPDATE and DELETE get their rows
 * from WalkChangedRows, while INSERT uses a value list or a finished select result. Both the
 * commits and the reported row count depend on whether the run started the transaction itself.
 */
#include "engine/sql/change_execution.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/quick_arithmetic.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/engine_error.h"
#include "engine/expr/expr_type_sets.h"
#include "engine/expr/expr_verifier.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/field_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_execution.h"
#include "engine/sql/select_execution_parts.h"
#include "engine/sql/select_result_table.h"
#include "engine/sql/table_names.h"

namespace tavrix {

// Rows that fit in two table data buffers, capped by the buffer count limit. With a 1,000,000 byte
// buffer and 500 byte records the size gives 4000 rows, and a count limit of 1000 would lower that
// to 1000. A record larger than both buffers gives 0, which is raised to 1 because RowChanged
// divides by the interval.
int32_t DefaultCommitInterval(const TDataCursor& target) {
  const TDataEngine& engine = target.Engine();
  int32_t record_size = target.Table() != nullptr ? target.Table()->GetRecordSize() : 0;
  if (record_size <= 0) record_size = target.GetRecordSize();
  const int32_t by_size = 2 * engine.MaxTableDataBufferSize / std::max(record_size, 1);
  return std::max(1, std::min(by_size, engine.MaxTableDataBufferCount));
}

namespace {

// One target column: the table field it writes.
struct TTarget {
  // WriteValue looks the field definition up by this number for each value, so no pointer into the
  // cursor's definitions is kept.
  int32_t Field = 0;  // cursor field number
  std::string Name;
  std::unique_ptr<TExpToken> Token = std::make_unique<TExpToken>();  // typed as the field, for the value checks
};

// Does not return, so callers go on without a branch for the failed case.
[[noreturn]] void ErrorAt(TDataQuery& query, const std::string& message, int32_t line, int32_t column) {
  RaiseExpressionError(TAVRIX_SQLPARSE, query.Statement.DatabaseName(), "", message, line, column);
}

// The columns and functions the values of INSERT and UPDATE read: UPDATE's columns and
// sub-queries through the statement's joined rows, and the tables LASTAUTOINC() and
// IDENT_CURRENT() name, read afresh at each call.
class TValueSource final : public TExpColumnResolver, public TExpValueFetcher {
 public:
  // The execution is null for an INSERT of plain values. Columns then fail to resolve, and only
  // the autoinc functions have a table to read.
  TValueSource(TDataQuery& query, TSelectExecution* execution) : query_(query), execution_(execution) {}
  // The cursors go before the directories they were opened on; the reverse order would leave open
  // cursors on closed databases.
  ~TValueSource() override {
    for (auto& [table, cursor] : cursors_) cursor.reset();
    for (TDataDirectory* directory : directories_) query_.Session().CloseDirectory(directory);
  }
  bool ResolveColumn(TExpToken& column) override { return execution_ != nullptr && execution_->ResolveColumn(column); }
  TSourceTable* AddSourceTable(std::string_view table_name) override {
    // Numbered from 1 in order of appearance. The query owns the table, and since the vector holds
    // pointers, the address returned here stays valid as the vector grows; cursors_ uses that
    // address as its key.
    auto table = std::make_unique<TSourceTable>(&query_, int32_t(query_.AutoIncTables.size()) + 1);
    table->SetTableName(std::string(table_name));
    query_.AutoIncTables.push_back(std::move(table));
    return query_.AutoIncTables.back().get();
  }
  bool FetchColumnValue(const void* record, TExpToken& column) override {
    if (execution_ != nullptr) return execution_->FetchColumnValue(record, column);
    SetNodeNull(column);
    return true;
  }
  bool SubQueryHasRows(TExpToken& sub_query, TExpToken& in_node) override {
    if (execution_ == nullptr) return TExpValueFetcher::SubQueryHasRows(sub_query, in_node);
    return execution_->SubQueryHasRows(sub_query, in_node);
  }
  int32_t LastAutoIncValue(TSourceTable& table) override {
    // One cursor per named table, opened at the first call and kept for later rows. The reference
    // points into the map, so filling it below also fills the cache.
    std::unique_ptr<TDataCursor>& cursor = cursors_[&table];
    try {
      if (cursor == nullptr) {
        CheckTableNameInside(query_, table.WrittenName, table.Position);
        std::string name;
        TDataDirectory* own = OpenNamedDatabase(query_.Session(), table.WrittenName, name);
        // Recorded before the cursor is made, so the destructor closes the database even when
        // opening the table fails.
        if (own != nullptr) directories_.push_back(own);
        cursor = std::make_unique<TDataCursor>(own != nullptr ? *own : query_.Directory());
        cursor->SetTableName(name);
        cursor->ReadOnly = true;
        cursor->Open();
      }
      // Runs on a cached cursor too, so a value that moved on since the previous call is seen.
      cursor->Refresh();
    } catch (const ETavrixEngineError&) {
      // An empty entry makes a later call open the table again instead of using a cursor that
      // failed.
      cursor.reset();
      query_.RaiseError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    }
    return int32_t(cursor->Table()->GetLastAutoInc());
  }

 private:
  TDataQuery& query_;
  TSelectExecution* execution_;
  std::map<const TSourceTable*, std::unique_ptr<TDataCursor>> cursors_;
  std::vector<TDataDirectory*> directories_;
};

// State of one statement's run, meant for a single call of Run. Its targets_ and the query's
// Values are parallel lists: the value at index i goes to the target at index i.
class TChangeRun {
 public:
  explicit TChangeRun(TDataQuery& query) : query_(query), values_(query, query.Execution.get()) {}
  // The target cursor lives on the directory, so it has to go first. Only a database this run
  // opened is closed; the query's own directory stays open.
  ~TChangeRun() {
    target_.reset();
    if (own_directory_ != nullptr) query_.Session().CloseDirectory(own_directory_);
  }
  int32_t Run(int64_t* target_rows);

 private:
  void OpenTarget();
  void CheckTargetInTransaction() const;
  void ResolveTargets();
  void AddTarget(const TFieldDefinition& field, int32_t line, int32_t column);
  void CheckCounts();
  void CheckValueTypes();
  // Writes one value into the record; `value_text` names it in a type mismatch.
  void WriteValue(const TTarget& target, std::vector<uint8_t>& record, const TSelectValue& value, uint8_t type,
                  int32_t scale, const std::string& value_text, bool updating);
  void WriteToken(const TTarget& target, std::vector<uint8_t>& record, TExpToken& value, const std::string& text,
                  bool updating);
  void InsertValues();
  bool InsertSelect();
  bool Update();
  bool Delete();
  // After each changed row: the rows affected, and the intermediate commit at the interval.
  void RowChanged();

  TDataQuery& query_;
  TValueSource values_;
  TDataDirectory* own_directory_ = nullptr;
  // Either own_directory_ or the query's directory; not owned through this pointer.
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> target_;
  std::vector<TTarget> targets_;
  std::vector<uint8_t> value_buffer_;
  // True when no transaction was active on the directory at the start. The run then commits or
  // rolls back itself; otherwise the final outcome is left to whoever started the transaction.
  bool own_transaction_ = false;
  int32_t interval_ = 0;
  // Rows changed so far, committed or not.
  int32_t changed_ = 0;
  // The count handed back. In the run's own transaction it moves only at a commit, so after a
  // rollback it still holds the rows that stayed.
  int32_t rows_affected_ = 0;
};

void TChangeRun::OpenTarget() {
  const TSourceTable& source = *query_.FirstSourceTable();
  std::string table_name;
  CheckTableNameInside(query_, source.WrittenName, source.Position);
  own_directory_ = OpenNamedDatabase(query_.Session(), source.WrittenName, table_name);
  // A null result from OpenNamedDatabase means the table is in the query's own database.
  directory_ = own_directory_ != nullptr ? own_directory_ : &query_.Directory();
  // Checked against the directory that really holds the table, and before the table is opened.
  query_.CheckStatementRight(*directory_);
  target_ = std::make_unique<TDataCursor>(*directory_);
  target_->SetTableName(table_name);
  target_->Exclusive = source.Exclusive;
  target_->Open();
  target_->SelectIndex(kNaturalOrderIndex);
  target_->Resync();
  CheckTargetInTransaction();
}

void TChangeRun::CheckTargetInTransaction() const {
  CheckTableInTransaction(query_, *directory_, target_->GetTableName());
}

void TChangeRun::AddTarget(const TFieldDefinition& field, int32_t line, int32_t column) {
  TTarget& target = targets_.emplace_back();
  target.Field = field.Number();
  target.Name = field.Name();
  target.Token->Kind = EXP_COLUMN;
  target.Token->ColumnName = field.Name();
  target.Token->Type = field.Type();
  target.Token->SubType = field.Subtype();
  // A string token counts one byte more than the field stores: 20 bytes of storage give a size of
  // 21.
  target.Token->Size = field.Type() == FLD_STRING ? field.StorageSize() + 1 : field.StorageSize();
  target.Token->Scale = field.Scale();
  target.Token->FieldNumber = uint16_t(field.Number());
  target.Token->Line = line;
  target.Token->Column = column;
  target.Token->Text = field.Name();
}

// Turns the written column names into targets_, in written order. Needs the target cursor open
// and, for UPDATE, the execution prepared, since names are resolved through it.
void TChangeRun::ResolveTargets() {
  targets_.clear();
  const TSourceTable& table = *query_.FirstSourceTable();
  TSelectExecution* execution = query_.Kind == skUpdate ? query_.Execution.get() : nullptr;
  for (const auto& written : query_.TargetColumns) {
    TExpToken* token = written->Column.get();
    // A column without a token of its own, as in an INSERT with no column list, reports errors at
    // the table's position.
    const int32_t line = token != nullptr ? token->Line : table.Position.Line;
    const int32_t column = token != nullptr ? token->Column : table.Position.Column;
    if (written->ColumnName == "*") {
      if (query_.Kind != skInsert) query_.Statement.Verifier().ErrorExpectedKind(token, KIND_MASK_COLUMN);
      if (!written->TableName.empty() && !SameTextIgnoringCase(written->TableName, table.CorrelationName))
        ErrorAt(query_, "Only columns from the table being updated can be assigned a value", line, column);
      // The star stands for the visible fields in definition order, which is the order the values
      // must follow.
      for (const TFieldDefinition& field : target_->FieldDefinitions())
        if (!field.HiddenMark() && field.Number() > 0) AddTarget(field, line, column);
      continue;
    }
    const TFieldDefinition* field = nullptr;
    if (execution != nullptr) {
      // Columns of every source table: the first table that has the name gives it.
      TExpToken probe;
      probe.Kind = EXP_COLUMN;
      probe.ColumnName = written->ColumnName;
      probe.TableName = written->TableName;
      if (!execution->ResolveColumn(probe)) query_.Statement.Verifier().ErrorExpectedKind(token, KIND_MASK_COLUMN);
      // The name may exist in a joined table as well. If that table is the one that resolves it,
      // the assignment is refused, even though the target has a field of the same name.
      if (probe.SourceTable != &table)
        ErrorAt(query_, "Only columns from the table being updated can be assigned a value", line, column);
      field = target_->FindFieldDef(written->ColumnName);
    } else {
      if (!written->TableName.empty() && !SameTextIgnoringCase(written->TableName, table.CorrelationName))
        ErrorAt(query_, "Only columns from the table being updated can be assigned a value", line, column);
      field = target_->FindFieldDef(written->ColumnName);
    }
    // The field is dereferenced just below, so this relies on ErrorExpectedKind raising.
    if (field == nullptr || field->Number() <= 0) query_.Statement.Verifier().ErrorExpectedKind(token, KIND_MASK_COLUMN);
    AddTarget(*field, line, column);
  }
}

void TChangeRun::CheckCounts() {
  // For INSERT ... SELECT the number comes from the select's visible columns, so its execution
  // must be prepared before this call.
  const size_t values = query_.Kind == skInsert && !query_.SubQueries.empty() &&
                                query_.SubQueries.front()->Nesting == kInsertSelectQuery
                            ? query_.SubQueries.front()->Execution->VisibleColumns()
                            : query_.Values.size();
  if (values == targets_.size()) return;
  // INSERT ... SELECT without a column list: fewer selected columns fill the first ones.
  const bool implicit_list = query_.TargetColumns.size() == 1 && query_.TargetColumns[0]->Column == nullptr;
  if (implicit_list && query_.Values.empty() && values > 0 && values < targets_.size()) {
    // A select of 3 columns into a table of 5 visible fields keeps the first 3 targets; the other
    // 2 fields keep what InitNewRecord gave them.
    targets_.resize(values);
    return;
  }
  const TTarget& at = values > targets_.size() ? targets_.back() : targets_[values];
  if (targets_.empty())
    ErrorAt(query_, "The number of columns must match match the number of values",
            query_.FirstSourceTable()->Position.Line, query_.FirstSourceTable()->Position.Column);
  ErrorAt(query_, "The number of columns must match match the number of values", at.Token->Line, at.Token->Column);
}

// Runs after CheckCounts, which guarantees a target for every value index used here.
void TChangeRun::CheckValueTypes() {
  TExpressionVerifier& verifier = query_.Statement.Verifier();
  // Lets the verifier resolve column names and autoinc tables through values_ while the values are
  // verified; taken off again at the end.
  verifier.SetColumnCallback(&values_);
  for (size_t i = 0; i < query_.Values.size(); ++i) {
    TExpToken* value = query_.Values[i]->Expression.get();
    verifier.Verify(value, false, true);
    // Comes before the comparison, so that a string constant is judged in the form it takes for
    // the target's type.
    verifier.CoerceStringConstant(targets_[i].Token.get(), value);
    // A null constant suits a column of any type, so there is nothing to compare.
    if (value->Kind == EXP_CONSTANT && value->NullFlag != 0) continue;
    verifier.CheckComparable(targets_[i].Token.get(), value, true);
  }
  verifier.SetColumnCallback(nullptr);
}

// Stores one value in the record buffer, converting it to the field's type where they differ. BLOB
// fields take a path of their own, as their content goes through WriteBlobContent instead of into
// the record's bytes.
void TChangeRun::WriteValue(const TTarget& target, std::vector<uint8_t>& record, const TSelectValue& value,
                            uint8_t type, int32_t scale, const std::string& value_text, bool updating) {
  const TFieldDefinition& field = target_->GetFieldDef(target.Field);
  if (field.Type() == FLD_BLOB) {
    std::vector<uint8_t> bytes;
    if (!value.Null) bytes.assign(value.Bytes.begin(), value.Bytes.end());
    // Text carries a closing zero byte that is not part of the content: the 4 bytes of "abc" with
    // its zero are stored as 3. At most one zero is removed, and other binary data is left whole.
    if ((type == FLD_STRING || (type == FLD_BLOB && field.Subtype() == SUB_MEMO)) && !bytes.empty() &&
        bytes.back() == 0)
      bytes.pop_back();
    if (value.Null && !updating) {
      target_->SetFieldData(target.Field, record, true, false, nullptr);
      return;
    }
    // An update to null arrives here too, with no bytes, so the old content is replaced by an
    // empty one; only an insert sets the null mark.
    target_->WriteBlobContent(target.Field, record, false, bytes);
    return;
  }
  if (value.Null) {
    target_->SetFieldData(target.Field, record, true, false, nullptr);
    return;
  }
  std::vector<uint8_t>& buffer = value_buffer_;  // kept from row to row
  // The conversion works in place, so the buffer must hold both the value and the converted field.
  // A 4 byte value for an 8 byte field gets 8 + 520 bytes. Filling with zeros clears what a longer
  // value of an earlier row left behind.
  buffer.assign(std::max<size_t>({value.Bytes.size(), size_t(field.StorageSize()), 8}) + 520, 0);
  std::memcpy(buffer.data(), value.Bytes.data(), value.Bytes.size());
  if (type != field.Type()) {
    const TConversionOutcome outcome =
        ConvertFieldValueOutcome(type, int32_t(value.Bytes.size()), buffer, field.StorageScale(),
                                 field.StorageSize(), field.Type());
    (void)scale;
    // A value kept only in part (a number's low bits, a text cut) would be a different value.
    if (outcome != TConversionOutcome::kWhole)
      query_.RaiseError("Internal error: type mismatch between column " + target.Name + " and constant value " +
                        value_text + (updating ? " in UPDATE statement" : " in INSERT statement"));
  }
  target_->SetFieldData(target.Field, record, false, false, buffer.data());
}

void TChangeRun::WriteToken(const TTarget& target, std::vector<uint8_t>& record, TExpToken& value,
                            const std::string& text, bool updating) {
  WriteValue(target, record, ValueOf(value), value.Type, value.Scale, text, updating);
}

// Must be called once for each row after its change has succeeded, since both the count and the
// commit points follow from it.
void TChangeRun::RowChanged() {
  ++changed_;
  if (own_transaction_) {
    // With an interval of 100 and 250 rows, commits fall at 100 and 200, and Run commits the last
    // 50. If the walk is aborted at row 250, those 50 are rolled back and the count stays 200.
    if (changed_ % interval_ == 0) {
      directory_->Commit(query_.Flush, false);
      target_->SaveChangeCounters();
      rows_affected_ = changed_;
    }
    return;
  }
  rows_affected_ = changed_;
  // Inside a transaction started elsewhere, intermediate commits happen only when the statement
  // itself gave an interval; the default one is not applied.
  if (query_.CommitIntervalGiven && interval_ > 0 && changed_ % interval_ == 0) directory_->Commit(query_.Flush, false);
}

// Appends the single row of a value list. Run starts no transaction for it, and RowChanged is not
// involved, so the count is set directly.
void TChangeRun::InsertValues() {
  std::vector<uint8_t> record(target_->GetRecordSize());
  // Fields without a target keep the values set here.
  target_->InitNewRecord(record);
  TExpEvaluation with;
  with.LocaleId = target_->GetLocaleID();
  with.Fetcher = &values_;
  try {
    for (size_t i = 0; i < targets_.size(); ++i) {
      TExpToken* value = query_.Values[i]->Expression.get();
      EvaluateExpression(value, with);
      WriteToken(targets_[i], record, *value, query_.Values[i]->Text, false);
    }
    target_->AppendRecord(record);
  } catch (...) {
    // The record's blobs are released on failure as well as after a successful append, so neither
    // path leaves them held.
    target_->FreeRecordBlobs(record);
    throw;
  }
  target_->FreeRecordBlobs(record);
  rows_affected_ = 1;
}

// Appends each row of the select and returns true when the progress callback asked to stop.
bool TChangeRun::InsertSelect() {
  TDataQuery& select = *query_.SubQueries.front();
  TSelectResult rows;
  // The result is complete before the first append, so a select that reads the target table does
  // not meet the rows inserted here.
  RunSelect(select, rows);
  std::vector<uint8_t> record(target_->GetRecordSize());
  const int32_t step = std::max<int32_t>(1, target_->GetProgressStep());
  int32_t reported = 0;
  bool aborted = false;
  for (size_t r = 0; r < rows.Rows.size() && !aborted; ++r) {
    // The one buffer serves all rows, so it is reset each time; otherwise a field without a target
    // would carry over from the row before.
    target_->InitNewRecord(record);
    try {
      for (size_t i = 0; i < targets_.size(); ++i) {
        const TSelectColumn& column = rows.Columns[i];
        WriteValue(targets_[i], record, rows.Rows[r][i], column.Type, column.Scale, column.DisplayName, false);
      }
      target_->AppendRecord(record);
    } catch (...) {
      target_->FreeRecordBlobs(record);
      throw;
    }
    target_->FreeRecordBlobs(record);
    RowChanged();
    // Of 200 rows, row 10 gives 5 percent. With a step of 5 that is the first report, and the next
    // one comes at row 20.
    const int32_t percent = int32_t((r + 1) * 100 / rows.Rows.size());
    if (percent >= reported + step) {
      reported = percent;
      query_.DoQueryProgress(percent, aborted);
    }
  }
  // Steps may not land on 100: a step of 30 reports 30, 60 and 90, and this adds the last. An
  // empty result is reported here as well, and a stop requested in this call still counts as an
  // abort.
  if (!aborted && reported != 100) query_.DoQueryProgress(100, aborted);
  return aborted;
}

// Changes the target row behind each row of the walk and returns whether the walk was aborted.
// `read` is the walk's copy of the row, which values are read from; `record` is the copy being
// edited and stored.
bool TChangeRun::Update() {
  TSelectExecution& execution = *query_.Execution;
  TExpEvaluation with;
  with.LocaleId = execution.Locale();
  with.Fetcher = &values_;
  std::vector<uint8_t> record(target_->GetRecordSize());
  // Only a joined row can meet its target row again.
  const bool joined = query_.SourceTables.size() > 1;
  // A lone table's value of one of its number fields and a constant is worked out on the
  // record's bytes, as the evaluator would.
  std::vector<std::optional<TQuickArithmetic>> quick(targets_.size());
  const auto own_column = [&](const TExpToken* side) {
    return side != nullptr && side->Kind == EXP_COLUMN && side->SourceTable == query_.FirstSourceTable();
  };
  for (size_t i = 0; i < targets_.size() && !joined; ++i) {
    const TExpToken* value = query_.Values[i]->Expression.get();
    // Only a candidate is picked here. TQuickArithmetic::Of may still give nothing, and the value
    // then goes through the evaluator.
    if (value != nullptr && (own_column(value->Left) || own_column(value->Right)))
      quick[i] = TQuickArithmetic::Of(*target_, value, target_->GetFieldDef(targets_[i].Field));
  }
  return execution.WalkChangedRows([&](std::vector<uint8_t>& read) {
    // The edit reads the row again under its lock and refuses it if it changed since the walk.
    const uint32_t slot = TDataCursor::GetRecordHeaderNumber(read);
    // Puts the target cursor on the walked row without an index search; GetCurRecord then works on
    // that position.
    target_->PlaceAtSlot(slot, read);
    std::copy_n(read.begin(), std::min(read.size(), record.size()), record.begin());
    target_->GetCurRecord(record, true);
    try {
      // Assignments run in written order: with A at 5, SET A = A + 1, B = A stores 6 in both
      // columns.
      for (size_t i = 0; i < targets_.size(); ++i) {
        TExpToken* value = query_.Values[i]->Expression.get();
        // The quick path works on the raw bytes of both buffers, so it is used only when the
        // walked row covers a whole record.
        if (quick[i] && read.size() >= record.size()) {
          quick[i]->Store(read, record);
        } else {
          EvaluateExpression(value, with);
          WriteToken(targets_[i], record, *value, query_.Values[i]->Text, true);
        }
        // The values after this one see the column's new value.
        std::copy_n(record.begin(), std::min(read.size(), record.size()), read.begin());
      }
      // The target cursor is not positioned again: the next row places it.
      target_->ModifyRecord(record, true, false, false);
    } catch (...) {
      // Ends the edit begun by GetCurRecord before the error goes on, then the blobs of the
      // abandoned record are released.
      target_->CancelRecord();
      target_->FreeRecordBlobs(record);
      throw;
    }
    target_->FreeRecordBlobs(record);
    if (joined) {
      // The row as stored, for the next joined row that changes it again.
      target_->ReadRecordBySlot(slot);
      const std::span<const uint8_t> stored = std::as_const(*target_).GetRecordBuffer();
      std::copy_n(stored.begin(), std::min(read.size(), stored.size()), read.begin());
    }
    RowChanged();
  });
}

// Deletes the target row behind each row of the walk and returns whether the walk was aborted.
bool TChangeRun::Delete() {
  uint32_t deleted = 0;
  return query_.Execution->WalkChangedRows([&](std::vector<uint8_t>& read) {
    const uint32_t slot = TDataCursor::GetRecordHeaderNumber(read);
    // A row deleted for an earlier joined row is gone for the rows after it: the joined rows
    // of one target row come one after the other.
    if (slot == deleted) return;
    deleted = slot;
    target_->ReadRecordBySlot(slot);
    target_->DeleteRecord(read);
    RowChanged();
  });
}

// The steps build on each other: the target must be open to find its fields, the selects prepared
// to resolve and count columns, and the counts checked before types are compared pair by pair.
// Errors in these checks are raised before any row changes.
int32_t TChangeRun::Run(int64_t* target_rows) {
  const bool insert_select = query_.Kind == skInsert && !query_.SubQueries.empty() &&
                             query_.SubQueries.front()->Nesting == kInsertSelectQuery;
  OpenTarget();
  // Read before the change, so the caller gets the number of rows the table had at the start.
  if (target_rows != nullptr) *target_rows = int64_t(target_->GetTableRecordCount());
  if (query_.Execution != nullptr) query_.Execution->Prepare();
  if (insert_select) {
    TDataQuery& select = *query_.SubQueries.front();
    if (select.Execution == nullptr) select.Execution = std::make_unique<TSelectExecution>(select, nullptr);
    select.Execution->Prepare();
  }
  ResolveTargets();
  if (query_.Kind != skDelete) CheckCounts();
  // Selected columns have no expressions in Values to verify; WriteValue catches a value that does
  // not convert whole.
  if (query_.Kind != skDelete && !insert_select) CheckValueTypes();
  if (query_.Kind == skInsert && !insert_select) {
    InsertValues();
    return rows_affected_;
  }
  // A given interval below 1 is treated as 1, which keeps the remainder in RowChanged defined.
  interval_ = query_.CommitIntervalGiven ? std::max(query_.CommitInterval, 1) : DefaultCommitInterval(*target_);
  own_transaction_ = !directory_->TransactionActive();
  if (own_transaction_) directory_->StartTransaction(false, {target_->GetTableName()});
  bool aborted = false;
  try {
    aborted = insert_select ? InsertSelect() : (query_.Kind == skUpdate ? Update() : Delete());
  } catch (...) {
    // Undoes the rows since the last intermediate commit; batches committed before the error stay.
    // The check avoids rolling back when no transaction is left open.
    if (own_transaction_ && directory_->TransactionActive()) directory_->Rollback();
    throw;
  }
  if (own_transaction_) {
    // An abort is not an error: the uncommitted rows are undone and the committed ones are
    // reported. In a transaction started elsewhere nothing is undone here, and the count covers
    // the rows changed.
    if (aborted) {
      directory_->Rollback();
    } else {
      directory_->Commit(query_.Flush, true);
      rows_affected_ = changed_;
    }
  }
  return rows_affected_;
}

}  // namespace

// Entry point for the three statement kinds. Returns the affected rows and, when `target_rows` is
// not null, also gives the target's record count from before the change.
int32_t ExecuteChange(TDataQuery& query, int64_t* target_rows) {
  // UPDATE and DELETE walk their joined rows as a SELECT does.
  if (query.Kind != skInsert && query.Execution == nullptr)
    query.Execution = std::make_unique<TSelectExecution>(query, nullptr);
  // The constructor takes the query's execution pointer for its value source, so the execution for
  // UPDATE and DELETE has to exist by now.
  TChangeRun run(query);
  return run.Run(target_rows);
}

}  // namespace tavrix
