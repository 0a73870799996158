/*
 * Supplies the datasets, tables and second engine that the cursor dataset tests run on. When a
 * TestCursorDataSet opens, its cursor is opened first, then given the hidden and computed columns,
 * then the filter, and is finally handed over wrapped in a TLocalDatasetCursor. CreateNotesTable
 * fills its table through a cursor of its own, while OtherProcess keeps a separate engine, session
 * and cursor. EngineErrorOf turns an exception into a number that a test can compare.
 */
#include "engine/dataset/tests/cursor_dataset_helpers.h"

#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/field_types.h"

namespace tavrix {

std::unique_ptr<TDatasetCursor> TestCursorDataSet::CreateEngineCursor() {
  if (FailCursor) return nullptr;
  auto cursor = std::make_unique<TDataCursor>(*database_.EngineDirectory());
  cursor->SetTableName(table_);
  cursor->ReadOnly = ReadOnlyCursor;
  cursor->Open();
  if (!HiddenFields.empty() || !ComputedFields.empty()) {
    // As the SQL engine installs a result's columns with its auxiliary ones marked.
    std::vector<TFieldDefinition> fields(cursor->FieldDefinitions().begin(), cursor->FieldDefinitions().end());
    // Positions count from 1, so a 2 marks fields[1]. Nothing checks them: each must lie between 1
    // and the table's field count.
    for (int position : HiddenFields) fields[size_t(position - 1)].SetHiddenMark(true);
    for (const auto& [name, type] : ComputedFields) {
      // Numbers continue after the table's own: with three table fields the first computed column
      // becomes field 4.
      fields.push_back(TFieldDefinition::Make(int16_t(fields.size() + 1), name, type));
      fields.back().SetComputed(true);
    }
    cursor->InstallFieldDefinitions(fields);
  }
  if (!FilterExpression.empty()) {
    TFilter* filter =
        cursor->AddFilter(this, &FilterExpression, nullptr, false, nullptr, false, false, false, false);
    cursor->ActivateFilter(filter);
  }
  return std::make_unique<TLocalDatasetCursor>(std::move(cursor));
}

void TestCursorDataSet::ReapplyIndex() {
  if (!IndexName.empty()) Cursor()->SetIndexName(IndexName);
}

void CreateNotesTable(TDataDirectory& directory, int count) {
  TDataCursor cursor(directory);
  cursor.SetTableName("Notes");
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(3, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Fields.push_back(TFieldDefinition::Make(4, "PIC", FLD_BLOB, SUB_GRAPHIC));
  s.Indexes[0].SetFieldNumber(0, 1);
  cursor.Exclusive = true;
  cursor.CreateTable(s);
  // Only the creation is exclusive. The flag must be cleared before Open, which would otherwise
  // take the table exclusively.
  cursor.Exclusive = false;
  cursor.Open();
  for (int i = 1; i <= count; ++i) {
    TRecordBytes record = NewRecord(cursor);
    SetText(cursor, record, "NAME", "note " + std::to_string(i));
    const std::string memo = "memo " + std::to_string(i);
    cursor.WriteBlobContent(3, record, false, {reinterpret_cast<const uint8_t*>(memo.data()), memo.size()});
    cursor.AppendRecord(record);
  }
}

CursorDataSetFixture::CursorDataSetFixture() {
  database.SetDatabaseName("Work");
  database.SetDirectory(folder.Path());
  database.Open();
}

OtherProcess::OtherProcess(const std::string& folder, const std::string& table) {
  engine.Activate(TEngineActivation{});
  TDataSession* session = engine.CreateSession();
  session->SetLockRetryCount(0);
  cursor = std::make_unique<TDataCursor>(*session->OpenDirectory("", folder + "/", false));
  cursor->SetTableName(table);
  cursor->Open();
}

OtherProcess::~OtherProcess() {
  // The cursor works on a directory of this engine's session, so it must go before the sessions
  // are freed. Left to member destruction, it would go after them.
  cursor.reset();
  engine.FreeSessions();
}

bool OtherProcess::OnCode(int code, TRecordBytes& record) {
  // Sizes the caller's buffer to this table's records, so an empty one may be passed in. The
  // search is a scan from the first record.
  record.assign(cursor->GetRecordSize(), 0);
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0)
    if (GetInt(*cursor, record, "CODE") == code) return true;
  return false;
}

int EngineErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETavrixEngineError& error) {
    return error.ErrorCode();
  } catch (...) {
    return -1;
  }
  return 0;
}

}  // namespace tavrix
