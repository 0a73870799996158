/*
 * Fills engine tables for the tests and runs code in forked processes that open the same tables.
 * FillItems writes through an exclusive cursor that is gone when it returns, so OpenTable can open
 * the table afterwards. The child helpers place a cursor on a record by its code and report back
 * through an exit value.
 */
#include "app/data/tests/data_tables_helpers.h"

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "test_support/child_process.h"

namespace tavrix {

void FillItems(TDataDirectory& directory, const std::string& table, int count,
               const std::function<std::string(int)>& name_of, uint32_t locale) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.Exclusive = true;
  TTableStructure structure = ItemsWithThreeIndexes();
  structure.LocaleID = locale;
  cursor.CreateTable(structure);
  cursor.Open();
  TRecordBytes record = NewRecord(cursor);
  const TRecordBytes blank = record;
  for (int i = 1; i <= count; ++i) {
    // Starting from the blank copy keeps values of the previous record out of this one.
    record = blank;
    SetInt(cursor, record, "CODE", i);
    SetText(cursor, record, "NAME", name_of ? name_of(i) : "item " + std::to_string(i));
    cursor.AppendRecord(record, false);
  }
}

void DataTableFixture::OpenTable(const std::string& name) {
  table.SetDatabaseName("Work");
  table.SetTableName(name);
  table.Open();
  source.SetDataSet(&table);
}

int RunInOtherProcess(const std::string& folder, const std::string& table, int32_t code, const TOtherProcessBody& body) {
  return testing::RunInChild([&] {
    OtherProcess other(folder, table);
    TRecordBytes record;
    // A body that returns 1 itself cannot be told from a missing record, so bodies should use
    // other values.
    if (!other.OnCode(code, record)) return 1;
    return body(*other.cursor, record);
  });
}

struct TOtherProcessLock::Holder {
  explicit Holder(const std::function<int()>& setup) : child(setup) {}
  testing::TChildHolder child;
};

TOtherProcessLock::TOtherProcessLock(const std::string& folder, const std::string& table, int32_t code)
    : holder_(std::make_unique<Holder>([folder, table, code] {
        // Kept until the process ends, with its lock.
        auto* other = new OtherProcess(folder, table);
        TRecordBytes record;
        if (!other->OnCode(code, record)) return 1;
        // Held() accepts 0 alone: 1 means no such record, 2 that the locked read was refused.
        return other->cursor->GetCurRecord(record, true) == 0 ? 0 : 2;
      })) {}

TOtherProcessLock::~TOtherProcessLock() = default;

bool TOtherProcessLock::Held() const { return holder_->child.SetupResult() == 0; }

}  // namespace tavrix
