// Work tables made from a source's structure, their names among processes sharing a folder,
// and a table's files renamed to backups or moved into another database (also on another file
// system, where the move copies and deletes).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/maintenance/cursor_work_table.h"
#include "engine/cursor/maintenance/tests/table_maintenance_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/error_codes.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// Runs the maintenance helpers against real table files in a temporary folder and judges them by
// the file names left there, the rows read back and the error codes raised. The constructor makes
// a closed two-row table named people, so each test starts from the same files. Files() gives the
// sorted folder listing that the tests compare with exact lists, which makes a leftover or missing
// file fail the test. The lock file tavrix.lck is part of those lists.
struct WorkTableFixture : CursorDatabaseFixture {
  WorkTableFixture() {
    TTableStructure s = PeopleTable();
    s.LocaleID = 1055;
    s.Description = "kişiler";
    s.UserMajorVersion = 7;
    s.UserMinorVersion = 3;
    s.IndexPageSize = 8192;
    s.StopWords = std::vector<std::string>{"ve", "ile"};
    Create("people", s);
    TDataCursor& cursor = Open("people");
    AppendPerson(cursor, "Ayşe", "İzmir", "bir not");
    AppendPerson(cursor, "Cem", "Ankara", "");
    cursor.Close();
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // literal lists.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WorkTableFixture, WorkTableCarriesTheSourcesStructureAndOptions) {
  TDataCursor& source = Open("people");
  TTableStructure s = WorkTableStructure(source);
  EXPECT_TRUE(s.Overwrite);
  std::unique_ptr<TDataCursor> work = CreateWorkTable(source, *directory, s);
  // The work table has a file name of its own but still displays the source's name.
  EXPECT_NE(work->GetTableName(), "people");
  EXPECT_EQ(work->GetDisplayName(), "people");
  EXPECT_TRUE(work->Exclusive && work->KeepRecordIDs && work->NoTriggers);
  EXPECT_TRUE(work->IsNaturalOrder());
  EXPECT_EQ(work->GetRecordCount(), 0u);

  TDataTable& a = *source.Table();
  TDataTable& b = *work->Table();
  EXPECT_EQ(b.GetLocaleID(), 1055u);
  EXPECT_EQ(b.GetDescription(), "kişiler");
  EXPECT_EQ(b.GetUserMajorVersion(), 7);
  EXPECT_EQ(b.GetUserMinorVersion(), 3);
  EXPECT_EQ(b.GetIndexPageSize(), 8192u);
  EXPECT_EQ(b.GetBlobBlockSize(), 512u);
  EXPECT_EQ(b.GetRecordSize(), a.GetRecordSize());
  ASSERT_EQ(b.GetIndexCount(), 2);
  // The index count of 2 does not cover index 0 or the full-text index, so the loop names all four
  // numbers itself.
  for (int32_t i : {0, 1, 2, int32_t(kFullTextIndexNumber)}) {
    const TIndexDescriptor& x = a.GetIndexDefinition(i);
    const TIndexDescriptor& y = b.GetIndexDefinition(i);
    EXPECT_EQ(y.Name(), x.Name()) << i;
    EXPECT_EQ(y.KeyLength(), x.KeyLength()) << i;
    EXPECT_EQ(y.CaseInsensitive(), x.CaseInsensitive()) << i;
  }
  ASSERT_EQ(work->GetStopWords().Count(), 2);
  EXPECT_EQ(work->GetSpaceChars(), source.GetSpaceChars());
  EXPECT_EQ(work->GetIncludeChars(), source.GetIncludeChars());

  // Counters are carried by a separate call and do not depend on rows: the work table is still
  // empty, yet its last auto-increment becomes 2, from the two people appended to the source.
  CarryTableCounters(source, *work);
  EXPECT_EQ(work->Table()->GetLastAutoInc(), 2u);
  EXPECT_EQ(work->Table()->GetNextRecordID(), source.Table()->GetNextRecordID());
  // The name is copied first because the cursor must be gone before its files are discarded.
  const std::string name = work->GetTableName();
  work.reset();
  DiscardTableFiles(*directory, name);
  EXPECT_EQ(Files(), (std::vector<std::string>{"people.blb", "people.dat", "people.idx", "tavrix.lck"}));
}

// Processes whose thread ids are alike (each the first of a pid namespace of its own, as in
// containers sharing a folder) optimize their own tables in one folder at once: no work table
// is made over another one's, every optimize succeeds and keeps its table's rows.
TEST_F(WorkTableFixture, ProcessesOfOneThreadIdOptimizeTheirTablesInOneFolder) {
  constexpr int kRacers = 3;
  std::vector<std::vector<std::string>> expected;
  for (int r = 0; r < kRacers; ++r) {
    const std::string table = "racer" + std::to_string(r);
    Create(table, PeopleTable());
    TDataCursor& cursor = Open(table);
    // Racer r gets r + 1 rows with its own table name in them, so racer2 holds racer2_0 to
    // racer2_2. Rows from another racer's table could not pass as its own.
    for (int i = 0; i <= r; ++i) AppendPerson(cursor, table + "_" + std::to_string(i), "Bursa", "");
    expected.push_back(RowsInSlotOrder(cursor));
    cursor.Close();
  }
  // The parent lets go of its cursors before the child processes work on the tables.
  cursors.clear();
  const auto results = testing::RunAsFirstProcesses(kRacers, [&](int r) {
    return RunAsRacer(folder.Path(), r, 150, "", [&](TDataCursor& cursor, int) {
      cursor.OptimizeTable("", true);
      cursor.Open();
      // The rows are compared after reopening, so the check reads the optimized table.
      const bool same = RowsInSlotOrder(cursor) == expected[size_t(r)];
      cursor.Close();
      return same;
    });
  });
  if (!results) GTEST_SKIP() << "no pid namespaces here";
  EXPECT_EQ(*results, std::vector<int>(kRacers, 0));
  // A work table left behind would show up as an extra name: 4 fixed names plus 3 files for each
  // of 3 racers make 13.
  std::vector<std::string> left = Files();
  std::vector<std::string> tables = {"people.blb", "people.dat", "people.idx", "tavrix.lck"};
  for (int r = 0; r < kRacers; ++r)
    for (const char* extension : {".blb", ".dat", ".idx"}) tables.push_back("racer" + std::to_string(r) + extension);
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(left, tables);
}

TEST_F(WorkTableFixture, BackupRenameReplacesOlderBackupsOfTheSameName) {
  for (const char* old : {"people.dbk", "people.ibk", "people.bbk"}) testing::WriteWholeFile(folder.File(old), "old");
  const std::string data = testing::ReadWholeFile(folder.File("people.dat"));
  NewCursor("people").RenameFilesToBackup();
  EXPECT_EQ(Files(), (std::vector<std::string>{"people.bbk", "people.dbk", "people.ibk", "tavrix.lck"}));
  // The content check tells the renamed data file from the older backup, which held only "old".
  EXPECT_EQ(testing::ReadWholeFile(folder.File("people.dbk")), data);
  // An open table is not renamed.
  Create("other", PeopleTable());
  TDataCursor& open = Open("other");
  // The code depends on who has the table open: a second cursor gets an access error, while the
  // cursor that opened it is told that its table is open.
  EXPECT_EQ(EngineErrorCodeOf([&] { NewCursor("other").RenameFilesToBackup(); }), TAVRIX_OSEACCES);
  EXPECT_EQ(EngineErrorCodeOf([&] { open.RenameFilesToBackup(); }), TAVRIX_TABLEOPEN);
}

TEST_F(WorkTableFixture, MoveNeverOverwritesAndMovesNothingWhenRefused) {
  Create("taken", PeopleTable());
  const std::string taken_index = testing::ReadWholeFile(folder.File("taken.idx"));
  // Any error code will do here; what matters is that both tables are unchanged afterwards.
  EXPECT_NE(EngineErrorCodeOf([&] { NewCursor("people").MoveTableFiles(*directory, "taken"); }), 0);
  EXPECT_EQ(testing::ReadWholeFile(folder.File("taken.idx")), taken_index);
  EXPECT_EQ(RowsInSlotOrder(Open("people")).size(), 2u);
}

TEST_F(WorkTableFixture, MoveIntoADatabaseOnAnotherFileSystemCopiesAndDeletes) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/dev/shm/tavrix-move-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string other_path = pattern;
  struct stat here, there;
  ASSERT_EQ(stat(folder.Path().c_str(), &here), 0);
  ASSERT_EQ(stat(pattern, &there), 0);
  // On one device a plain rename could do the move and the copy would go untested. The new folder
  // is removed before skipping.
  if (here.st_dev == there.st_dev) {
    fs::remove_all(other_path);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  const std::vector<std::string> before = RowsInSlotOrder(Open("people"));
  cursors.back()->Close();
  {
    TDataDirectory* other = session->OpenDirectory("", other_path + "/", false);
    NewCursor("people").MoveTableFiles(*other, "moved");
    // Only the lock file remains, which shows that the source files were deleted after the copy.
    EXPECT_EQ(Files(), std::vector<std::string>{"tavrix.lck"});
    TDataCursor& moved = NewCursor("moved", other);
    moved.Open();
    EXPECT_EQ(RowsInSlotOrder(moved), before);
    moved.Close();
  }
  // Cursors go first, then the sessions whose directory they used, and last the folder, which this
  // test made itself and so must remove.
  cursors.clear();
  engine.FreeSessions();
  fs::remove_all(other_path);
}

}  // namespace
}  // namespace tavrix
