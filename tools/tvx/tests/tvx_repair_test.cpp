// tvx verify and repair as real processes over copies of one table, each damaged in one way by
// damage_table.py (written from the documented file layouts): verify reports exactly the
// finding and leaves every file as it was, repair mends it, verify then finds the table sound
// and the rows read back are the original ones but for what the damage destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_repair_helpers.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

const std::string kDamage = std::string(TAVRIX_SOURCE_DIR) + "/tools/tvx/tests/damage_table.py";

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log without its first and last line, which must be the run's start and end lines.
std::vector<std::string> Findings(const std::string& output, const std::string& run,
                                  const std::string& table = "kayit") {
  std::vector<std::string> lines = Lines(output);
  if (lines.size() < 2) {
    ADD_FAILURE() << "no start and end lines in:\n" << output;
    return lines;
  }
  EXPECT_EQ(lines.front().rfind(run + " of table " + table + " started at ", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back().rfind(run + " of table " + table + " completed at ", 0), 0u) << lines.back();
  return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
}

std::vector<std::string> WithFixed(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    if (line == "Indexes do not match record data and are invalid") line += ", starting to fix indexes";
    else line += ", error fixed";
  }
  // A rebuild of the indexes ends with its own line.
  for (const std::string& line : lines) {
    if (line.rfind("Indexes do not match", 0) == 0) {
      lines.push_back("Invalid indexes fixed");
      break;
    }
  }
  return lines;
}

struct DamageCase {
  const char* Name;
  std::vector<std::string> Damage;
  std::vector<std::string> Found;  // verify's lines between start and end
  std::string RowsAfter;           // the dump after repair; empty: the original rows
};

std::string Rows(const std::string& memo3) {
  return "ID,NAME,AMOUNT,NOTE\n1,Ali,100,kısa not\n2,Ayşe,200,ikinci\n3,Cem,300," + memo3 +
         "\n4,Deniz,400,\n6,Fatma,600,son\n";
}

class TvxRepair : public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  }
  testing::TempFolder folder;
};

TEST_P(TvxRepair, VerifyFindsTheDamageRepairMendsIt) {
  const DamageCase& c = GetParam();
  const std::string dir = folder.Path();
  MakeRepairFixture(dir);
  ASSERT_EQ(Tvx({"dump", dir, "kayit"}).output, Rows(kLongMemo));
  std::vector<std::string> damage{"python3", kDamage, dir, "kayit"};
  damage.insert(damage.end(), c.Damage.begin(), c.Damage.end());
  const auto damaged = testing::RunProgram(damage);
  ASSERT_EQ(damaged.exitCode, 0) << damaged.output;

  const std::vector<std::string> files{dir + "/kayit.dat", dir + "/kayit.idx", dir + "/kayit.blb"};
  std::vector<std::string> before;
  for (const std::string& file : files) before.push_back(FileBytes(file));
  const auto verified = Tvx({"verify", dir, "kayit"});
  EXPECT_EQ(verified.exitCode, 3) << verified.errors;
  EXPECT_EQ(Findings(verified.output, "Verification"), c.Found);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(FileBytes(files[i]) == before[i]) << files[i];

  const auto repaired = Tvx({"repair", dir, "kayit"});
  EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
  EXPECT_EQ(Findings(repaired.output, "Repair"), WithFixed(c.Found));

  const auto again = Tvx({"verify", dir, "kayit"});
  EXPECT_EQ(again.exitCode, 0) << again.output << again.errors;
  EXPECT_EQ(Findings(again.output, "Verification"), std::vector<std::string>{});
  const auto dumped = Tvx({"dump", dir, "kayit", "--index", "ByName"});
  EXPECT_EQ(dumped.output, c.RowsAfter.empty() ? Rows(kLongMemo) : c.RowsAfter) << dumped.errors;
}

const std::string kRecursive = "Recursive intra-block pointer in BLOB file for physical record # 3 (logical record ID of 3)";
const std::string kSizeMismatch = "BLOB size mismatch in BLOB file for physical record # 3 (logical record ID of 3)";
const std::string kIndexes = "Indexes do not match record data and are invalid";

INSTANTIATE_TEST_SUITE_P(
    Damages, TvxRepair,
    ::testing::Values(
        // The hash gives the flipped byte away; repair can only accept the changed value.
        DamageCase{"FlippedFieldByte",
                   {"flip-field", "2", "AMOUNT"},
                   {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most "
                    "likely corrupted"},
                   "ID,NAME,AMOUNT,NOTE\n1,Ali,100,kısa not\n2,Ayşe,201,ikinci\n3,Cem,300," + kLongMemo +
                       "\n4,Deniz,400,\n6,Fatma,600,son\n"},
        DamageCase{"CopiedRecordID", {"copy-id", "1", "3"}, {"Record ID 1 for physical record # 3 is invalid", kIndexes}, ""},
        // The chain is cut at the looping block: the memo keeps its first two blocks.
        DamageCase{"BlobChainLinkedToItself",
                   {"blob-self-link", "3", "NOTE"},
                   {kRecursive, kSizeMismatch},
                   Rows(kLongMemo.substr(0, 2 * kMemoBlockData))},
        DamageCase{"BlobWithWrongTotalSize", {"blob-size", "3", "NOTE", "5"}, {kSizeMismatch}, ""},
        DamageCase{"ZeroedIndexEntry", {"zero-index-entry", "1"}, {kIndexes}, ""},
        DamageCase{"RecordIDCounterAtItsEnd", {"id-counter", "2147483647"},
                   {"Invalid next available record ID of 2147483647"}, ""},
        DamageCase{"FreeSlotWithBlobReference",
                   {"free-slot-blob", "5", "NOTE", "1"},
                   {"Invalid BLOB offset into BLOB file for physical record # 5 (logical record ID of 5)"},
                   ""}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.Name); });

// Damage that turns the first record's unique key into the second's: the rebuilt index keeps
// the record whose checksum was right, whichever slot comes first.
TEST(TvxRepairCommands, AKeyCopiedByDamageCostsTheDamagedRecordNotTheIntactOne) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  ASSERT_EQ(Tvx({"create", dir, "uniq", "CODE INTEGER, NAME VARCHAR(10)", "--index", "ByCode(CODE) UNIQUE"}).exitCode,
            0);
  const std::string csv = dir + "/rows.csv";
  std::ofstream(csv, std::ios::binary) << "CODE,NAME\n3,damaged\n2,intact\n";
  ASSERT_EQ(Tvx({"insert", dir, "uniq", csv}).exitCode, 0);
  ASSERT_EQ(testing::RunProgram({"python3", kDamage, dir, "uniq", "flip-field", "1", "CODE"}).exitCode, 0);
  const auto repaired = Tvx({"repair", dir, "uniq"});
  EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
  const std::vector<std::string> log = Lines(repaired.output);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Error rebuilding index keys for physical record # 1 (logical record ID of 1), error fixed but "
                      "physical record deleted"),
            log.end())
      << repaired.output;
  EXPECT_EQ(Tvx({"dump", dir, "uniq"}).output, "CODE,NAME\n2,intact\n");
  EXPECT_EQ(Tvx({"verify", dir, "uniq"}).exitCode, 0);
}

// The index definitions live in the index file alone: when it is missing, the table opens with
// a new one, the message says what was lost, and verify and repair keep saying so until an
// index is defined again.
TEST(TvxRepairCommands, AMissingIndexFileIsNeverCalledSound) {
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  ASSERT_EQ(Tvx({"create", dir, "uniq", "CODE INTEGER, NAME VARCHAR(10)", "--index", "PRIMARY(CODE) UNIQUE", "--index",
                 "ByName(NAME)"})
                .exitCode,
            0);
  const std::string csv = dir + "/rows.csv";
  std::ofstream(csv, std::ios::binary) << "CODE,NAME\n1,a\n2,b\n";
  ASSERT_EQ(Tvx({"insert", dir, "uniq", csv}).exitCode, 0);
  ASSERT_TRUE(fs::remove(dir + "/uniq.idx"));
  const auto counted = Tvx({"count", dir, "uniq"});
  EXPECT_EQ(counted.output, "2\n");
  EXPECT_NE(counted.errors.find("the definitions of its other indexes and unique constraints were in that file and "
                                "are lost"),
            std::string::npos)
      << counted.errors;
  EXPECT_EQ(counted.errors.find("repair the table to rebuild"), std::string::npos) << counted.errors;
  const std::vector<std::string> lost{
      "Index definitions of the table were lost with its index file; define its indexes again"};
  for (const char* command : {"verify", "repair", "verify"}) {
    const auto run = Tvx({command, dir, "uniq"});
    EXPECT_EQ(run.exitCode, std::string(command) == "verify" ? 3 : 0) << command << run.errors;
    EXPECT_EQ(Findings(run.output, std::string(command) == "verify" ? "Verification" : "Repair", "uniq"), lost)
        << command;
  }
  // Optimize and alter make the files anew: the loss is still reported after them.
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"optimize", dir, "uniq"},
        std::vector<std::string>{"alter", dir, "uniq", "CODE INTEGER, NAME VARCHAR(10), EXTRA INTEGER"}}) {
    ASSERT_EQ(Tvx(change).exitCode, 0) << change[0];
    const auto run = Tvx({"verify", dir, "uniq"});
    EXPECT_EQ(run.exitCode, 3) << change[0];
    EXPECT_EQ(Findings(run.output, "Verification", "uniq"), lost) << change[0];
  }
  ASSERT_EQ(Tvx({"index-add", dir, "uniq", "ByName(NAME)"}).exitCode, 0);
  EXPECT_EQ(Tvx({"verify", dir, "uniq"}).exitCode, 0);
}

// An index file cut inside its header or its definitions: verify reports it, repair makes the
// file anew with the definitions that lie whole in what is left (or says plainly that only the
// RecordID primary index is left) and builds every index from the records.
TEST(TvxRepairCommands, AnIndexFileCutInsideItsHeaderIsMadeAnew) {
  const std::string cut = "Index file is cut short inside its header or index definitions";
  struct TCut {
    uintmax_t size;
    std::string repaired;  // the repair line
    bool sound;            // verify after repair
  };
  const TCut cuts[] = {
      {300, cut + ", error fixed: the index file was made anew with the RecordID primary index only", false},
      {2100, cut + ", error fixed: the index file was made anew with 2 of its 2 index definitions", true},
  };
  for (const TCut& c : cuts) {
    SCOPED_TRACE(c.size);
    testing::TempFolder folder;
    // A folder with Turkish letters: the file is found by its name on disk, not by engine text.
    const std::string dir = folder.Path() + "/Şirket Verileri";
    fs::create_directories(dir);
    ASSERT_EQ(Tvx({"create", dir, "uniq", "CODE INTEGER, NAME VARCHAR(10)", "--index", "PRIMARY(CODE) UNIQUE",
                   "--index", "ByName(NAME)"})
                  .exitCode,
              0);
    const std::string csv = dir + "/rows.csv";
    std::ofstream(csv, std::ios::binary) << "CODE,NAME\n2,b\n1,a\n";
    ASSERT_EQ(Tvx({"insert", dir, "uniq", csv}).exitCode, 0);
    fs::resize_file(dir + "/uniq.idx", c.size);
    const auto verified = Tvx({"verify", dir, "uniq"});
    EXPECT_EQ(verified.exitCode, 3) << verified.errors;
    EXPECT_EQ(Findings(verified.output, "Verification", "uniq"), std::vector<std::string>{cut});
    const auto repaired = Tvx({"repair", dir, "uniq"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
    // The file was cut, not missing: the open's line about a missing file does not show.
    EXPECT_EQ(repaired.errors, "");
    const std::vector<std::string> lines = Findings(repaired.output, "Repair", "uniq");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.repaired);
    EXPECT_EQ(Tvx({"verify", dir, "uniq"}).exitCode, c.sound ? 0 : 3);
    EXPECT_EQ(Tvx({"dump", dir, "uniq"}).output, "CODE,NAME\n2,b\n1,a\n");
    if (c.sound) {
      EXPECT_EQ(Tvx({"dump", dir, "uniq", "--index", "ByName"}).output, "CODE,NAME\n1,a\n2,b\n");
      std::ofstream(csv, std::ios::binary) << "CODE,NAME\n1,again\n";
      EXPECT_EQ(Tvx({"insert", dir, "uniq", csv}).exitCode, 1);  // the unique primary index is back
    }
  }
}

// The cut index file of an encrypted table: its header and definitions were enciphered whole,
// so nothing of them is taken over (read raw they could make a wrong unique index that drops
// records). Repair keeps every record under the RecordID primary index and says why.
TEST(TvxRepairCommands, AnEncryptedTablesCutIndexFileKeepsOnlyTheRecordIdIndex) {
  const std::string repaired_line =
      "Index file is cut short inside its header or index definitions, error fixed: the index file was made anew "
      "with the RecordID primary index only; the index definitions of an encrypted table cannot be read from a "
      "cut file";
  const std::string lost = "Index definitions of the table were lost with its index file; define its indexes again";
  std::string rows = "CODE,NAME\n";
  for (int i = 1; i <= 40; ++i) rows += std::to_string(i) + "," + (i % 2 ? "tek" : "çift") + "\n";
  for (const uintmax_t size : {300u, 2100u}) {
    SCOPED_TRACE(size);
    testing::TempFolder folder;
    const std::string dir = folder.Path();
    ASSERT_EQ(Tvx({"create", dir, "gizli", "CODE INTEGER, NAME VARCHAR(10)", "--index", "PRIMARY(CODE) UNIQUE",
                   "--index", "ByName(NAME)", "--password", "sır"})
                  .exitCode,
              0);
    const std::string csv = dir + "/rows.csv";
    std::ofstream(csv, std::ios::binary) << rows;
    ASSERT_EQ(Tvx({"insert", dir, "gizli", csv, "--password", "sır"}).exitCode, 0);
    fs::resize_file(dir + "/gizli.idx", size);
    const auto repaired = Tvx({"repair", dir, "gizli", "--password", "sır"});
    ASSERT_EQ(repaired.exitCode, 0) << repaired.errors;
    const std::vector<std::string> lines = Findings(repaired.output, "Repair", "gizli");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], repaired_line);
    EXPECT_EQ(Tvx({"dump", dir, "gizli", "--password", "sır"}).output, rows);
    // The run says the definitions are gone; defined again, the table is sound.
    const auto verified = Tvx({"verify", dir, "gizli", "--password", "sır"});
    EXPECT_EQ(verified.exitCode, 3) << verified.errors;
    EXPECT_EQ(Findings(verified.output, "Verification", "gizli"), std::vector<std::string>{lost});
    ASSERT_EQ(Tvx({"index-add", dir, "gizli", "ByName(NAME)", "--password", "sır"}).exitCode, 0);
    EXPECT_EQ(Tvx({"verify", dir, "gizli", "--password", "sır"}).exitCode, 0);
    EXPECT_EQ(Tvx({"dump", dir, "gizli", "--password", "sır"}).output, rows);
  }
}

// A root page pointer past the end of the index file: repair lets the page go and builds the
// index again from the records, and the table is sound after it.
TEST(TvxRepairCommands, ARootPagePointerOutsideTheFileIsMended) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  MakeRepairFixture(dir);
  const std::string rows = Tvx({"dump", dir, "kayit", "--index", "ByName"}).output;
  for (const char* index : {"0", "1"}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(testing::RunProgram({"python3", kDamage, dir, "kayit", "index-root", index, "1627389952"}).exitCode, 0);
    const auto verified = Tvx({"verify", dir, "kayit"});
    EXPECT_EQ(verified.exitCode, 3) << verified.errors;
    const auto repaired = Tvx({"repair", dir, "kayit"});
    ASSERT_EQ(repaired.exitCode, 0) << repaired.errors;
    const std::vector<std::string> lines = Findings(repaired.output, "Repair");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Invalid root page pointer for index ", 0), 0u) << lines[0];
    EXPECT_EQ(Tvx({"verify", dir, "kayit"}).exitCode, 0);
    EXPECT_EQ(Tvx({"dump", dir, "kayit", "--index", "ByName"}).output, rows);
  }
}

// A run that fails after it began to log prints nothing on standard output: the error alone
// goes to standard error.
TEST(TvxRepairCommands, NothingOnStandardOutputAfterAnError) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  MakeRepairFixture(dir);
  // A field without a type: the header check reports it, and the run then ends with the error.
  ASSERT_EQ(testing::RunProgram({"python3", kDamage, dir, "kayit", "field-type", "AMOUNT", "0"}).exitCode, 0);
  int failed = 0;
  for (const char* command : {"verify", "repair"}) {
    const auto run = Tvx({command, dir, "kayit"});
    if (run.exitCode != 1) continue;
    ++failed;
    EXPECT_EQ(run.output, "") << command;
    EXPECT_EQ(run.errors.rfind("error ", 0), 0u) << command << ": " << run.errors;
  }
  EXPECT_GT(failed, 0) << "no run failed: the damage no longer shows the rule";
}

// A user who may read the table's files but not write them: an edit is refused at once with
// the read-only error (not after the record lock's waits), and verify runs on a shared
// read-only open. Run as a real unprivileged process.
TEST(TvxRepairCommands, AUserWithoutWriteAccess) {
  if (geteuid() != 0 || !testing::ProgramAvailable("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  MakeRepairFixture(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  for (const auto& entry : fs::directory_iterator(dir))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
  const auto as_nobody = [&](std::vector<std::string> arguments) {
    std::vector<std::string> command{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      std::string(TAVRIX_BIN_DIR) + "/tvx"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    testing::RunOptions options;
    options.errors = testing::ErrorOutput::Capture;
    return testing::RunProgram(command, options);
  };
  const auto probe = as_nobody({"count", dir, "kayit"});
  if (probe.exitCode != 0) GTEST_SKIP() << "the unprivileged user cannot reach the folder: " << probe.errors;
  for (std::vector<std::string> edit : {std::vector<std::string>{"update", dir, "kayit", "--id", "1", "AMOUNT=5"},
                                        std::vector<std::string>{"delete", dir, "kayit", "--id", "1"}}) {
    const auto run = as_nobody(edit);
    EXPECT_EQ(run.exitCode, 1) << edit[0];
    EXPECT_EQ(run.errors.rfind("error 11013: ", 0), 0u) << edit[0] << ": " << run.errors;
  }
  const auto verified = as_nobody({"verify", dir, "kayit"});
  EXPECT_EQ(verified.exitCode, 0) << verified.errors;
  EXPECT_EQ(Findings(verified.output, "Verification"), std::vector<std::string>{});
  EXPECT_EQ(Tvx({"dump", dir, "kayit"}).output, Rows(kLongMemo));
}

TEST(TvxRepairCommands, SoundTableAndUsage) {
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  MakeRepairFixture(dir);
  const auto verified = Tvx({"verify", dir, "kayit"});
  EXPECT_EQ(verified.exitCode, 0) << verified.errors;
  EXPECT_EQ(Findings(verified.output, "Verification"), std::vector<std::string>{});
  // A rebuild asked for on a sound table logs nothing more and the table stays sound.
  const auto rebuilt = Tvx({"repair", dir, "kayit", "--rebuild-indexes"});
  EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.errors;
  EXPECT_EQ(Findings(rebuilt.output, "Repair"), std::vector<std::string>{});
  EXPECT_EQ(Tvx({"dump", dir, "kayit", "--index", "ByName"}).output, Rows(kLongMemo));

  EXPECT_EQ(Tvx({"verify", dir}).exitCode, 2);
  const auto missing = Tvx({"verify", dir, "yok"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "");
  const auto current = Tvx({"upgrade", dir, "kayit"});
  EXPECT_EQ(current.exitCode, 0) << current.errors;
  EXPECT_EQ(current.output, "kayit is already at the highest table version of 4.00, upgrade aborted\n");
}

}  // namespace
}  // namespace tavrix
