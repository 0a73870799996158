// What a cursor sees after a rollback of records it added itself: the table as it was, also
// when the cursor holds the table alone (exclusively, or a temporary table of the private
// folder), whether or not the session checks for changes under the read lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/path_utils.h"

namespace tavrix {
namespace {

struct CursorRollbackTest : CursorDatabaseFixture {
  static void Append(TDataCursor& cursor, int32_t code) {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "CODE", code);
    SetText(cursor, record, "NAME", "N" + std::to_string(code));
    cursor.AppendRecord(record);
  }
  // The codes the cursor walks from its start.
  static std::vector<int32_t> Codes(TDataCursor& cursor) {
    std::vector<int32_t> codes;
    TRecordBytes record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) codes.push_back(GetInt(cursor, record, "CODE"));
    return codes;
  }
};

TEST_F(CursorRollbackTest, ARollbackOfTheCursorsOwnRecordsShowsTheTableAsItWas) {
  enum TKind { kShared, kExclusive, kTemporary };
  for (const bool strict : {false, true}) {
    for (const TKind kind : {kShared, kExclusive, kTemporary}) {
      SCOPED_TRACE(std::to_string(kind) + (strict ? " strict" : ""));
      session->SetStrictChangeDetection(strict);
      std::string name = "Items" + std::to_string(kind) + (strict ? "s" : "");
      if (kind == kTemporary) {
        directory->GetTempTableName(name);
        name = RemoveFileExtension(name, engine.TableDataExtension);
      }
      cursors.push_back(std::make_unique<TDataCursor>(*directory, kind == kTemporary));
      TDataCursor& cursor = *cursors.back();
      cursor.SetTableName(name);
      cursor.ResultTable = kind == kTemporary;
      cursor.Exclusive = true;
      TTableStructure structure = ItemsWithThreeIndexes();
      cursor.CreateTable(structure);
      cursor.Exclusive = kind != kShared;
      cursor.Open();
      for (int32_t code = 1; code <= 3; ++code) Append(cursor, code);
      directory->StartTransaction(false, {name});
      Append(cursor, 4);
      Append(cursor, 5);
      EXPECT_EQ(cursor.GetRecordCount(), 5u);
      directory->Rollback();
      EXPECT_EQ(Codes(cursor), (std::vector<int32_t>{1, 2, 3}));
      EXPECT_EQ(cursor.GetRecordCount(), 3u);
      EXPECT_EQ(cursor.GetTableRecordCount(), 3u);
      // The table goes on from there.
      Append(cursor, 6);
      EXPECT_EQ(Codes(cursor), (std::vector<int32_t>{1, 2, 3, 6}));
      EXPECT_EQ(cursor.GetRecordCount(), 4u);
      cursor.Close();
    }
  }
}

}  // namespace
}  // namespace tavrix
