// tvx index-add and index-drop as real processes over a table filled here: a unique index
// over a duplicate column is refused with the engine's error and the table files unchanged,
// or built with the later duplicates removed; the primary index comes and goes; `tvx info`
// (another process) and a cursor here see the result.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/little_endian.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

// Checks index-add and index-drop by running them as processes between two views of the same
// table: tvx info, read by IndexLines, and a cursor opened here. The single test is one sequence
// in which each step needs the state left by the one before: create, append, a refused index, a
// built one, a primary index, then the drops. The directory is opened on first use and shared by
// the cursors from then on.
struct TvxIndexTest : ::testing::Test {
  TvxIndexTest() {
    engine.Activate(TEngineActivation{});
    engine.LoadLocales();
  }
  // The body runs before the members are destroyed, so the sessions are freed while the engine and
  // the folder still exist.
  ~TvxIndexTest() override { engine.FreeSessions(); }

  TDataDirectory& Directory() {
    if (!directory) directory = engine.CreateSession()->OpenDirectory("", folder.Path() + "/", false);
    return *directory;
  }

  // Appends (ID, CODE) rows through a cursor of this process.
  void Append(const std::vector<std::pair<int32_t, int32_t>>& rows) {
    TDataCursor cursor(Directory());
    cursor.SetTableName("Cari");
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    for (const auto& [id, code] : rows) {
      cursor.InitNewRecord(record);
      uint8_t value[4];
      StoreLE32(value, uint32_t(id));
      cursor.SetFieldData(1, record, false, false, value);
      StoreLE32(value, uint32_t(code));
      cursor.SetFieldData(2, record, false, false, value);
      cursor.AppendRecord(record, false);
    }
    // Closed here so that this cursor does not hold the table open when the next tvx process works
    // on its files.
    cursor.Close();
  }

  std::vector<std::string> IndexLines() {
    std::vector<std::string> lines;
    const auto info = Tvx({"info", folder.Path(), "Cari"});
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one.
    EXPECT_EQ(info.exitCode, 0) << info.errors;
    // The pattern is 8 characters long and its newline ties it to a line start. For "\nindex:
    // PRIMARY(ID)\n" with at = 0 the next newline is at 19, so 19 - 0 - 8 = 11 characters are
    // taken. The search resumes at at + 1 because that closing newline may begin the next match.
    for (size_t at = info.output.find("\nindex: "); at != std::string::npos;
         at = info.output.find("\nindex: ", at + 1))
      lines.push_back(info.output.substr(at + 8, info.output.find('\n', at + 1) - at - 8));
    return lines;
  }

  std::vector<uint8_t> Bytes(const char* name) { return testing::ReadFileBytes(folder.File(name)); }

  // Declared first and so destroyed last, after the engine that works on its files.
  testing::TempFolder folder;
  TDataEngine engine;
  TDataDirectory* directory = nullptr;
};

TEST_F(TvxIndexTest, AddAndDropIndexes) {
  ASSERT_EQ(Tvx({"create", folder.Path(), "Cari", "ID INTEGER, CODE INTEGER, NOTE MEMO"}).exitCode, 0);
  // Codes 30 and 10 occur twice. In append order the later ones are IDs 2 and 4, which
  // --drop-duplicates removes below, leaving 3, 1 and 5.
  Append({{3, 30}, {1, 10}, {2, 30}, {4, 10}, {5, 50}});
  const auto data = Bytes("cari.dat");
  const auto index = Bytes("cari.idx");
  const auto blob = Bytes("cari.blb");

  const auto refused = Tvx({"index-add", folder.Path(), "Cari", "ByCode(CODE) UNIQUE"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errors.rfind("error 9729: ", 0), 0u) << refused.errors;
  EXPECT_EQ(Bytes("cari.dat"), data);
  EXPECT_EQ(Bytes("cari.idx"), index);
  EXPECT_EQ(Bytes("cari.blb"), blob);
  EXPECT_FALSE(std::filesystem::exists(folder.File("cari.ibk")));

  const auto built = Tvx({"index-add", folder.Path(), "Cari", "ByCode(CODE DESC) UNIQUE", "--drop-duplicates"});
  ASSERT_EQ(built.exitCode, 0) << built.errors;
  EXPECT_EQ(built.output, "removed 2\n");
  const auto primary = Tvx({"index-add", folder.Path(), "Cari", "PRIMARY(ID)"});
  ASSERT_EQ(primary.exitCode, 0) << primary.errors;
  EXPECT_EQ(IndexLines(), (std::vector<std::string>{"PRIMARY(ID)", "ByCode(CODE DESC) UNIQUE"}));

  {
    // The block ends this cursor's life before index-drop runs on the table.
    TDataCursor cursor(Directory());
    cursor.SetTableName("Cari");
    cursor.Open();
    EXPECT_EQ(cursor.GetTableRecordCount(), 3u);
    cursor.SetIndexName("ByCode");
    std::vector<int32_t> ids;
    cursor.SetToBegin();
    for (;;) {
      // SetToBegin leaves the cursor before the first row, so the first pass positions and later
      // ones step. AtEnd is tested after the move and before the read, so no row is read past the
      // end.
      if (cursor.AtBeginning())
        cursor.PositionFirst();
      else
        cursor.MoveBy(1);
      if (cursor.AtEnd()) break;
      cursor.ReadCurrentRecord(1);
      bool is_null = false;
      uint8_t value[4];
      cursor.GetFieldData(1, cursor.GetRecordBuffer(), is_null, value);
      ids.push_back(int32_t(LoadLE32(value)));
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 3, 1}));  // the first of each code, codes descending
  }

  EXPECT_EQ(Tvx({"index-drop", folder.Path(), "Cari", "bycode"}).exitCode, 0);
  EXPECT_EQ(Tvx({"index-drop", folder.Path(), "Cari", "PRIMARY"}).exitCode, 0);
  // With the primary index dropped, the table falls back to one on RecordID instead of having
  // none.
  EXPECT_EQ(IndexLines(), (std::vector<std::string>{"PRIMARY(RecordID)"}));

  const auto missing = Tvx({"index-drop", folder.Path(), "Cari", "ByCode"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.errors.rfind("error 10022: ", 0), 0u) << missing.errors;
  EXPECT_EQ(Tvx({"index-add", folder.Path(), "Cari"}).exitCode, 2);
  // An unknown field counts as a usage error (2), while dropping an index that is already gone is
  // an engine error (1).
  EXPECT_EQ(Tvx({"index-add", folder.Path(), "Cari", "ByX(NOSUCH)"}).exitCode, 2);
  EXPECT_EQ(Tvx({"index-drop", folder.Path(), "Cari"}).exitCode, 2);
}

}  // namespace
}  // namespace tavrix
