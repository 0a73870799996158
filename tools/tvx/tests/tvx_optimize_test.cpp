// tvx optimize, copy and empty as processes: every row (memo and BLOB fields too) survives an
// optimize, slots end in index order without free ones, backups are kept unless refused, and an
// optimize stopped at any point leaves the old table or the new one whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// tvx with extra environment entries; standard error captured apart.
testing::ProgramResult TvxWith(const std::vector<std::string>& environment, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{std::string(TAVRIX_BIN_DIR) + "/tvx"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  testing::RunOptions options;
  options.errors = testing::ErrorOutput::Capture;
  options.environment = environment;
  return testing::RunProgram(command, options);
}

std::string Info(const std::string& folder, const std::string& table, const std::string& key) {
  for (const std::string& line : Lines(Tvx({"info", folder, table}).output))
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  return "";
}

bool Exists(const testing::TempFolder& folder, const std::string& name) { return fs::exists(folder.File(name)); }

// "Kişi": ID autoinc, NAME (index ByName), CITY, NOTE memo, DATA blob; 40 rows of which every
// third is deleted, so the data file has free slots and insertion order differs from name order.
void MakePeople(const std::string& folder) {
  ASSERT_EQ(Tvx({"create", folder, "Kisi", "ID AUTOINC, NAME VARCHAR(20), CITY VARCHAR(12), NOTE MEMO, DATA BLOB",
                 "--index", "PRIMARY(ID)", "--index", "ByName(NAME, ID)", "--blob-block", "128"})
                .exitCode,
            0);
  std::string csv = "NAME,CITY,NOTE,DATA\n";
  for (int i = 0; i < 40; ++i) {
    const int k = (i * 17) % 40;
    std::string long_text;
    for (int j = 0; j < i * 13; ++j) long_text += "ş";
    csv += "Ad" + std::to_string(100 + k) + "," + (i % 2 ? "İzmir" : "Çorum") + ",\"not " + std::to_string(i) +
           " " + long_text + "\"," + (i % 4 ? "0x00ff" + std::to_string(1000 + i) : "") + "\n";
  }
  testing::WriteWholeFile(folder + "/rows.csv", csv);
  ASSERT_EQ(Tvx({"insert", folder, "Kisi", folder + "/rows.csv"}).exitCode, 0);
  for (int id = 3; id <= 40; id += 3) ASSERT_EQ(Tvx({"delete", folder, "Kisi", "--id", std::to_string(id)}).exitCode, 0);
}

TEST(TvxOptimize, RowsSurviveAndSlotsFollowTheIndexWithoutGaps) {
  for (const bool keep_backup : {true, false}) {
    testing::TempFolder folder;
    MakePeople(folder.Path());
    const auto before = Tvx({"dump", folder.Path(), "Kisi", "--with-id"});
    ASSERT_EQ(before.exitCode, 0) << before.errors;
    EXPECT_NE(Info(folder.Path(), "Kisi", "record slots"), "27");

    std::vector<std::string> args{"optimize", folder.Path(), "Kisi", "--index", "ByName"};
    if (!keep_backup) args.push_back("--no-backup");
    const auto optimized = Tvx(args);
    ASSERT_EQ(optimized.exitCode, 0) << optimized.errors;
    EXPECT_EQ(optimized.output, "27\n");

    const auto after = Tvx({"dump", folder.Path(), "Kisi", "--with-id"});
    EXPECT_EQ(Sorted(Lines(after.output)), Sorted(Lines(before.output)));
    EXPECT_EQ(after.output, Tvx({"dump", folder.Path(), "Kisi", "--with-id", "--index", "ByName"}).output);
    EXPECT_EQ(Info(folder.Path(), "Kisi", "record slots"), "27");
    EXPECT_EQ(Info(folder.Path(), "Kisi", "record count"), "27");
    EXPECT_EQ(Info(folder.Path(), "Kisi", "last autoinc"), "40");
    for (const char* backup : {"kisi.dbk", "kisi.ibk", "kisi.bbk"}) EXPECT_EQ(Exists(folder, backup), keep_backup) << backup;
    // Only the table (and its backups) remain: no work table is left behind.
    EXPECT_EQ(Tvx({"tables", folder.Path()}).output, "kisi\n");
    // The primary index still finds by ID after the rewrite.
    EXPECT_EQ(Tvx({"find", folder.Path(), "Kisi", "--index", "PRIMARY", "40"}).exitCode, 0);
  }
}

TEST(TvxOptimize, EmptyTableAndUnknownIndex) {
  testing::TempFolder folder;
  ASSERT_EQ(Tvx({"create", folder.Path(), "Bos", "ID INTEGER, NAME VARCHAR(10)", "--index", "ByName(NAME)"}).exitCode, 0);
  const auto optimized = Tvx({"optimize", folder.Path(), "Bos"});
  EXPECT_EQ(optimized.exitCode, 0) << optimized.errors;
  EXPECT_EQ(optimized.output, "0\n");
  const auto unknown = Tvx({"optimize", folder.Path(), "Bos", "--index", "Yok", "--no-backup"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.errors.find("error 10022"), std::string::npos) << unknown.errors;
  EXPECT_EQ(Tvx({"tables", folder.Path()}).output, "bos\n");
}

// A process stopped on purpose at each point of an optimize: the table's name carries a whole
// table with every row, or carries none while the old table lies whole under backup names.
TEST(TvxOptimize, AStoppedOptimizeLeavesTheOldOrTheNewTableWhole) {
  for (const bool keep_backup : {false, true}) {
    for (const std::string stop : {"walk", "1", "2", "3"}) {
      SCOPED_TRACE(stop + (keep_backup ? " with backup" : " without backup"));
      testing::TempFolder folder;
      MakePeople(folder.Path());
      const std::vector<std::string> before = Sorted(Lines(Tvx({"dump", folder.Path(), "Kisi", "--with-id"}).output));
      std::vector<std::string> args{"optimize", folder.Path(), "Kisi", "--index", "ByName"};
      if (!keep_backup) args.push_back("--no-backup");
      const auto stopped = TvxWith({"TVX_STOP_AFTER=" + stop}, args);
      ASSERT_EQ(stopped.exitCode, 86) << stopped.errors;

      if (Exists(folder, "kisi.dat")) {
        EXPECT_EQ(Sorted(Lines(Tvx({"dump", folder.Path(), "Kisi", "--with-id"}).output)), before);
        continue;
      }
      // No table under the name: the old one lies whole as a set of backup files.
      ASSERT_EQ(stop, "2");
      std::string base;
      for (const auto& entry : fs::directory_iterator(folder.Path()))
        if (entry.path().extension() == ".dbk") base = entry.path().stem();
      ASSERT_FALSE(base.empty());
      testing::TempFolder rescue;
      for (const auto& [from, to] : {std::pair{".dbk", ".dat"}, std::pair{".ibk", ".idx"}, std::pair{".bbk", ".blb"}})
        fs::copy_file(folder.File(base + from), rescue.File("kisi" + std::string(to)));
      EXPECT_EQ(Sorted(Lines(Tvx({"dump", rescue.Path(), "Kisi", "--with-id"}).output)), before);
    }
  }
}

TEST(TvxCopy, FilteredCopyTakesExactlyTheMatchingRecords) {
  testing::TempFolder folder;
  testing::TempFolder other;
  MakePeople(folder.Path());
  const std::string filter = "CITY = 'İzmir'";
  const auto ids = Tvx({"ids", folder.Path(), "Kisi", "--filter", filter});
  ASSERT_EQ(ids.exitCode, 0) << ids.errors;
  const auto copied = Tvx({"copy", folder.Path(), "Kisi", "Izmirli", "--filter", filter, "--to", other.Path()});
  ASSERT_EQ(copied.exitCode, 0) << copied.errors;
  EXPECT_EQ(Tvx({"ids", other.Path(), "Izmirli", "--filter", "ID > 0"}).output, ids.output);
  EXPECT_EQ(Sorted(Lines(Tvx({"dump", other.Path(), "Izmirli", "--with-id"}).output)),
            Sorted(Lines(Tvx({"dump", folder.Path(), "Kisi", "--with-id", "--filter", filter}).output)));
  EXPECT_EQ(Tvx({"find", other.Path(), "Izmirli", "--index", "ByName", "Ad101"}).exitCode, 0);

  // Without indexes the copy's primary index is on RecordID and it has no secondary index.
  ASSERT_EQ(Tvx({"copy", folder.Path(), "Kisi", "Duz", "--no-indexes"}).exitCode, 0);
  EXPECT_EQ(Sorted(Lines(Tvx({"dump", folder.Path(), "Duz", "--with-id"}).output)),
            Sorted(Lines(Tvx({"dump", folder.Path(), "Kisi", "--with-id"}).output)));
  EXPECT_NE(Tvx({"find", folder.Path(), "Duz", "--index", "ByName", "Ad101"}).exitCode, 0);
  // A table is never copied onto itself.
  EXPECT_EQ(Tvx({"copy", folder.Path(), "Kisi", "KISI"}).exitCode, 1);
  EXPECT_EQ(Info(folder.Path(), "Kisi", "record count"), "27");
}

TEST(TvxEmpty, RemovesEveryRecordAndKeepsTheStructure) {
  testing::TempFolder folder;
  MakePeople(folder.Path());
  ASSERT_EQ(Tvx({"empty", folder.Path(), "Kisi"}).exitCode, 0);
  EXPECT_EQ(Info(folder.Path(), "Kisi", "record count"), "0");
  EXPECT_EQ(Tvx({"dump", folder.Path(), "Kisi"}).output, "ID,NAME,CITY,NOTE,DATA\n");
  testing::WriteWholeFile(folder.File("one.csv"), "NAME,NOTE\nYeni,bir\n");
  ASSERT_EQ(Tvx({"insert", folder.Path(), "Kisi", folder.File("one.csv")}).exitCode, 0);
  EXPECT_EQ(Tvx({"find", folder.Path(), "Kisi", "--index", "ByName", "Yeni"}).exitCode, 0);
}

}  // namespace
}  // namespace tavrix
