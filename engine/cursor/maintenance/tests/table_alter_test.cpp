// Altering a table's structure on real tables: which of the three paths a change takes (told
// apart by the files it leaves), the losses each path reports through the data-lost callback,
// and runs that stop, with or without a callback, leaving every file byte for byte as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/maintenance/tests/table_change_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/os/system_info.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

struct TRow {
  int32_t Id;
  std::string Name;
  int32_t Code;
  std::string Note;
};

const std::vector<TRow> kRows = {
    {1, "Ayse", 10, "first note"},  {2, "Bora Yilmazogullari", 20, ""}, {3, "Cem", 10, "third"},
    {4, "Derya Caglayan", 30, "x"}, {5, "Efe", 20, std::string(700, 'n')},
};

std::string Blob(TDataCursor& cursor, std::span<const uint8_t> current, const std::string& field) {
  const int32_t number = FieldNumberOf(cursor, field);
  if (IsNull(cursor, current, field)) return "";
  TRecordBytes copy(current.begin(), current.end());
  const int32_t size = cursor.OpenBlob(number, copy, false, false, false, kBlobRead);
  std::string bytes(size_t(size), '\0');
  cursor.GetBlob(number, copy, false, uint32_t(size), reinterpret_cast<uint8_t*>(bytes.data()), 0);
  cursor.FreeBlob(number, copy, false, false);
  return bytes;
}

struct TableAlter : CursorDatabaseFixture {
  // Work tables and index copies go to a folder of the test's own.
  TableAlter() {
    std::filesystem::create_directory(folder.File("work"));
    session->SetPrivateDir(folder.File("work"));
  }
  void Fill(const std::string& table = "Cari", const std::vector<TRow>& rows = kRows) {
    Create(table, Accounts());
    TDataCursor& writer = NewCursor(table);
    writer.Exclusive = true;
    writer.Open();
    for (const TRow& row : rows) {
      TRecordBytes record = NewRecord(writer);
      SetInt(writer, record, "ID", row.Id);
      SetText(writer, record, "NAME", row.Name);
      SetInt(writer, record, "CODE", row.Code);
      if (!row.Note.empty()) {
        writer.OpenBlob(4, record, false, false, false, kBlobReadWrite);
        writer.PutBlob(4, record, false, uint32_t(row.Note.size()), reinterpret_cast<const uint8_t*>(row.Note.data()),
                       0);
      }
      writer.AppendRecord(record, false);
      writer.FreeRecordBlobs(record);
    }
    writer.Close();
  }
  // The structure of a table as it now is, ready to be changed and handed to AlterTable.
  TTableStructure Current(const std::string& table = "Cari") {
    TDataCursor& cursor = Open(table);
    TTableStructure s;
    TDataTable& open = *cursor.Table();
    s.LocaleID = open.GetLocaleID();
    s.IndexPageSize = open.GetIndexPageSize();
    s.BlobBlockSize = open.GetBlobBlockSize();
    for (int32_t i = 1; i <= open.GetFieldCount(); ++i) s.Fields.push_back(*open.GetFieldDefAt(i));
    s.SecondaryCount = open.GetIndexCount();
    for (int32_t i = 0; i <= s.SecondaryCount; ++i) s.Indexes[size_t(i)] = open.GetIndexDefinition(i);
    s.Indexes[kFullTextIndexNumber] = open.GetIndexDefinition(kFullTextIndexNumber);
    cursor.Close();
    return s;
  }
  // Runs AlterTable with the answers (none: no callback); the engine error's code, 0 without.
  uint16_t Alter(const TTableStructure& s, TLossAnswers* answers, const std::string& table = "Cari",
                 bool no_backup = false) {
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    if (answers) cursor.SetDataLostCallback(answers, &TLossAnswers::Routine);
    return EngineErrorCodeOf([&] { cursor.AlterTable(s, no_backup); });
  }
  // Every live record by slot: ID, NAME (or "-" when the table has none), CODE, NOTE.
  std::vector<TRow> Rows(const std::string& table = "Cari") {
    TDataCursor& cursor = Open(table);
    EXPECT_TRUE(AllIndexesVerify(cursor));
    std::vector<TRow> rows;
    for (uint32_t slot = 1; slot <= cursor.GetRecordSlotCount(); ++slot) {
      cursor.ReadRecordBySlot(slot);
      const auto record = cursor.GetRecordBuffer();
      if (TCursorStorage::GetRecordStatus(record) != kSlotInUse) continue;
      const bool named = cursor.FindFieldDef("NAME") != nullptr;
      rows.push_back({GetInt(cursor, record, "ID"), named ? GetText(cursor, record, "NAME") : "-",
                      GetInt(cursor, record, "CODE"), Blob(cursor, record, "NOTE")});
    }
    cursor.Close();
    return rows;
  }
  bool HasFile(const std::string& name) { return std::filesystem::exists(folder.File(name)); }
  static std::vector<std::string> FilesIn(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

void PrintTo(const TRow& row, std::ostream* out) {
  *out << "{" << row.Id << ", \"" << row.Name << "\", " << row.Code << ", " << row.Note.size() << " note bytes}";
}

bool operator==(const TRow& a, const TRow& b) {
  return a.Id == b.Id && a.Name == b.Name && a.Code == b.Code && a.Note == b.Note;
}

TEST(FieldDefinitionChanged, OnlyWhatShapesTheDataCounts) {
  const TFieldDefinition base = TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 20);
  const struct {
    const char* Name;
    void (*Change)(TFieldDefinition&);
    bool Changed;
  } cases[] = {
      {"same", [](TFieldDefinition&) {}, false},
      {"new name", [](TFieldDefinition& f) { f.SetName("UNVAN"); }, false},
      {"new description", [](TFieldDefinition& f) { f.SetDescription("Ad"); }, false},
      {"number", [](TFieldDefinition& f) { f.SetNumber(3); }, true},
      {"storage size", [](TFieldDefinition& f) { f.SetStorageSize(11); }, true},
      {"required", [](TFieldDefinition& f) { f.SetRequired(true); }, true},
      {"default", [](TFieldDefinition& f) { f.SetDefault("x"); }, true},
      {"minimum", [](TFieldDefinition& f) { f.SetMinimum("a"); }, true},
      {"compression", [](TFieldDefinition& f) { f.SetCompression(6); }, true},
  };
  for (const auto& c : cases) {
    TFieldDefinition changed = base;
    c.Change(changed);
    EXPECT_EQ(TDataCursor::FieldDefinitionChanged(base, changed), c.Changed) << c.Name;
  }
  TFieldDefinition lower = base, upper = base;
  lower.SetDefault("abc");
  upper.SetDefault("ABC");
  EXPECT_FALSE(TDataCursor::FieldDefinitionChanged(lower, upper));
  const TFieldDefinition integer = TFieldDefinition::Make(1, "ID", FLD_INTEGER);
  const TFieldDefinition autoinc = TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC);
  EXPECT_TRUE(TDataCursor::FieldDefinitionChanged(integer, autoinc));
}

// A new field name rewrites the definitions only: the records, the index pages and the BLOB
// file stay byte for byte, and no backup appears.
TEST_F(TableAlter, RenamingAFieldRewritesDefinitionsOnly) {
  Fill();
  const auto before = TableFiles(folder.Path());
  TTableStructure s = Current();
  s.Fields[1].SetName("UNVAN");
  s.Description = "Cari kartlar";
  ASSERT_EQ(Alter(s, nullptr), 0);
  const auto after = TableFiles(folder.Path());
  const size_t records = kTableHeaderSize + 4 * kFieldDefinitionSize;
  EXPECT_EQ(after.at("cari.dat").substr(records), before.at("cari.dat").substr(records));
  EXPECT_EQ(after.at("cari.idx").substr(kTableHeaderSize), before.at("cari.idx").substr(kTableHeaderSize));
  EXPECT_EQ(after.at("cari.blb"), before.at("cari.blb"));
  EXPECT_FALSE(HasFile("cari.dbk"));
  EXPECT_FALSE(HasFile("cari.ibk"));
  TDataCursor& cursor = Open("Cari");
  EXPECT_TRUE(cursor.FieldExists("UNVAN"));
  EXPECT_FALSE(cursor.FieldExists("NAME"));
  EXPECT_EQ(cursor.GetDescription(), "Cari kartlar");
  cursor.ReadRecordBySlot(2);
  EXPECT_EQ(GetText(cursor, cursor.GetRecordBuffer(), "UNVAN"), "Bora Yilmazogullari");
  cursor.Close();
}

// A smaller NAME rebuilds the table: names that do not fit are reported as conversions and,
// with "continue", their records come over with NAME as the new record gives it (null).
TEST_F(TableAlter, SizeChangeRebuildsAndReportsValuesThatDoNotFit) {
  Fill();
  TTableStructure s = Current();
  s.Fields[1].SetSize(5);
  TLossAnswers answers{{{true, false}}, {}};
  ASSERT_EQ(Alter(s, &answers), 0);
  ASSERT_EQ(answers.Calls.size(), 2u);
  for (const auto& call : answers.Calls) {
    EXPECT_EQ(call.Cause, dlFieldConversion);
    EXPECT_EQ(call.Context, "NAME");
  }
  std::vector<TRow> expected = kRows;
  expected[1].Name = "";
  expected[3].Name = "";
  EXPECT_EQ(Rows(), expected);
  EXPECT_TRUE(HasFile("cari.dbk"));
  EXPECT_TRUE(HasFile("cari.ibk"));
  EXPECT_TRUE(HasFile("cari.bbk"));
  TDataCursor& cursor = Open("Cari");
  EXPECT_EQ(LiveRecordIDs(cursor), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  cursor.Close();
}

// Dropping CODE asks once per record until the answer says stop asking; "continue" carries
// every record over without the field, and the fields are numbered by position again.
TEST_F(TableAlter, DroppingAFieldReportsEachRecordUntilStopAsking) {
  Fill();
  TTableStructure s = Current();
  s.Fields.erase(s.Fields.begin() + 2);
  TLossAnswers answers{{{true, false}, {true, false}, {true, true}}, {}};
  ASSERT_EQ(Alter(s, &answers, "Cari", true), 0);
  ASSERT_EQ(answers.Calls.size(), 3u);
  for (const auto& call : answers.Calls) {
    EXPECT_EQ(call.Cause, dlFieldDeletion);
    EXPECT_EQ(call.Context, "CODE");
  }
  EXPECT_FALSE(HasFile("cari.dbk"));  // no backup asked
  TDataCursor& cursor = Open("Cari");
  ASSERT_EQ(cursor.GetFieldCount(), 3);
  EXPECT_EQ(cursor.FieldDefinitions()[2].Name(), "NOTE");
  EXPECT_EQ(cursor.FieldDefinitions()[2].Number(), 3);
  EXPECT_EQ(cursor.GetTableRecordCount(), 5u);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  cursor.ReadRecordBySlot(5);
  EXPECT_EQ(Blob(cursor, cursor.GetRecordBuffer(), "NOTE"), kRows[4].Note);
  cursor.SetIndexName("ByName");
  cursor.Close();
}

// A unique index over CODE, which has duplicates, is an index rebuild: each violation names
// the index, and "continue" removes the later record of each pair from the data, the other
// indexes and the BLOB file. No data backup appears; the index copy waits beside the table.
TEST_F(TableAlter, UniqueIndexOverDuplicatesReportsKeyViolations) {
  Fill();
  TTableStructure s = Current();
  s.Indexes[2] = SecondaryIndex("ByCode", {3}, true);
  s.SecondaryCount = 2;
  TLossAnswers answers{{{true, false}}, {}};
  ASSERT_EQ(Alter(s, &answers), 0);
  ASSERT_EQ(answers.Calls.size(), 2u);
  for (const auto& call : answers.Calls) {
    EXPECT_EQ(call.Cause, dlKeyViolation);
    EXPECT_EQ(call.Context, "ByCode");
  }
  EXPECT_EQ(Rows(), (std::vector<TRow>{kRows[0], kRows[1], kRows[3]}));
  EXPECT_FALSE(HasFile("cari.dbk"));
  EXPECT_TRUE(HasFile("cari.ibk"));
  TDataCursor& cursor = Open("Cari");
  EXPECT_EQ(cursor.GetIndexCount(), 2);
  cursor.Close();
}

// Dropping an index and renaming another with no other change never touches a record.
TEST_F(TableAlter, DroppingAnIndexKeepsTheRecords) {
  Fill();
  TTableStructure s = Current();
  s.SecondaryCount = 0;
  ASSERT_EQ(Alter(s, nullptr), 0);
  EXPECT_EQ(Rows(), kRows);
  TDataCursor& cursor = Open("Cari");
  EXPECT_EQ(cursor.GetIndexCount(), 0);
  cursor.Close();
}

TEST_F(TableAlter, IntegerToAutoIncrementForcesAFullRebuild) {
  Fill();
  TTableStructure s = Current();
  s.Fields[0].SetSubtype(SUB_AUTOINC);
  ASSERT_EQ(Alter(s, nullptr), 0);
  EXPECT_TRUE(HasFile("cari.dbk"));
  EXPECT_EQ(Rows(), kRows);
  TDataCursor& cursor = Open("Cari");
  EXPECT_EQ(cursor.GetLastAutoInc(), 5u);
  cursor.Close();
}

// A run that stops leaves the data, index and BLOB files as they were, in the full rebuild and
// in the index rebuild: answered stop at once, after "continue" answers, and without a
// callback, when the loss is raised as the error that stopped it.
TEST_F(TableAlter, StoppedRunLeavesAllThreeFilesAsTheyWere) {
  engine.MaxTableDataBufferCount = 2;
  engine.MaxTableIndexBufferCount = 4;
  enum TChange { kShrinkName, kDropCode, kUniqueCode };
  const struct {
    const char* Name;
    TChange Change;
    std::vector<std::pair<bool, bool>> Answers;  // empty: no callback
    size_t Calls;
    uint16_t Code;
  } cases[] = {
      {"rebuild, stop at once", kShrinkName, {{false, false}}, 1, 0},
      {"rebuild, stop after continuing", kDropCode, {{true, false}, {true, false}, {false, false}}, 3, 0},
      {"rebuild, no callback", kShrinkName, {}, 0, TAVRIX_INVALIDFLDTYPE},
      {"rebuild of a dropped field, no callback", kDropCode, {}, 0, TAVRIX_OUTOFRANGE},
      {"index rebuild, stop at once", kUniqueCode, {{false, false}}, 1, 0},
      {"index rebuild, stop after continuing", kUniqueCode, {{true, false}, {false, false}}, 2, 0},
      {"index rebuild, no callback", kUniqueCode, {}, 0, TAVRIX_KEYVIOL},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string table = "cari" + std::to_string(++n);
    Fill(table);
    const auto before = TableFiles(folder.Path(), table);
    ASSERT_EQ(before.size(), 3u);
    TTableStructure s = Current(table);
    if (c.Change == kShrinkName) s.Fields[1].SetSize(5);
    if (c.Change == kDropCode) s.Fields.erase(s.Fields.begin() + 2);
    if (c.Change == kUniqueCode) {
      s.Indexes[2] = SecondaryIndex("ByCode", {3}, true);
      s.SecondaryCount = 2;
    }
    TLossAnswers answers{c.Answers, {}};
    EXPECT_EQ(Alter(s, c.Answers.empty() ? nullptr : &answers, table), c.Code);
    EXPECT_EQ(answers.Calls.size(), c.Calls);
    EXPECT_EQ(ChangedFiles(before, TableFiles(folder.Path(), table)), std::vector<std::string>{});
    EXPECT_FALSE(HasFile(table + ".dbk"));
    EXPECT_EQ(Rows(table), kRows);
  }
}

// With work tables made in the database folder, the rebuilt table still takes the old one's
// place and nothing else stays behind but the backups.
TEST_F(TableAlter, RebuildInTheDatabaseFolder) {
  engine.CreateTempTablesInDatabase = true;
  Fill();
  TTableStructure s = Current();
  s.Fields[1].SetSize(30);
  ASSERT_EQ(Alter(s, nullptr), 0);
  EXPECT_EQ(Rows(), kRows);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cari.bbk", "cari.blb", "cari.dat", "cari.dbk", "cari.ibk", "cari.idx",
                                             "tavrix.lck"}));
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("work")));
}

// The passing name beside the table is claimed before the rebuilt files move there: a name
// another process holds (its empty data file, or the index file an optimize holds a name by)
// is given up for the next, and that process's file stays as it was. The work folder is the
// session's own folder, or one on another file system, where the move copies over the claim.
TEST_F(TableAlter, PassingNameGivesWayToAnotherClaimAndLeavesNoneOfItsOwn) {
  const std::string prefix = std::to_string(std::llabs(int64_t{static_cast<int32_t>(CurrentThreadId())})).substr(0, 5);
  char shm[] = "/dev/shm/tavrix-alter-XXXXXX";
  ASSERT_NE(mkdtemp(shm), nullptr);
  struct stat here, there;
  ASSERT_EQ(stat(folder.Path().c_str(), &here), 0);
  ASSERT_EQ(stat(shm, &there), 0);
  const std::vector<std::vector<std::string>> others = {
      {prefix + "0.dat"}, {prefix + "0.idx"}, {prefix + "0.idx", prefix + "0_1.dat"}};
  int32_t n = 0;
  for (const std::string& work : {folder.File("work"), std::string(shm)}) {
    if (work == shm && here.st_dev == there.st_dev) continue;
    session->SetPrivateDir(work);
    for (const auto& other : others) {
      SCOPED_TRACE(work + ", another's " + other.back());
      const std::string table = "cari" + std::to_string(++n);
      Fill(table);
      for (const std::string& file : other) testing::WriteWholeFile(folder.File(file), "");
      TTableStructure s = Current(table);
      s.Fields[1].SetSize(30);
      ASSERT_EQ(Alter(s, nullptr, table, n % 2 == 0), 0);
      EXPECT_EQ(Rows(table), kRows);
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.is_regular_file() && entry.path().stem().string().rfind("cari", 0) != 0)
          left.push_back(entry.path().filename().string());
      std::sort(left.begin(), left.end());
      std::vector<std::string> expected = other;
      expected.push_back("tavrix.lck");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(left, expected);
      for (const std::string& file : other) {
        EXPECT_EQ(std::filesystem::file_size(folder.File(file)), 0u) << file;
        std::filesystem::remove(folder.File(file));
      }
      EXPECT_EQ(FilesIn(work), std::vector<std::string>{"tavrix.lck"});
    }
  }
  std::filesystem::remove_all(shm);
}

// A move to the passing name that fails (a folder stands where its index file would go) takes
// the claim back with it: the table's files are as they were and no empty data file stays.
TEST_F(TableAlter, AFailedMoveToThePassingNameLeavesNoClaim) {
  const std::string prefix = std::to_string(std::llabs(int64_t{static_cast<int32_t>(CurrentThreadId())})).substr(0, 5);
  Fill();
  const auto before = TableFiles(folder.Path());
  std::filesystem::create_directory(folder.File(prefix + "0.idx"));
  TTableStructure s = Current();
  s.Fields[1].SetSize(30);
  EXPECT_NE(Alter(s, nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File(prefix + "0.dat")));
  EXPECT_EQ(ChangedFiles(before, TableFiles(folder.Path())), std::vector<std::string>{});
  EXPECT_FALSE(HasFile("cari.dbk"));
  EXPECT_EQ(FilesIn(folder.File("work")), std::vector<std::string>{"tavrix.lck"});
  EXPECT_EQ(Rows(), kRows);
}

// Processes whose thread ids are alike (each the first of a pid namespace of its own, as in
// containers sharing a folder) rebuild their own tables in one folder at once, with one work
// folder: no rebuilt table is moved onto a passing name another one is using, every alter
// succeeds and keeps its table's rows, and nothing is left but the tables and their backups.
TEST_F(TableAlter, ProcessesOfOneThreadIdRebuildTheirTablesInOneFolder) {
  constexpr int kRacers = 3;
  for (int r = 0; r < kRacers; ++r) Fill("racer" + std::to_string(r));
  // Every racer's table has one structure: NAME widened and narrowed in turn.
  TTableStructure sizes[2] = {Current("racer0"), Current("racer0")};
  sizes[0].Fields[1].SetSize(30);
  cursors.clear();
  const std::string work = folder.File("work");
  const auto results = testing::RunAsFirstProcesses(kRacers, [&](int r) {
    return RunAsRacer(folder.Path(), r, 60, work, [&](TDataCursor& cursor, int run) {
      cursor.AlterTable(sizes[run % 2], run % 3 == 0);
      return true;
    });
  });
  if (!results) GTEST_SKIP() << "no pid namespaces here";
  EXPECT_EQ(*results, std::vector<int>(kRacers, 0));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"tavrix.lck"};
  for (int r = 0; r < kRacers; ++r)
    for (const char* extension : {".bbk", ".blb", ".dat", ".dbk", ".ibk", ".idx"})
      expected.push_back("racer" + std::to_string(r) + extension);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(FilesIn(work), std::vector<std::string>{"tavrix.lck"});
  for (int r = 0; r < kRacers; ++r) EXPECT_EQ(Rows("racer" + std::to_string(r)), kRows);
}

TEST_F(TableAlter, GuardsAndStructureChecks) {
  Fill();
  TTableStructure s = Current();
  TDataCursor& shared = NewCursor("Cari");
  EXPECT_EQ(EngineErrorCodeOf([&] { shared.AlterTable(s, false); }), TAVRIX_NEEDEXCLACCESS);
  s.Indexes[1].SetFieldNumber(0, 9);
  EXPECT_EQ(Alter(s, nullptr), TAVRIX_INVALIDIDXDESC);
  EXPECT_EQ(Rows(), kRows);
}

}  // namespace
}  // namespace tavrix
