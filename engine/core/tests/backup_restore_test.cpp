// Backup and restore of a database: the backup file read back by a python3 reader written
// from its layout, log lines and progress reports, restoring some tables, damaged and cut
// backups, stored names that leave the folder, tables open elsewhere, the locks held while
// they run, and a backup taken while another process keeps appending.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/md5.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/core/tests/table_records_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "test_support/run_program.h"
#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// The reader script is found in the source tree and the driver among the built programs, so the
// build has to define both macros and python3 has to be installed to run these tests.
const std::string kReader = std::string(TAVRIX_SOURCE_DIR) + "/engine/core/tests/read_backup.py";
const std::string kDriver = std::string(TAVRIX_BIN_DIR) + "/tavrix_table_driver";

// ID INTEGER, NAME VARCHAR(20): a table without a BLOB file.
TTableCreation PlainTableCreation() {
  // Dropping the last field gives a table without BLOBs just as long as SampleTableCreation keeps
  // its BLOB field last.
  TTableCreation creation = SampleTableCreation();
  creation.Fields.pop_back();
  creation.Description = "plain";
  return creation;
}

std::string FoldedName(std::string name) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold for letters outside ASCII.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// Every file of a folder with its bytes, by its name in lower case.
std::map<std::string, std::vector<uint8_t>> FolderFiles(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // Folding the name lets "BANKA.dat" from a backup be compared with "banka.dat" on disk. Two
    // files whose names differ just in case would share one entry, and the later one read would
    // win.
    files[FoldedName(entry.path().filename().string())] = testing::ReadFileBytes(entry.path().string());
  }
  return files;
}

// The table files of a folder (the lock file changes with every open).
std::map<std::string, std::vector<uint8_t>> TableFiles(const std::string& folder) {
  auto files = FolderFiles(folder);
  files.erase("tavrix.lck");
  return files;
}

// Lines up to their first " at " (the moment that follows varies).
std::vector<std::string> WithoutMoments(const std::vector<std::string>& lines) {
  std::vector<std::string> cut;
  // A line without " at " stays whole, since find then gives npos and substr takes everything. A
  // folder path containing " at " would be cut there too.
  for (const std::string& line : lines) cut.push_back(line.substr(0, line.find(" at ")));
  return cut;
}

// Fixture with a database of three tables in folder_ and a second folder, elsewhere_, for the
// backup files. BackUp and Restore empty log_ and progress_ and then run the operation, whose
// callbacks fill them again, so the tests read the lines and reports of the latest run.
class BackupRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Activate(TEngineActivation{});
    session_ = engine_.CreateSession();
    database_ = session_->OpenDirectory("", folder_.Path(), false);
    // The fixture itself is the owner handed to both callbacks; Log and Progress cast it back to
    // reach log_ and progress_.
    database_->SetLogCallback(this, &Log);
    database_->SetProgressCallback(this, &Progress);
    // The id ranges do not overlap: stok has 1 to 40, cari 100 to 124 and banka 1000 to 1002.
    // Tests rely on these counts and first ids to tell restored records from appended ones.
    MakeTable("stok", SampleTableCreation(), 40, 1);
    TDataTable& stok = Open("stok");
    WriteBlobOnly(stok);
    Close(stok);
    MakeTable("cari", PlainTableCreation(), 25, 100);
    MakeTable("banka", PlainTableCreation(), 3, 1000);
  }

  // The table is closed again at the end, because a restore refuses a table that is still in use.
  void MakeTable(const std::string& name, const TTableCreation& creation, int32_t count, int32_t first_id) {
    TDataTable* table = database_->CreateTable(name, false, creation);
    AppendRecords(*table, count, first_id);
    Close(*table);
  }

  // A null database means the fixture's own. Each table opened here needs a Close, or a later
  // restore of it fails.
  TDataTable& Open(const std::string& name, TDataDirectory* database = nullptr) {
    return *(database ? database : database_)->OpenTable(name, name, false, false, false, false, false, true);
  }
  // Closing goes through the table's own directory, so it also works for tables opened in another
  // database or session.
  void Close(TDataTable& table) { table.Directory().CloseTable(&table, false, false, false, false); }

  std::vector<int32_t> Ids(const std::string& name, TDataDirectory* database = nullptr) {
    TDataTable& table = Open(name, database);
    std::vector<int32_t> ids = ReadRecordIds(table);
    Close(table);
    return ids;
  }

  void Append(const std::string& name, int32_t count, int32_t first_id) {
    TDataTable& table = Open(name);
    AppendRecords(table, count, first_id);
    Close(table);
  }

  // The default list asks for "BANKA" although the table was made as "banka". The backup finds it
  // without regard to case and stores the name as it was asked for, which the log and the section
  // names then show.
  bool BackUp(const std::string& file, uint8_t level, const std::vector<std::string>& tables = {"stok", "cari", "BANKA"}) {
    log_.clear();
    progress_.clear();
    return database_->Backup(file, "yedek", level, tables, false, false);
  }

  // A failure comes back as false, with its text as the last log line and its exception kept in
  // LastMaintenanceError, so callers check those rather than catch.
  bool Restore(const std::string& file, const std::vector<std::string>& tables) {
    log_.clear();
    progress_.clear();
    return database_->Restore(file, tables, false, false);
  }

  static void Log(void* owner, const std::string& text) { static_cast<BackupRestoreTest*>(owner)->log_.push_back(text); }
  static void Progress(void* owner, const std::string& text, int32_t percent) {
    auto* test = static_cast<BackupRestoreTest*>(owner);
    test->progress_.emplace_back(text, percent);
    // Once per backup or restore, at its first report.
    if (test->during_copy_ && test->progress_.size() == 1) test->during_copy_();
  }

  // Percentages, order and repeats are dropped, since how many reports a file gives depends on its
  // size; what remains is which files were reported.
  std::set<std::string> ProgressTexts() const {
    std::set<std::string> texts;
    for (const auto& [text, percent] : progress_) texts.insert(text);
    return texts;
  }

  // Members are destroyed in reverse order, so the engine declared below goes away before the
  // folders that hold its files.
  testing::TempFolder folder_;
  testing::TempFolder elsewhere_;
  TDataEngine engine_;
  // Both pointers are set in SetUp and not deleted by the fixture.
  TDataSession* session_ = nullptr;
  TDataDirectory* database_ = nullptr;
  std::vector<std::string> log_;
  std::vector<std::pair<std::string, int32_t>> progress_;
  // Empty unless a test sets it. A hook that captures a test's locals by reference must not run
  // after they are gone.
  std::function<void()> during_copy_;
};

TEST_F(BackupRestoreTest, ThreeTablesAtLevelsZeroAndSixReadBackByteIdenticalByAnIndependentReader) {
  // Taken before any backup, this serves twice: as the expected content of the extracted files,
  // and at the end to show that backing up changed none of the tables.
  const auto live = TableFiles(folder_.Path());
  for (const uint8_t level : {0, 6}) {
    SCOPED_TRACE(level);
    const std::string file = elsewhere_.File("yedek" + std::to_string(level) + ".bak");
    // The two moments bracket the backup, so the time stored in its header can be checked without
    // knowing it exactly.
    const TDateTime before = Now();
    ASSERT_TRUE(BackUp(file, level)) << (log_.empty() ? "" : log_.back());
    const TDateTime after = Now();

    testing::TempFolder extracted;
    const auto reader = testing::RunProgram({"python3", kReader, file, extracted.Path()});
    ASSERT_EQ(reader.exitCode, 0) << reader.output;
    const std::string lv = " level=" + std::to_string(level) + "\n";
    EXPECT_NE(reader.output.find("version=42400\n"), std::string::npos);
    EXPECT_NE(reader.output.find("description=yedek\ntables=stok|cari|BANKA\n"), std::string::npos);
    EXPECT_NE(reader.output.find("\nchecksums=ok\n"), std::string::npos);
    // The table without BLOB fields has no BLOB section.
    for (const std::string name : {"stok.dat", "stok.idx", "stok.blb", "cari.dat", "cari.idx", "BANKA.dat", "BANKA.idx"})
      EXPECT_NE(reader.output.find("file=" + name + " size=" + std::to_string(live.at(FoldedName(name)).size()) + lv),
                std::string::npos)
          << name << "\n"
          << reader.output;
    auto files = TableFiles(extracted.Path());
    // The live files are the expected result, less any BLOB file of the two plain tables; erasing
    // a name that is not there does nothing.
    EXPECT_EQ(files, [&] {
      auto expected = live;
      expected.erase("cari.blb");
      expected.erase("banka.blb");
      return expected;
    }());

    std::string description;
    std::vector<std::string> names;
    TDateTime time = 0;
    ASSERT_TRUE(database_->GetBackupInfo(file, description, names, time));
    EXPECT_EQ(description, "yedek");
    EXPECT_EQ(names, (std::vector<std::string>{"stok", "cari", "BANKA"}));
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
  }
  const std::string database = folder_.Path();
  // The log is that of the second pass, at level 6, because each BackUp starts with an empty one.
  // Backup lines say "(index)" where the progress reports, and the lines of a restore, say
  // "(indexes)".
  EXPECT_EQ(WithoutMoments(log_),
            (std::vector<std::string>{
                "Backup of database " + database + " started", "Backup file " + elsewhere_.File("yedek6.bak") + " created",
                "Starting backup of table stok",
                "Backing up table stok (data) " + std::to_string(live.at("stok.dat").size()) + " bytes",
                "Backing up table stok (index) " + std::to_string(live.at("stok.idx").size()) + " bytes",
                "Backing up table stok (BLOBs) " + std::to_string(live.at("stok.blb").size()) + " bytes",
                "Backup of table stok completed", "Starting backup of table cari",
                "Backing up table cari (data) " + std::to_string(live.at("cari.dat").size()) + " bytes",
                "Backing up table cari (index) " + std::to_string(live.at("cari.idx").size()) + " bytes",
                "Backup of table cari completed", "Starting backup of table BANKA",
                "Backing up table BANKA (data) " + std::to_string(live.at("banka.dat").size()) + " bytes",
                "Backing up table BANKA (index) " + std::to_string(live.at("banka.idx").size()) + " bytes",
                "Backup of table BANKA completed", "Backup of database " + database + " completed"}));
  EXPECT_EQ(ProgressTexts(), (std::set<std::string>{"stok (data)", "stok (indexes)", "stok (BLOBs)", "cari (data)",
                                                    "cari (indexes)", "BANKA (data)", "BANKA (indexes)"}));
  // The reports begin at 0 for the first file of the first table and end at 100 for the last file
  // of the last one, in the order the tables were asked for.
  EXPECT_EQ(progress_.front(), std::make_pair(std::string("stok (data)"), 0));
  EXPECT_EQ(progress_.back(), std::make_pair(std::string("BANKA (indexes)"), 100));
  EXPECT_EQ(TableFiles(folder_.Path()), live);
}

TEST_F(BackupRestoreTest, EmptyTableListGivesAHeaderWithNoTables) {
  const std::string file = elsewhere_.File("bos.bak");
  ASSERT_TRUE(BackUp(file, 6, {}));
  testing::TempFolder extracted;
  const auto reader = testing::RunProgram({"python3", kReader, file, extracted.Path()});
  ASSERT_EQ(reader.exitCode, 0);
  EXPECT_NE(reader.output.find("tables=\n"), std::string::npos);
  EXPECT_EQ(reader.output.find("file="), std::string::npos);
  // Digest 16, version 8, time 8, the description "yedek" with its length byte 6, and the table
  // count 4 make 42 bytes. With no streams to sum, no checksum block follows.
  EXPECT_EQ(testing::ReadFileBytes(file).size(), 16u + 8 + 8 + 6 + 4);
}

TEST_F(BackupRestoreTest, ABackupFileNeverReplacesAFileOfTheDatabasesTables) {
  const auto before = TableFiles(folder_.Path());
  // A file of a table in the backup, of another table, a new name with a table extension, and
  // the same through another spelling of the folder.
  const std::string elsewhere_spelling = folder_.Path() + "/../" + std::filesystem::path(folder_.Path()).filename().string();
  // The extension decides, whatever its case and whether or not the file exists: "BANKA.IDX" and
  // the new "yeni.blb" are refused as well as "stok.dat".
  for (const std::string& file : {folder_.File("stok.dat"), folder_.File("BANKA.IDX"), folder_.File("yeni.blb"),
                                  elsewhere_spelling + "/cari.dat"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(BackUp(file, 6));
    ASSERT_FALSE(log_.empty());
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix
    // and leaves the moment at the end of the line out of the comparison.
    EXPECT_EQ(log_.back().rfind("Error during backup of database " + folder_.Path() +
                                    " - Tavrix Engine Error # 11013 Access denied to table or backup file '" + file +
                                    "'",
                                0),
              0u)
        << log_.back();
    EXPECT_EQ(TableFiles(folder_.Path()), before);
    EXPECT_EQ(Ids("stok").size(), 40u);
  }
  // Any other name in the database folder is a backup like any other.
  EXPECT_TRUE(BackUp(folder_.File("yedek.bak"), 6)) << log_.back();
}

TEST_F(BackupRestoreTest, RestoringOnlyTheSecondTableLeavesTheOthersUntouched) {
  const std::string file = elsewhere_.File("yedek.bak");
  ASSERT_TRUE(BackUp(file, 6));
  const auto backed_up = Ids("cari");
  // All three tables change after the backup. If the restore touched stok or banka too, their
  // files would go back to the older bytes and the comparison below would show it.
  Append("stok", 5, 500);
  Append("cari", 7, 700);
  Append("banka", 2, 2000);
  auto before = TableFiles(folder_.Path());

  // "yok" is not in the backup and is passed over without an error. "CARI.dat" still finds cari,
  // as neither the case nor the extension counts.
  ASSERT_TRUE(Restore(file, {"yok", "CARI.dat"})) << log_.back();
  EXPECT_EQ(Ids("cari"), backed_up);
  auto after = TableFiles(folder_.Path());
  for (const std::string name : {"stok.dat", "stok.idx", "stok.blb", "banka.dat", "banka.idx"})
    EXPECT_EQ(after.at(name), before.at(name)) << name;
  EXPECT_NE(after.at("cari.dat"), before.at("cari.dat"));
  // Nothing staged is left behind.
  after.erase("cari.dat");
  // With the restored table's files taken out of both maps, the rest must be equal, so an extra
  // temporary file in the folder would also fail the comparison.
  after.erase("cari.idx");
  before.erase("cari.dat");
  before.erase("cari.idx");
  EXPECT_EQ(after, before);

  const std::string database = folder_.Path();
  // The log names the table as the caller asked for it, without the extension, while the progress
  // reports below use the name stored in the backup.
  EXPECT_EQ(WithoutMoments(log_), (std::vector<std::string>{
                                      "Restore of database " + database + " started",
                                      "Backup file " + file + " read", "Starting restore of table CARI",
                                      "Restoring table CARI (data) " +
                                          std::to_string(testing::ReadFileBytes(folder_.File("cari.dat")).size()) +
                                          " bytes",
                                      "Restoring table CARI (indexes) " +
                                          std::to_string(testing::ReadFileBytes(folder_.File("cari.idx")).size()) +
                                          " bytes",
                                      "Restore of table CARI completed", "Restore of database " + database + " completed"}));
  EXPECT_EQ(ProgressTexts(), (std::set<std::string>{"cari (data)", "cari (indexes)"}));

  // A table the backup does not hold: done, nothing changed.
  const auto unchanged = TableFiles(folder_.Path());
  EXPECT_TRUE(Restore(file, {"yok"}));
  EXPECT_EQ(TableFiles(folder_.Path()), unchanged);

  // The table with BLOBs comes back with its three files.
  ASSERT_TRUE(Restore(file, {"stok"}));
  EXPECT_EQ(ProgressTexts(), (std::set<std::string>{"stok (data)", "stok (indexes)", "stok (BLOBs)"}));
  // The five records appended after the backup are gone again, leaving the 40 it held.
  EXPECT_EQ(Ids("stok").size(), 40u);
}

TEST_F(BackupRestoreTest, TheInMemoryDatabaseIsBackedUpAndRestoredInTheEnginesRegistry) {
  TDataDirectory& memory = *session_->OpenDirectory("Memory", "", false);
  // Calls on this directory bypass the BackUp and Restore helpers, so log_ is not emptied between
  // them and its last line is the one to look at.
  memory.SetLogCallback(this, &Log);
  TDataTable* made = memory.CreateTable("KOPYA", false, SampleTableCreation());
  AppendRecords(*made, 4, 1);
  Close(*made);
  const std::string file = elsewhere_.File("bellek.bak");
  ASSERT_TRUE(memory.Backup(file, "", 6, {"KOPYA"}, false, false)) << log_.back();
  TDataTable& table = Open("KOPYA", &memory);
  AppendRecords(table, 2, 50);
  Close(table);
  ASSERT_TRUE(memory.Restore(file, {"kopya"}, false, false)) << log_.back();
  // The records 50 and 51, added after the backup, are gone. Asking for "kopya" restored "KOPYA"
  // in place, and the list of names below shows no second table beside it.
  EXPECT_EQ(Ids("KOPYA", &memory), (std::vector<int32_t>{1, 2, 3, 4}));
  // Nothing of it went to disk but the backup file.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("kopya.dat")));
  std::vector<std::string> names;
  memory.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"KOPYA"});
}

TEST_F(BackupRestoreTest, ABackupWithABrokenDigestIsRefusedAndLogged) {
  const std::string file = elsewhere_.File("yedek.bak");
  ASSERT_TRUE(BackUp(file, 0));
  auto bytes = testing::ReadFileBytes(file);
  // The digest fills the first 16 bytes; everything after it stays intact, so the refusal comes
  // from the digest alone.
  std::fill(bytes.begin(), bytes.begin() + 16, 0);
  testing::WriteFileBytes(file, bytes);
  // One record more than the backup holds makes the live files differ from it, so a restore that
  // went ahead would not go unnoticed.
  Append("cari", 1, 9);
  const auto before = TableFiles(folder_.Path());

  std::string description = "unchanged";
  std::vector<std::string> names{"x"};
  TDateTime time = 0;
  EXPECT_FALSE(database_->GetBackupInfo(file, description, names, time));
  // The list of names is emptied even when the call fails, so a caller does not take names from an
  // earlier call for those of this file.
  EXPECT_TRUE(names.empty());

  EXPECT_FALSE(Restore(file, {"stok", "cari", "banka"}));
  // The three lines are the start, the file being read and the error. No line about a table
  // appears, as the file is refused before the first one.
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_[1], "Backup file " + file + " read");
  EXPECT_EQ(log_[2].rfind("Error during restore of database " + folder_.Path() + " - Tavrix Engine Error # 12036 " +
                              "The table or backup file '" + file + "' is not valid",
                          0),
            0u)
      << log_[2];
  EXPECT_EQ(EngineErrorCodeOf([&] { std::rethrow_exception(database_->LastMaintenanceError()); }),
            TAVRIX_BADSIGNATURE);
  EXPECT_EQ(TableFiles(folder_.Path()), before);
}

TEST_F(BackupRestoreTest, BackupsCutShortAtHundredsOfOffsetsAreRefusedWithNoTableTouched) {
  // Digest, version, time, "yedek", count, "stok", "cari", "BANKA".
  constexpr size_t kHeaderSize = 16 + 8 + 8 + 6 + 4 + 5 + 5 + 6;
  for (const uint8_t level : {0, 6}) {
    SCOPED_TRACE(level);
    const std::string file = elsewhere_.File("yedek.bak");
    ASSERT_TRUE(BackUp(file, level));
    // The level makes the id differ per pass, 5000 and then 5006. It also keeps the live cari
    // unlike the backup, so a partial restore would change the folder.
    Append("cari", 1, 5000 + level);
    const auto before = FolderFiles(folder_.Path());
    const auto whole = testing::ReadFileBytes(file);
    std::set<size_t> cuts;
    // The set drops duplicates among the three groups: each length through the header and into the
    // first section, 150 lengths spread over the file, and the last 20 bytes.
    for (size_t cut = 0; cut < 80; ++cut) cuts.insert(cut);
    for (size_t i = 0; i < 150; ++i) cuts.insert(whole.size() * i / 150);
    // Seven streams give a checksum block of 8 + 4 * (7 + 3) = 48 bytes, so these cuts all end
    // inside it. A file ending exactly where the block starts counts as a backup without checksums
    // and would be restored.
    for (size_t back = 1; back <= 20; ++back) cuts.insert(whole.size() - back);
    const std::string cut_file = elsewhere_.File("kesik.bak");
    for (const size_t cut : cuts) {
      SCOPED_TRACE(cut);
      testing::WriteFileBytes(cut_file, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
      std::string description;
      std::vector<std::string> names;
      TDateTime time = 0;
      // Reading the information needs just the header, which is 58 bytes here, each text counting
      // one byte for its length. A cut at 57 fails, and one at 58 gives the information although
      // the restore is still refused.
      EXPECT_EQ(database_->GetBackupInfo(cut_file, description, names, time), cut >= kHeaderSize);
      ASSERT_FALSE(Restore(cut_file, {"stok", "cari", "banka"}));
      ASSERT_FALSE(log_.empty());
      EXPECT_EQ(log_.back().rfind("Error during restore of database ", 0), 0u);
      auto after = FolderFiles(folder_.Path());
      // The lock file changes with every open, so it is left out on both sides before comparing.
      after.erase("tavrix.lck");
      auto expected = before;
      expected.erase("tavrix.lck");
      ASSERT_EQ(after, expected);
    }
    EXPECT_EQ(Ids("cari").back(), 5000 + level);
  }
}

// A backup made by hand with one table section whose stored names are given.
std::vector<uint8_t> HandMadeBackup(const std::string& data_name, const std::string& index_name) {
  // Writes a header for one table "x", then a data section holding "abc" and an index section
  // holding "de". No checksum block is added, which a restore accepts, so changed names need no
  // new sums.
  std::vector<uint8_t> bytes;
  const auto put = [&](const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  const auto put_text = [&](const std::string& text) {
    // The length goes into a single byte, so a text may have at most 255 characters.
    bytes.push_back(static_cast<uint8_t>(text.size()));
    put(text.data(), text.size());
  };
  const auto put_number = [&](uint64_t value, size_t size) {
    uint8_t le[8];
    StoreLE64(le, value);
    // The number is stored as eight little-endian bytes and the first `size` of them are kept. A
    // value of 1 in four bytes becomes 01 00 00 00; a value too large for `size` would lose its
    // high bytes.
    put(le, size);
  };
  const TMD5Digest signature = MD5Of("TAVRIX-ENG");
  put(signature.data(), 16);
  put_number(42400, 8);
  put_number(0, 8);
  put_text("");
  put_number(1, 4);
  put_text("x");
  put_text(data_name);
  // The data section has a four-byte number between its name and its size; the index section below
  // goes from the name straight to the size.
  put_number(0, 4);
  put_number(3, 8);
  put("abc", 3);
  put_text(index_name);
  put_number(2, 8);
  put("de", 2);
  return bytes;
}

TEST_F(BackupRestoreTest, StoredNamesThatLeaveTheDatabaseFolderOrTheTableAreRefused) {
  testing::TempFolder outer;
  // The database sits one level down, so a file written through "../" would land in the outer
  // folder, where the test can see it.
  const std::string inner = outer.Path() + "/db";
  std::filesystem::create_directory(inner);
  TDataDirectory& database = *session_->OpenDirectory("", inner, false);
  database.SetLogCallback(this, &Log);
  const std::string file = elsewhere_.File("el.bak");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../x.dat", "x.idx"}, {"sub/x.dat", "x.idx"}, {"..\\x.dat", "x.idx"}, {"x.dat", "../x.idx"},
      {"x.dat", ".."},       {"x.dat", "/tmp/x.idx"}, {"c:x.dat", "x.idx"},  {"x.dat", ""},
      // Plain names, but not the files of one table: another table's index, the data file again.
      {"x.dat", "y.idx"},    {"x.dat", "X.DAT"}};
  for (const auto& [data_name, index_name] : cases) {
    SCOPED_TRACE(data_name + " " + index_name);
    testing::WriteFileBytes(file, HandMadeBackup(data_name, index_name));
    log_.clear();
    EXPECT_FALSE(database.Restore(file, {"x"}, false, false));
    EXPECT_NE(log_.back().find("# 12036"), std::string::npos) << log_.back();
    // FolderFiles skips folders, so db itself is not counted.
    EXPECT_EQ(FolderFiles(outer.Path()).size(), 0u);  // only the folder db
    auto inside = FolderFiles(inner);
    inside.erase("tavrix.lck");
    EXPECT_TRUE(inside.empty());
  }
  // The same with plain names is restored.
  testing::WriteFileBytes(file, HandMadeBackup("x.dat", "x.idx"));
  // The same bytes with matching plain names are accepted, which shows that the refusals above
  // came from the names and not from the handmade layout.
  EXPECT_TRUE(database.Restore(file, {"x"}, false, false));
  EXPECT_EQ(testing::ReadWholeFile(inner + "/x.dat"), "abc");
  EXPECT_EQ(testing::ReadWholeFile(inner + "/x.idx"), "de");
}

TEST_F(BackupRestoreTest, ATableOpenElsewhereIsRefusedAndNoTableIsRestored) {
  const std::string file = elsewhere_.File("yedek.bak");
  ASSERT_TRUE(BackUp(file, 6));
  Append("cari", 3, 300);
  Append("banka", 3, 3000);
  const auto before = TableFiles(folder_.Path());

  // In use in this database.
  TDataTable& cari = Open("cari");
  // banka is free and comes first in the list, yet it must stay as it is too: one table in use
  // stops the restore before any file is replaced.
  EXPECT_FALSE(Restore(file, {"banka", "cari"}));
  EXPECT_EQ(EngineErrorCodeOf([&] { std::rethrow_exception(database_->LastMaintenanceError()); }), TAVRIX_OSEACCES);
  Close(cari);
  EXPECT_EQ(TableFiles(folder_.Path()), before);

  // Open in another process.
  testing::TTalkingProgram other({kDriver, folder_.Path(), "2", "1"});
  // The driver is another process, so the test waits for its first line before sending requests.
  ASSERT_EQ(other.ReadLine(), "ready");
  ASSERT_EQ(other.Ask("open cari"), "ok");
  EXPECT_FALSE(Restore(file, {"banka", "cari"}));
  EXPECT_NE(log_.back().find("# 11013"), std::string::npos) << log_.back();
  EXPECT_EQ(TableFiles(folder_.Path()), before);

  ASSERT_EQ(other.Ask("close cari"), "ok");
  EXPECT_TRUE(Restore(file, {"banka", "cari"}));
  EXPECT_EQ(Ids("banka").size(), 3u);
  EXPECT_EQ(other.Ask("open cari"), "ok");
  // The reply gives the record count and the sum of the ids. The restored ids 100 to 124 add up to
  // 224 * 25 / 2 = 2800, without the three appended later.
  EXPECT_EQ(other.Ask("ids cari"), "ok 25 " + std::to_string((100 + 124) * 25 / 2));
}

TEST_F(BackupRestoreTest, WritersWaitDuringABackupAndReadersDuringARestore) {
  // Few retries without waiting make a refused lock fail at once. The hook runs inside the backup
  // or restore, so waiting there could not succeed: the lock is not released until the hook
  // returns.
  engine_.TableReadLockRetryCount = engine_.TableWriteLockRetryCount = engine_.TableTransLockRetryCount = 2;
  engine_.TableReadLockWaitTime = engine_.TableWriteLockWaitTime = engine_.TableTransLockWaitTime = 0;
  TDataSession& other_session = *engine_.CreateSession();
  TDataDirectory& other = *other_session.OpenDirectory("", folder_.Path(), false);
  // banka stays open in the second session throughout. That does not stop the restore of cari,
  // because just the tables being restored have to be closed.
  TDataTable& banka = Open("banka", &other);

  std::vector<uint16_t> codes;
  size_t read_count = 0;
  during_copy_ = [&] {
    read_count = ReadRecordIds(banka).size();
    // The append is refused although the backup lists cari alone, so the lock covers the whole
    // database and not just the tables being copied. Reading still works.
    codes.push_back(EngineErrorCodeOf([&] { AppendRecords(banka, 1, 1); }));
  };
  const std::string file = elsewhere_.File("yedek.bak");
  ASSERT_TRUE(BackUp(file, 0, {"cari"}));
  EXPECT_EQ(read_count, 3u);
  EXPECT_EQ(codes, std::vector<uint16_t>{TAVRIX_WRITELOCK});

  // A restore is stricter than a backup: here even reading a table that is not being restored is
  // refused.
  during_copy_ = [&] { codes.push_back(EngineErrorCodeOf([&] { ReadRecordIds(banka); })); };
  ASSERT_TRUE(Restore(file, {"cari"}));
  EXPECT_EQ(codes.back(), TAVRIX_READLOCK);
  during_copy_ = nullptr;
  // Afterwards both go through.
  AppendRecords(banka, 1, 1);
  // Three records from SetUp and the one just appended; the append refused during the backup left
  // nothing behind.
  EXPECT_EQ(ReadRecordIds(banka).size(), 4u);

  // A backup cannot start while another session writes in a transaction.
  other.StartTransaction(false, {"banka"});
  EXPECT_FALSE(BackUp(file, 0, {"cari"}));
  EXPECT_EQ(EngineErrorCodeOf([&] { std::rethrow_exception(database_->LastMaintenanceError()); }), TAVRIX_TRANSLOCK);
  // The transaction is ended before the table is closed.
  other.Rollback();
  Close(banka);
}

TEST_F(BackupRestoreTest, ABackupTakenWhileAnotherProcessKeepsAppendingHoldsAllTablesAsOfOneMoment) {
  testing::TTalkingProgram appender({kDriver, folder_.Path(), "3000", "2"});
  ASSERT_EQ(appender.ReadLine(), "ready");
  for (const std::string name : {"stok", "cari", "banka"}) ASSERT_EQ(appender.Ask("open " + name), "ok");
  appender.Send("keep-appending stok cari banka");
  // Waiting for this reply makes sure that the other process has started its appending before the
  // backup begins.
  ASSERT_EQ(appender.ReadLine(), "ok running");

  const std::string file = elsewhere_.File("canli.bak");
  ASSERT_TRUE(BackUp(file, 6)) << log_.back();
  appender.Send("stop");
  const std::string stopped = appender.ReadLine();
  ASSERT_EQ(stopped.rfind("ok ", 0), 0u) << stopped;
  // The number after "ok " counts the driver's cycles up to the stop, which came after the backup,
  // so it is an upper limit for what the backup can hold.
  const int cycles = std::stoi(stopped.substr(3));

  // The backup's tables, put into a database of their own, read as of one moment: each
  // holds its first records and the same number of appended ones.
  testing::TempFolder copy;
  // The script unpacks the backup into a folder of its own, which leaves the live database as it
  // is and keeps Restore out of what is being tested.
  const auto reader = testing::RunProgram({"python3", kReader, file, copy.Path()});
  ASSERT_EQ(reader.exitCode, 0) << reader.output;
  TDataDirectory& restored = *session_->OpenDirectory("", copy.Path(), false);
  const std::vector<int32_t> stok = Ids("stok", &restored);
  const std::vector<int32_t> cari = Ids("cari", &restored);
  const std::vector<int32_t> banka = Ids("banka", &restored);
  // 40 first records and at least one appended: without an append in the backup, the comparison of
  // the tables would prove nothing.
  ASSERT_GE(stok.size(), 41u);
  const size_t appended = stok.size() - 40;
  EXPECT_LE(appended, static_cast<size_t>(cycles));
  const auto expect_table = [&](const std::vector<int32_t>& ids, int32_t count, int32_t first_id) {
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < count; ++i) expected.push_back(first_id + i);
    // Appended ids count up from 0 in each table. With two appended, cari must read 100 to 124,
    // then 0 and 1. The count comes from stok, so a table copied at another moment would have too
    // many or too few.
    for (size_t i = 0; i < appended; ++i) expected.push_back(static_cast<int32_t>(i));
    EXPECT_EQ(ids, expected);
  };
  expect_table(stok, 40, 1);
  expect_table(cari, 25, 100);
  expect_table(banka, 3, 1000);
  for (const std::string name : {"stok", "cari", "banka"}) {
    TDataTable& table = Open(name, &restored);
    // Nothing is deleted in this test, so the number of records and the number of slots have to
    // agree in a table copied between two appends.
    EXPECT_EQ(table.GetRecordCount(), table.GetRecordSlotCount()) << name;
    Close(table);
  }
}

}  // namespace
}  // namespace tavrix
