/*
 * Builds temporary table databases for cursor tests and runs repeated work on one table from a
 * racing caller. The fixture owns one engine, session and directory, and keeps its cursors in a
 * list until teardown. Creating a table and opening it go through separate cursors, both made by
 * the same factory.
 */
#include "engine/cursor/tests/cursor_database_helpers.h"

#include <cstdio>
#include <exception>

#include "engine/core/table_journal.h"
#include "engine/cursor/tests/cursor_records_helpers.h"

namespace tavrix {

// Returns 0 when all runs succeed and 1 at the first false result or standard exception, so later
// runs are skipped. One cursor serves all runs and is handed over unopened; racer 2 works on table
// "racer2", apart from the other racers.
int RunAsRacer(const std::string& folder, int racer, int runs, const std::string& work,
               const std::function<bool(TDataCursor&, int)>& run) {
  TDataEngine own;
  own.Activate(TEngineActivation{});
  own.LoadLocales();
  TDataSession& session = *own.CreateSession();
  if (!work.empty()) session.SetPrivateDir(work);
  TDataCursor cursor(*session.OpenDirectory("", folder + "/", false));
  cursor.SetTableName("racer" + std::to_string(racer));
  cursor.Exclusive = true;
  for (int n = 0; n < runs; ++n) {
    try {
      if (!run(cursor, n)) {
        std::fprintf(stderr, "racer %d, run %d: a wrong result\n", racer, n);
        return 1;
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "racer %d, run %d: %s\n", racer, n, error.what());
      return 1;
    }
  }
  return 0;
}

CursorDatabaseFixture::CursorDatabaseFixture() {
  engine.Activate(TEngineActivation{});
  engine.LoadLocales();
  session = engine.CreateSession();
  // Without retries, a test that expects a refused lock need not wait through them.
  session->SetLockRetryCount(0);
  directory = session->OpenDirectory("", folder.Path() + "/", false);
}

CursorDatabaseFixture::~CursorDatabaseFixture() {
  // Cursors go first, because they were built on directories of the sessions freed next.
  cursors.clear();
  engine.FreeSessions();
}

TDataCursor& CursorDatabaseFixture::NewCursor(const std::string& table, TDataDirectory* in) {
  // Held by pointer, so references returned earlier stay valid when the list grows.
  cursors.push_back(std::make_unique<TDataCursor>(in ? *in : *directory));
  cursors.back()->SetTableName(table);
  return *cursors.back();
}

// Calls the row function with 1 up to the row count; a count of 0 leaves the table empty.
FilledItemsFixture::FilledItemsFixture(int32_t rows, const TRowValues& row) {
  Create("Items", ItemsWithThreeIndexes());
  TDataCursor& cursor = Open("Items");
  for (int32_t i = 1; i <= rows; ++i) AppendItem(cursor, row(i));
  cursor.Close();
}

// The hook lives outside the fixture, so one set by a test would otherwise carry over into the
// next.
FilledItemsFixture::~FilledItemsFixture() { SetJournalStepHook({}); }

void FilledItemsFixture::AppendItem(TDataCursor& cursor, const std::pair<int32_t, std::string>& values) {
  TRecordBytes record = NewRecord(cursor);
  SetInt(cursor, record, "CODE", values.first);
  SetText(cursor, record, "NAME", values.second);
  cursor.AppendRecord(record);
}

TTableStructure CursorDatabaseFixture::Create(const std::string& table, TTableStructure s) {
  TDataCursor& cursor = NewCursor(table);
  cursor.Exclusive = true;
  cursor.CreateTable(s);
  return s;
}

TDataCursor& CursorDatabaseFixture::Open(const std::string& table) {
  TDataCursor& cursor = NewCursor(table);
  cursor.Open();
  return cursor;
}

std::string CursorDatabaseFixture::Bytes(const std::string& name) const {
  return testing::ReadWholeFile(folder.File(name));
}

TIndexDescriptor SecondaryIndex(const std::string& name, std::vector<int16_t> fields, bool unique) {
  TIndexDescriptor d{};
  d.SetName(name);
  // List order sets key position: {3, 1} puts field 3 at position 0 and field 1 at position 1.
  for (size_t i = 0; i < fields.size(); ++i) d.SetFieldNumber(int32_t(i), fields[i]);
  d.SetUnique(unique);
  return d;
}

}  // namespace tavrix
