// tvx backup, backup-info and restore as programs: their output lines, their errors and exit
// codes, and files made by one tvx run read by another and by the engine's table driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

const std::string kBin = TAVRIX_BIN_DIR;

// Output lines up to their first " at " or "%" (moments and percents vary).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // For a last line without a newline, end is npos and the length is cut to what remains; the
    // step below then sets start to the text's size, which ends the loop.
    std::string line = text.substr(start, end - start);
    line = line.substr(0, line.find(" at "));
    // "stok (data) 50%" and "stok (data) 100%" both become "stok (data)", so the next line can
    // fold a run of progress lines into one, however many were printed.
    if (line.back() == '%') line = line.substr(0, line.rfind(' '));
    if (lines.empty() || lines.back() != line) lines.push_back(line);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Gives each test a database folder with two closed tables, alfa and stok, made by a table driver
// process that stays available through driver_. Tests change rows with Ask() between tvx runs, so
// both programs work on the same files in turn.
class TvxBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = std::make_unique<testing::TTalkingProgram>(
        std::vector<std::string>{kBin + "/tavrix_table_driver", folder_.Path(), "2", "1"});
    // The driver reports that it is up before the first command is sent. A failed ASSERT in SetUp
    // keeps the test body from running.
    ASSERT_EQ(driver_->ReadLine(), "ready");
    for (const std::string name : {"alfa", "stok"}) {
      ASSERT_EQ(driver_->Ask("create " + name), "ok");
      ASSERT_EQ(driver_->Ask("open " + name), "ok");
    }
    ASSERT_EQ(driver_->Ask("append stok 7 1"), "ok");
    ASSERT_EQ(driver_->Ask("append alfa 2 10"), "ok");
    // Both tables are closed before a test starts, so a tvx process does not meet them held open
    // by the driver; tests that reopen stok close it again before running tvx.
    ASSERT_EQ(driver_->Ask("close alfa"), "ok");
    ASSERT_EQ(driver_->Ask("close stok"), "ok");
  }

  testing::TempFolder folder_;
  testing::TempFolder elsewhere_;
  // Declared last, so it is destroyed before the two folder objects that its process works with.
  std::unique_ptr<testing::TTalkingProgram> driver_;
};

TEST_F(TvxBackupTest, BackupOfEveryTableThenInfoThenRestoreOfOne) {
  const std::string file = elsewhere_.File("yedek.bak");
  const auto backup = Tvx({"backup", folder_.Path(), file, "--level", "6", "--description", "Yıl sonu"});
  ASSERT_EQ(backup.exitCode, 0) << backup.errors;
  EXPECT_EQ(backup.errors, "");
  const std::vector<std::string> lines = Lines(backup.output);
  // Guards the fixed indexes 0 to 4 below; the last line is reached through back(), because the
  // number of lines in between is not fixed here.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Backup of database " + folder_.Path() + " started");
  EXPECT_EQ(lines[1], "Backup file " + file + " created");
  EXPECT_EQ(lines[2], "Starting backup of table alfa");
  // rfind with position 0 matches only at the start of the line, so the varying text after the
  // prefix is left out of the comparison.
  EXPECT_EQ(lines[3].rfind("Backing up table alfa (data) ", 0), 0u);
  EXPECT_EQ(lines[4], "alfa (data)");
  EXPECT_EQ(lines.back(), "Backup of database " + folder_.Path() + " completed");

  const auto info = Tvx({"backup-info", file});
  ASSERT_EQ(info.exitCode, 0) << info.errors;
  // The text from "time: " up to "tables: " is skipped, as it differs from run to run.
  EXPECT_EQ(info.output.substr(0, info.output.find("time: ")), "description: Yıl sonu\n");
  EXPECT_EQ(info.output.substr(info.output.find("tables: ")), "tables: 2\ntable: alfa\ntable: stok\n");

  ASSERT_EQ(driver_->Ask("open stok"), "ok");
  // Rows added after the backup give the restore something to undo; without them a restore that
  // did nothing would pass the row check further down.
  ASSERT_EQ(driver_->Ask("append stok 3 100"), "ok");
  ASSERT_EQ(driver_->Ask("close stok"), "ok");
  const auto restore = Tvx({"restore", folder_.Path(), file, "stok"});
  ASSERT_EQ(restore.exitCode, 0) << restore.errors;
  // Entries 3, 5 and 7 are copied from the output itself and so match whatever they say; the other
  // eight lines are compared literally and in order.
  EXPECT_EQ(Lines(restore.output),
            (std::vector<std::string>{"Restore of database " + folder_.Path() + " started", "Backup file " + file + " read",
                                      "Starting restore of table stok", Lines(restore.output)[3], "stok (data)",
                                      Lines(restore.output)[5], "stok (indexes)", Lines(restore.output)[7],
                                      "stok (BLOBs)", "Restore of table stok completed",
                                      "Restore of database " + folder_.Path() + " completed"}));
  // Each copy reports its 100 % once.
  for (const std::string part : {"stok (data) 100%\n", "stok (indexes) 100%\n", "stok (BLOBs) 100%\n"}) {
    EXPECT_NE(restore.output.find(part), std::string::npos) << part;
    // Equal first and last positions mean a single occurrence. The raw output is searched, because
    // Lines() drops percents and folds repeats; the check before this one is needed since two
    // failed searches would also be equal.
    EXPECT_EQ(restore.output.find(part), restore.output.rfind(part)) << part;
  }
  // A table the backup does not hold is an error, and nothing is restored.
  ASSERT_EQ(driver_->Ask("open stok"), "ok");
  // Two new rows mark the table: if the failing restore below had replaced stok, they would be
  // gone.
  ASSERT_EQ(driver_->Ask("append stok 2 100"), "ok");
  ASSERT_EQ(driver_->Ask("close stok"), "ok");
  const auto missing = Tvx({"restore", folder_.Path(), file, "stok", "beta"});
  EXPECT_EQ(missing.exitCode, 1);
  // Not even the "started" line appears, so the missing name is found before the restore begins to
  // log.
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.errors, "error: the backup " + file + " holds no table 'beta'; nothing was restored\n");
  ASSERT_EQ(driver_->Ask("open stok"), "ok");
  // The numbers fit a row count and a sum of IDs: 1 to 7 from the backup give 28, the new 100 and
  // 101 add 201, so 9 rows and 229. The three rows added before the first restore are not among
  // them.
  EXPECT_EQ(driver_->Ask("ids stok"), "ok 9 229");
  ASSERT_EQ(driver_->Ask("close stok"), "ok");
  // The name in capitals still finds stok, and the row count falls back from 9 to 7.
  ASSERT_EQ(Tvx({"restore", folder_.Path(), file, "STOK"}).exitCode, 0);
  ASSERT_EQ(driver_->Ask("open stok"), "ok");
  EXPECT_EQ(driver_->Ask("ids stok"), "ok 7 28");

  // Without names every table of the backup comes back.
  ASSERT_EQ(driver_->Ask("append stok 1 100"), "ok");
  ASSERT_EQ(driver_->Ask("close stok"), "ok");
  ASSERT_EQ(Tvx({"restore", folder_.Path(), file}).exitCode, 0);
  ASSERT_EQ(driver_->Ask("open stok"), "ok");
  EXPECT_EQ(driver_->Ask("ids stok"), "ok 7 28");
}

// The claim on a work table's name that a killed process left (an empty data file under a
// temporary table name) is no table: `tables` and a backup of every table pass it over. An
// empty data file under any other name is a damaged table: listed, and a backup of every
// table fails on it, naming it.
TEST_F(TvxBackupTest, ABackupOfEveryTablePassesOverClaimsLeftBehindButNotADamagedTable) {
  for (const char* claim : {"12345_1.dat", "123450.dat"}) testing::WriteWholeFile(folder_.File(claim), "");
  EXPECT_EQ(Tvx({"tables", folder_.Path()}).output, "alfa\nstok\n");
  const std::string file = elsewhere_.File("yedek.bak");
  const auto backup = Tvx({"backup", folder_.Path(), file});
  ASSERT_EQ(backup.exitCode, 0) << backup.errors;
  const auto info = Tvx({"backup-info", file});
  EXPECT_EQ(info.output.substr(info.output.find("tables: ")), "tables: 2\ntable: alfa\ntable: stok\n");
  EXPECT_EQ(testing::ReadWholeFile(folder_.File("12345_1.dat")), "");

  testing::WriteWholeFile(folder_.File("kasa.dat"), "");
  // The damaged table is listed in its alphabetical place between the two whole ones.
  EXPECT_EQ(Tvx({"tables", folder_.Path()}).output, "alfa\nkasa\nstok\n");
  const auto failed = Tvx({"backup", folder_.Path(), elsewhere_.File("ikinci.bak")});
  EXPECT_EQ(failed.exitCode, 1);
  // A failed run puts its log on standard error ahead of the error itself, so only the last line
  // is compared.
  const std::vector<std::string> errors = Lines(failed.errors);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "error 8961: Header information corrupt in the table 'kasa'") << failed.errors;
}

TEST_F(TvxBackupTest, FailuresPrintTheLogOnStandardErrorAndTheEngineError) {
  const std::string missing = elsewhere_.File("yok.bak");
  const std::string foreign = elsewhere_.File("yabanci.bak");
  // The file exists but is no backup, which separates error 12036 from the 11010 of a file that is
  // not there.
  testing::WriteWholeFile(foreign, std::string(64, 'x'));
  struct Case {
    std::vector<std::string> arguments;
    // In these cases 1 goes with an error from the engine and 2 with wrong usage, whose message
    // starts with "tvx: ".
    int exit_code;
    // Compared as a prefix, so a usage message may go on after the text given here.
    std::string last_error_line;
  };
  const std::vector<Case> cases = {
      {{"backup-info", missing}, 1, "error 11010: Table or backup file '" + missing + "' does not exist"},
      {{"backup-info", foreign}, 1, "error 12036: The table or backup file '" + foreign + "' is not valid"},
      {{"restore", folder_.Path(), foreign}, 1, "error 12036: The table or backup file '" + foreign + "' is not valid"},
      {{"backup", folder_.Path(), elsewhere_.File("x.bak"), "yok"}, 1,
       "error 11010: Table or backup file 'yok' does not exist"},
      {{"backup", folder_.Path(), elsewhere_.File("x.bak"), "--level", "10"}, 2, "tvx: --level"},
      // The file the user named, whatever the backup writes first.
      {{"backup", folder_.Path(), elsewhere_.File("yok/x.bak")}, 1,
       "error 11010: Table or backup file '" + elsewhere_.File("yok/x.bak") + "' does not exist"},
      {{"backup", folder_.Path(), folder_.File("stok.dat")}, 1,
       "error 11013: Access denied to table or backup file '" + folder_.File("stok.dat") + "'"},
      {{"backup-info"}, 2, "tvx: backup-info needs FILE"},
      {{"restore", folder_.Path()}, 2, "tvx: restore needs DIR and FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments.back() : ""));
    const auto result = Tvx(c.arguments);
    EXPECT_EQ(result.exitCode, c.exit_code);
    EXPECT_EQ(result.output, "");
    // Trailing newlines go first; otherwise the text after the last newline would be empty.
    std::string errors = result.errors;
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    const std::string last = errors.substr(errors.rfind('\n') == std::string::npos ? 0 : errors.rfind('\n') + 1);
    EXPECT_EQ(last.rfind(c.last_error_line, 0), 0u) << result.errors;
  }
  // The restore's own log came before the error.
  const auto restore = Tvx({"restore", folder_.Path(), foreign, "stok"});
  // Searched anywhere in the text, since the engine's error line follows it.
  EXPECT_NE(restore.errors.find("Error during restore of database " + folder_.Path() + " - "), std::string::npos);
  // A failed backup leaves no file.
  EXPECT_EQ(testing::ReadWholeFile(elsewhere_.File("x.bak")), "");
}

}  // namespace
}  // namespace tavrix
