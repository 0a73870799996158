// tvx alter as a real process: a field renamed leaves the index pages and the BLOB file as they
// were (python3's hashlib over the files), losses stop the run with the files unchanged unless
// --continue or --stop-asking accepts them, and tvx dump shows what came over.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

// NAME and NOTE empty stand for NULL.
struct TRow {
  std::string Name;
  std::string Code;
  std::string Note;
};

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// IDs 1 to 6. CODE 10 and 20 come twice; three names are longer than five characters, and
// "Şükrü" is five characters but ten UTF-8 bytes. Two notes span several 128-byte blocks.
const std::vector<TRow> kRows = {
    {"Ayşe", "10", "ilk not"},
    {"Bora Yılmazoğulları", "20", ""},
    {"Şükrü", "10", Repeated("Şubat ödemesi; ", 20)},
    {"Derya Çağlayan", "30", "x"},
    {"Gökhan", "20", Repeated("Ekim ğüşıöç ", 30)},
    {"Efe", "40", ""},
};

const std::string kColumns = "ID AUTOINC, NAME VARCHAR(20), CODE INTEGER, NOTE MEMO";

// `tvx dump` of the rows with their IDs, with or without CODE.
std::string Dump(const std::vector<TRow>& rows, const std::vector<int>& ids, const std::string& name_header,
                 bool with_code) {
  std::string text = "ID," + name_header + (with_code ? ",CODE" : "") + ",NOTE\n";
  for (size_t i = 0; i < rows.size(); ++i)
    text +=
        std::to_string(ids[i]) + "," + rows[i].Name + (with_code ? "," + rows[i].Code : "") + "," + rows[i].Note + "\n";
  return text;
}

std::vector<int> AllIds() { return {1, 2, 3, 4, 5, 6}; }

// Each file of the folder but the lock file, with the SHA-256 of its bytes from `skip` on.
std::map<std::string, std::string> Hashes(const std::string& folder, int skip = 0) {
  const auto run = testing::RunProgram({"python3", "-c",
                                        "import hashlib, os, sys\n"
                                        "for n in sorted(os.listdir(sys.argv[1])):\n"
                                        "    if n != 'tavrix.lck':\n"
                                        "        b = open(os.path.join(sys.argv[1], n), 'rb').read()\n"
                                        "        print(n, hashlib.sha256(b[int(sys.argv[2]):]).hexdigest())\n",
                                        folder, std::to_string(skip)},
                                       {{}, "/dev/null", testing::ErrorOutput::Capture});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::map<std::string, std::string> hashes;
  for (const std::string& line : Lines(run.output))
    hashes[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
  return hashes;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& hashes) {
  std::vector<std::string> names;
  for (const auto& [name, hash] : hashes) names.push_back(name);
  return names;
}

// "Cari" of kRows: indexes PRIMARY(ID) and ByName(NAME), 128-byte BLOB blocks.
void MakeTable(const std::string& folder) {
  ASSERT_EQ(Tvx({"create", folder, "Cari", kColumns, "--index", "PRIMARY(ID)", "--index", "ByName(NAME)",
                 "--blob-block", "128"})
                .exitCode,
            0);
  std::string csv = "NAME,CODE,NOTE\n";
  for (const TRow& row : kRows) csv += row.Name + "," + row.Code + "," + row.Note + "\n";
  const std::string file = folder + "/rows.csv";
  testing::WriteWholeFile(file, csv);
  const auto inserted = Tvx({"insert", folder, "Cari", file});
  ASSERT_EQ(inserted.exitCode, 0) << inserted.errors;
  std::filesystem::remove(file);
}

testing::ProgramResult Alter(const std::string& folder, const std::string& columns,
                             const std::vector<std::string>& options) {
  std::vector<std::string> arguments{"alter", folder, "Cari", columns};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return Tvx(arguments);
}

std::string DumpOf(const std::string& folder, const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments{"dump", folder, "Cari"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const auto dumped = Tvx(arguments);
  EXPECT_EQ(dumped.exitCode, 0) << dumped.errors;
  return dumped.output;
}

TEST(TvxAlter, RenamedFieldKeepsIndexAndBlobFilesAndRows) {
  testing::TempFolder folder;
  MakeTable(folder.Path());
  ASSERT_EQ(DumpOf(folder.Path()), Dump(kRows, AllIds(), "NAME", true));
  const auto before = Hashes(folder.Path());
  // The index file's first four bytes are its change counter, which the rewrite moves.
  const auto index_before = Hashes(folder.Path(), 4).at("cari.idx");
  const auto altered = Alter(folder.Path(), "ID AUTOINC, UNVAN VARCHAR(20), CODE INTEGER, NOTE MEMO",
                             {"--index", "PRIMARY(ID)", "--index", "ByName(UNVAN)", "--rename", "NAME=UNVAN"});
  ASSERT_EQ(altered.exitCode, 0) << altered.errors;
  EXPECT_EQ(altered.output, "");
  const auto after = Hashes(folder.Path());
  EXPECT_EQ(Names(after), Names(before));  // no backup, no work table left
  EXPECT_EQ(after.at("cari.blb"), before.at("cari.blb"));
  EXPECT_EQ(Hashes(folder.Path(), 4).at("cari.idx"), index_before);
  EXPECT_NE(after.at("cari.dat"), before.at("cari.dat"));
  EXPECT_EQ(DumpOf(folder.Path()), Dump(kRows, AllIds(), "UNVAN", true));
  // The index still orders by the renamed field.
  const auto found = Tvx({"find", folder.Path(), "Cari", "--index", "ByName", "Gökhan"});
  EXPECT_EQ(found.exitCode, 0) << found.errors;
  EXPECT_NE(found.output.find("Gökhan"), std::string::npos) << found.output;
}

// Each change loses data: without an answer the run stops with the engine's error and the files
// as they were; with the option it goes through, telling each loss it was asked about.
TEST(TvxAlter, LossesStopTheRunUnlessAccepted) {
  std::vector<TRow> cut = kRows;
  for (const size_t i : {1, 3, 4}) cut[i].Name = "";
  const std::vector<TRow> unique = {kRows[0], kRows[1], kRows[3], kRows[5]};
  const struct {
    const char* What;
    std::string Columns;
    std::vector<std::string> Indexes;
    std::vector<std::string> Accept;
    std::string Error;
    std::string Lost;
    std::string Dump;
    std::vector<std::string> Files;
  } cases[] = {
      {"VARCHAR(20) to VARCHAR(5)",
       "ID AUTOINC, NAME VARCHAR(5), CODE INTEGER, NOTE MEMO",
       {"--index", "PRIMARY(ID)", "--index", "ByName(NAME)"},
       {"--continue"},
       "error: data would be lost: the value of the field 'NAME' in the record with RecordID 2 does not fit its "
       "new definition; the table is unchanged",
       "lost: field conversion: NAME: RecordID 2\nlost: field conversion: NAME: RecordID 4\n"
       "lost: field conversion: NAME: RecordID 5\n",
       Dump(cut, AllIds(), "NAME", true),
       {"cari.bbk", "cari.blb", "cari.dat", "cari.dbk", "cari.ibk", "cari.idx"}},
      {"unique index over CODE",
       kColumns,
       {"--index", "PRIMARY(ID)", "--index", "ByName(NAME)", "--index", "ByCode(CODE) UNIQUE"},
       {"--continue"},
       "error: data would be lost: the record with RecordID 3 has a key that the index 'ByCode' already holds",
       "lost: key violation: ByCode: RecordID 3\nlost: key violation: ByCode: RecordID 5\n",
       Dump(unique, {1, 2, 4, 6}, "NAME", true),
       {"cari.blb", "cari.dat", "cari.ibk", "cari.idx"}},
      {"CODE dropped",
       "ID AUTOINC, NAME VARCHAR(20), NOTE MEMO",
       {"--index", "PRIMARY(ID)", "--index", "ByName(NAME)"},
       {"--stop-asking", "--no-backup"},
       "error: data would be lost: the field 'CODE' would be dropped with its values",
       "lost: field deletion: CODE: RecordID 1\n",
       Dump(kRows, AllIds(), "NAME", false),
       {"cari.blb", "cari.dat", "cari.idx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    testing::TempFolder folder;
    MakeTable(folder.Path());
    const auto before = Hashes(folder.Path());
    const auto refused = Alter(folder.Path(), c.Columns, c.Indexes);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors.rfind(c.Error, 0), 0u) << refused.errors;
    EXPECT_EQ(Hashes(folder.Path()), before);

    std::vector<std::string> options = c.Indexes;
    options.insert(options.end(), c.Accept.begin(), c.Accept.end());
    const auto accepted = Alter(folder.Path(), c.Columns, options);
    ASSERT_EQ(accepted.exitCode, 0) << accepted.errors;
    EXPECT_EQ(accepted.output, c.Lost);
    EXPECT_EQ(DumpOf(folder.Path()), c.Dump);
    // The primary index holds exactly the records that are left.
    EXPECT_EQ(DumpOf(folder.Path(), {"--index", "PRIMARY"}), c.Dump);
    EXPECT_EQ(Names(Hashes(folder.Path())), c.Files);
  }
}

TEST(TvxAlter, BadUsageExitsTwoAndChangesNothing) {
  testing::TempFolder folder;
  MakeTable(folder.Path());
  const auto before = Hashes(folder.Path());
  const std::vector<std::vector<std::string>> cases = {
      {"alter", folder.Path(), "Cari", "ID AUTOINC, NAME NOSUCHTYPE, CODE INTEGER, NOTE MEMO"},
      {"alter", folder.Path()},
      {"alter", folder.Path(), "Cari"},
      {"alter", folder.Path(), "Cari", kColumns, "--rename", "NAME"},
      {"alter", folder.Path(), "Cari", kColumns, "--continue", "--stop-asking"},
  };
  for (const auto& arguments : cases) {
    const auto run = Tvx(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments.size() << " " << arguments.back() << ": " << run.errors;
    EXPECT_EQ(run.errors.rfind("tvx: ", 0), 0u) << run.errors;
  }
  EXPECT_EQ(Hashes(folder.Path()), before);
  EXPECT_EQ(DumpOf(folder.Path()), Dump(kRows, AllIds(), "NAME", true));
}

}  // namespace
}  // namespace tavrix
